// The reactors of many campaigns: 500,000 opening and click events in the form the API answers
// them (one JSON text per sending), read and gathered by address as api_stats360_reactors does,
// beside the sqlite3 shell aggregating the same events stored in a table. Peak memory of each.
//   stats360_bench <work folder> [events] [sqlite3]
// Each side runs as a process of its own, so that its peak memory is its own.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "campaign/results/stats360.hpp"

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

namespace {

constexpr int campaigns = 50;
constexpr int sendings_per_campaign = 2;
constexpr long people = 120'000;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

extern "C" char** environ;

struct Run {
  double ms = 0;
  long peak_kib = 0;
};

// The program run alone: its time and its own peak resident memory.
Run run_alone(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Run r;
  auto t0 = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return r;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.ms = ms_since(t0);
  r.peak_kib = usage.ru_maxrss;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "failed: %s\n", args[0].c_str());
  return r;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The command's side: each answer as it arrives (a text, one request after the other), read and
// gathered.
int gather(const std::string& work) {
  const std::size_t sendings = campaigns * sendings_per_campaign;
  ruvarivedo::results::ReactorGathering gathering;
  std::vector<std::string> ids;
  for (int c = 0; c < campaigns; ++c) {
    gathering.begin_campaign();
    ids.push_back(std::to_string(c));
    for (int s = 0; s < sendings_per_campaign; ++s)
      gathering.add_events(json::parse(read_text(fmt::format("{}/answer{}.json", work, c * sendings_per_campaign + s))));
  }
  auto read = std::move(gathering).finish(std::move(ids), std::uint64_t(sendings));
  fmt::print("{} people, {} openers, {} clickers\n", read.reactors.size(), read.openers, read.clickers);
  return 0;
}

struct Event {
  int campaign;
  long person;
  bool click;
  int link_type;  // 1 counted, 0 or 2 not
  long second;
};

Event event_at(long i, long total) {
  const int sending = int(i * campaigns * sendings_per_campaign / total);
  Event e;
  e.campaign = sending / sendings_per_campaign;
  e.person = (i * 7919 + sending * 104'729) % people;
  e.click = i % 10 >= 6;
  e.link_type = e.click ? (i % 50 == 6 ? 0 : i % 50 == 7 ? 2 : 1) : 1;
  e.second = i;
  return e;
}

std::string date_of(long second) {
  const long h = 8 + second / 3600 % 12, m = second / 60 % 60, s = second % 60;
  return fmt::format("2026-{:02}-{:02} {:02}:{:02}:{:02}", 1 + second / 86'400 % 12, 1 + second / 3600 % 28, h, m, s);
}

// The answers of /events, one text per sending, and the same events stored for the shell.
int make(const std::string& work, long total, const std::string& shell) {
  const std::size_t sendings = campaigns * sendings_per_campaign;
  std::vector<json> data(sendings, json::array());
  {
    std::ofstream sql(work + "/events.sql");
    sql << "CREATE TABLE events (campaign INTEGER, email TEXT, type TEXT, at TEXT, link_type INTEGER);\nBEGIN;\n";
    for (long i = 0; i < total; ++i) {
      Event e = event_at(i, total);
      const std::string email = fmt::format("Personne{}@Exemple.fr", e.person);
      const std::string at = date_of(e.second);
      json rec = {{"EventType", e.click ? "Click" : "Open"}, {"EventEmail", email}, {"EventDate", at}};
      if (e.click) rec["EventInfos"] = json{{"Type", std::to_string(e.link_type)}}.dump();
      data[std::size_t(i * long(sendings) / total)].push_back(std::move(rec));
      sql << fmt::format("INSERT INTO events VALUES ({}, '{}', '{}', '{}', {});\n", e.campaign, email,
                         e.click ? "click" : "open", at, e.link_type);
    }
    sql << "COMMIT;\n";
  }
  for (std::size_t s = 0; s < sendings; ++s)
    std::ofstream(fmt::format("{}/answer{}.json", work, s), std::ios::binary) << json{{"data", std::move(data[s])}}.dump();
  const std::string db = work + "/events.db";
  std::remove(db.c_str());
  return std::system(fmt::format("{} '{}' < '{}/events.sql'", shell, db, work).c_str()) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--gather") return gather(argv[2]);
  if (argc == 5 && std::string(argv[1]) == "--make") return make(argv[2], std::atol(argv[3]), argv[4]);
  if (argc < 2) return std::fprintf(stderr, "usage: stats360_bench <work folder> [events] [sqlite3]\n"), 2;
  const std::string work = argv[1];
  const long total = argc > 2 ? std::atol(argv[2]) : 500'000;
  const std::string shell = argc > 3 ? argv[3] : "sqlite3";
  std::string self = argv[0];
  if (self.find('/') == std::string::npos) self = "./" + self;

  // The data are made by a process of their own: this one stays small, so that a process started
  // from it begins with nothing of them in its peak.
  run_alone({self, "--make", work, std::to_string(total), shell});
  const Run ours = run_alone({self, "--gather", work});

  // The same reading written plainly. The shell does less than the command: its events are stored
  // already, and it compares the dates as written, without converting the API's local time.
  const std::string plain =
      "SELECT lower(trim(email)) AS k, COUNT(DISTINCT CASE WHEN type = 'open' THEN campaign END), "
      "COUNT(DISTINCT CASE WHEN type = 'click' THEN campaign END), MAX(at) FROM events WHERE type = 'open' OR "
      "(type = 'click' AND link_type NOT IN (0, 2)) GROUP BY k ORDER BY 4 DESC, k;";
  const Run anchor = run_alone({shell, "-batch", "-cmd", ".output /dev/null", work + "/events.db", plain});

  fmt::print("api_stats360_reactors over {} events of {} sendings\n", total, campaigns * sendings_per_campaign);
  fmt::print("ours (answers read as JSON, gathered, sorted) {:.0f} ms, peak {} MiB | sqlite3 shell, plain aggregation "
             "of the stored events {:.0f} ms, peak {} MiB | time ratio {:.2f}, memory ratio {:.2f}\n",
             ours.ms, ours.peak_kib / 1024, anchor.ms, anchor.peak_kib / 1024, ours.ms / anchor.ms,
             double(ours.peak_kib) / double(anchor.peak_kib));
  return 0;
}
