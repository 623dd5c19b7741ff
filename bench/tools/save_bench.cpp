// Saving a campaign of 1,000,000 recipients (compact copy, flush, rename over the target)
// against the sqlite3 command's own VACUUM INTO of the same working copy, in the same run.
//   save_bench [rows] [rounds]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "campaign/store/file/schema.hpp"
#include "campaign/store/document/work_copy.hpp"

namespace fs = std::filesystem;
using namespace ruvarivedo;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Takes a copy, so the caller's rounds keep their order. It needs at least one value, and for an
// even count gives the upper of the two middle ones: 1, 2, 3, 4 gives 3.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 1'000'000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  std::string tmpl = (fs::temp_directory_path() / "ruvarivedo-save-bench-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's, hence the writable string.
  fs::path root = ::mkdtemp(tmpl.data());
  fs::path work = root / "work";

  auto doc = store::create_campaign_document(work);
  if (!doc) {
    fmt::print(stderr, "{}\n", doc.error().message);
    return 1;
  }
  auto t0 = Clock::now();
  {
    // The block ends the statement and the transaction before the checkpoint, which could not
    // empty the log while they were still active. One transaction for all rows also avoids a
    // commit per row.
    auto tx = store::sqlite::Transaction::begin(doc->conn);
    auto st = doc->conn.prepare(
        "INSERT INTO recipients (token, email, email_key, domain, syntax_ok, created_at, updated_at, c1, c2) "
        "VALUES (?1, ?2, ?2, ?3, 1, '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z', ?4, ?5)");
    for (long i = 0; i < rows; ++i) {
      auto r = st->bind_all(store::new_token(), fmt::format("contact{}@domaine{}.fr", i, i % 5000),
                            fmt::format("domaine{}.fr", i % 5000), fmt::format("Nom {}", i), fmt::format("Prénom {}", i))
                   .run();
      if (!r) {
        fmt::print(stderr, "{}\n", r.error().message);
        return 1;
      }
    }
    if (!tx || !tx->commit()) return 1;
  }
  (void)doc->conn.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  fmt::print("campaign of {} recipients built in {:.2f} s, working copy {:.1f} MB\n", rows, seconds_since(t0),
             static_cast<double>(fs::file_size(doc->work_path)) / 1e6);

  std::vector<double> ours, theirs;
  for (int round = 0; round < rounds; ++round) {
    // VACUUM INTO refuses a target that already has content, so each round has its own name, and
    // the copy is removed once timed.
    fs::path out = root / fmt::format("vacuum{}.db", round);
    auto t1 = Clock::now();
    // The time includes starting a shell and the sqlite3 process.
    std::string cmd = fmt::format("sqlite3 '{}' \"VACUUM INTO '{}'\"", doc->work_path.string(), out.string());
    if (std::system(cmd.c_str()) != 0) {
      fmt::print(stderr, "sqlite3 failed: {}\n", cmd);
      return 1;
    }
    theirs.push_back(seconds_since(t1));
    fs::remove(out);

    auto t2 = Clock::now();
    // The target stays in place between rounds, so from the second round on the save replaces an
    // existing file.
    if (auto r = store::save_document_to(*doc, root / "campagne.ruvarivedo"); !r) {
      fmt::print(stderr, "{}\n", r.error().message);
      return 1;
    }
    ours.push_back(seconds_since(t2));
    fmt::print("round {}: save {:.3f} s, sqlite3 VACUUM INTO {:.3f} s\n", round + 1, ours.back(), theirs.back());
  }
  double a = median(ours), b = median(theirs);
  fmt::print("median: save {:.3f} s, sqlite3 VACUUM INTO {:.3f} s, ratio save / VACUUM INTO = {:.2f}\n", a, b, a / b);
  fmt::print("file on disk: {:.1f} MB\n", static_cast<double>(fs::file_size(root / "campagne.ruvarivedo")) / 1e6);

  // The working copy lives under `root`, so the document is closed before the directory goes.
  store::close_document(std::move(*doc));
  std::error_code ec;
  // With the error code, a failed removal does not throw after the results are printed.
  fs::remove_all(root, ec);
  return 0;
}
