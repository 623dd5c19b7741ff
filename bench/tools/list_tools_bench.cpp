// Times the list tools on a campaign file: the domain counts (beside the same grouped query in the
// sqlite3 shell) and the export of every row to CSV and XLSX (beside Python's csv module and
// openpyxl's write-only mode writing the same rows read from the same file). Each export runs in
// a child process of its own, so its peak memory is its own.
//   list_tools_bench <file> <anchor.py> [<sqlite3>=sqlite3]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "campaign/lists/domains.hpp"
#include "campaign/lists/export.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/document/open_doc.hpp"

using namespace ruvarivedo;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

// Sets the program's domain counts and exports beside outside tools doing the same work on the
// same file. Domain counts run in this process on an open document, which is closed before the
// exports start. Each export forks a child that opens the file itself and sends its time and peak
// memory back through a pipe; the outside script prints the same two numbers, so both sides are
// parsed alike and reported on one line.
double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// The zeros stay when a run gives no readable figures. The peak is in KiB, the unit in which Linux
// fills ru_maxrss.
struct Figures {
  double ms = 0;
  long peak_kib = 0;
  std::uintmax_t bytes = 0;
};

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  // pclose waits for the command to end, so a caller timing run() measures the whole life of the
  // process.
  if (p) pclose(p);
  return out;
}

// Runs one export in a child; its time, peak memory and file size.
Figures ours(const std::string& file, records::ExportFormat format, const fs::path& out) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    auto doc = store::open_campaign_db(file);
    // The child leaves by _exit on every path: it must not return into main, nor flush output
    // buffers inherited from the parent.
    if (!doc) _exit(2);
    records::ExportSpec spec;
    spec.path = out.string();
    spec.format = format;
    spec.encoding = records::ExportEncoding::utf8;
    // The clock starts after the file is opened, so the time is that of the export alone.
    auto t0 = Clock::now();
    auto r = lists::export_recipients(*doc, records::TargetAll{}, spec);
    double ms = ms_since(t0);
    if (!r) {
      fprintf(stderr, "export failed: %s\n", r.error().message.c_str());
      _exit(3);
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Milliseconds, then KiB, separated by a space: the order in which the parent's sscanf reads
    // them.
    std::string line = fmt::format("{} {}\n", ms, u.ru_maxrss);
    (void)!write(fds[1], line.data(), line.size());
    _exit(0);
  }
  // The parent must drop its own write end: otherwise, when the child exits without writing, read
  // would wait forever instead of seeing the end of the pipe. The zeroed buffer then matches
  // nothing and the figures stay at 0.
  close(fds[1]);
  char buf[128] = {};
  (void)!read(fds[0], buf, sizeof buf - 1);
  close(fds[0]);
  int status;
  waitpid(pid, &status, 0);
  Figures f;
  std::sscanf(buf, "%lf %ld", &f.ms, &f.peak_kib);
  std::error_code ec;
  // With an error code, file_size does not throw; on failure it returns the largest value of its
  // type.
  f.bytes = fs::file_size(out, ec);
  return f;
}

Figures anchor(const std::string& python, const std::string& script, const std::string& file, const char* kind,
               const fs::path& out) {
  Figures f;
  // The script must print milliseconds and KiB first, as the child of ours() does.
  std::sscanf(run(fmt::format("{} '{}' '{}' {} '{}'", python, script, file, kind, out.string())).c_str(), "%lf %ld",
              &f.ms, &f.peak_kib);
  std::error_code ec;
  f.bytes = fs::file_size(out, ec);
  return f;
}

void report(const char* what, const Figures& a, const Figures& b) {
  // The ratio is the anchor's time over ours: 3000 ms against 500 ms prints 6.0x. Memory goes from
  // KiB to MiB (204800 gives 200) and sizes from bytes to millions of bytes, both rounded down.
  fmt::print("{:<26} ours {:>9.0f} ms {:>7} MiB {:>6} MB | anchor {:>9.0f} ms {:>7} MiB {:>6} MB | {:.1f}x faster\n", what,
             a.ms, a.peak_kib / 1024, a.bytes / 1000000, b.ms, b.peak_kib / 1024, b.bytes / 1000000,
             a.ms > 0 ? b.ms / a.ms : 0.0);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: list_tools_bench <file> <anchor.py> [sqlite3]\n");
    return 2;
  }
  std::string file = argv[1], script = argv[2], shell = argc > 3 ? argv[3] : "sqlite3";
  fs::path dir = fs::path(file).parent_path();

  {
    // The inner block closes this document before ours() forks, as an SQLite connection must not
    // be carried into a child process.
    auto doc = store::open_campaign_db(file);
    if (!doc) return fprintf(stderr, "%s\n", doc.error().message.c_str()), 1;
    double best = 1e300, best_shell = 1e300;
    std::size_t n = 0;
    for (int i = 0; i < 3; ++i) {
      auto t0 = Clock::now();
      auto list = lists::count_recipients_by_domain(*doc);
      best = std::min(best, ms_since(t0));
      n = list ? list->size() : 0;
      t0 = Clock::now();
      // The rows go to /dev/null so that reading them is not timed; the shell's start and its
      // opening of the file are.
      run(fmt::format("{} -batch '{}' 'SELECT domain, COUNT(*) FROM recipients GROUP BY domain ORDER BY COUNT(*) DESC, "
                      "domain' > /dev/null",
                      shell, file));
      best_shell = std::min(best_shell, ms_since(t0));
    }
    fmt::print("domain counts ({} domains)   ours {:.0f} ms | sqlite3 shell, same query {:.0f} ms | ratio {:.2f}\n", n,
               best, best_shell, best / best_shell);
    std::fflush(stdout);
  }

  // C++ does not fix which argument is evaluated first, so the two exports may run in either
  // order; they write different files.
  report("export CSV", ours(file, records::ExportFormat::csv, dir / "out.csv"),
         anchor("/usr/bin/python3", script, file, "csv", dir / "anchor.csv"));
  if (std::getenv("LIST_TOOLS_CSV_ONLY")) return 0;
  report("export XLSX", ours(file, records::ExportFormat::xlsx, dir / "out.xlsx"),
         anchor("/usr/bin/python3", script, file, "xlsx", dir / "anchor.xlsx"));
  // Removing a file that does not exist only returns false, so an export that wrote nothing does
  // no harm here.
  for (const char* f : {"out.csv", "anchor.csv", "out.xlsx", "anchor.xlsx"}) fs::remove(dir / f);
  return 0;
}
