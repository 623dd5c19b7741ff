// The reactors of many campaigns: 500,000 opening and click events in the form the API answers
// them (one JSON text per sending), read and gathered by address as api_stats360_reactors does,
// beside the sqlite3 shell aggregating the same events stored in a table. Peak memory of each.
//   stats360_bench <work folder> [events] [sqlite3]
#include <sys/resource.h>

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

long peak_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return std::fprintf(stderr, "usage: stats360_bench <work folder> [events] [sqlite3]\n"), 2;
  const std::string work = argv[1];
  const long total = argc > 2 ? std::atol(argv[2]) : 500'000;
  const std::string shell = argc > 3 ? argv[3] : "sqlite3";

  // The answers of /events, one text per sending, and the same events as SQL for the shell.
  std::vector<std::string> answers(campaigns * sendings_per_campaign);
  {
    std::vector<json> data(answers.size(), json::array());
    std::ofstream sql(work + "/events.sql");
    sql << "CREATE TABLE events (campaign INTEGER, email TEXT, type TEXT, at TEXT, link_type INTEGER);\nBEGIN;\n";
    for (long i = 0; i < total; ++i) {
      Event e = event_at(i, total);
      const std::string email = fmt::format("Personne{}@Exemple.fr", e.person);
      const std::string at = date_of(e.second);
      json rec = {{"EventType", e.click ? "Click" : "Open"}, {"EventEmail", email}, {"EventDate", at}};
      if (e.click) rec["EventInfos"] = json{{"Type", std::to_string(e.link_type)}}.dump();
      data[std::size_t(i * campaigns * sendings_per_campaign / total)].push_back(std::move(rec));
      sql << fmt::format("INSERT INTO events VALUES ({}, '{}', '{}', '{}', {});\n", e.campaign, email,
                         e.click ? "click" : "open", at, e.link_type);
    }
    sql << "COMMIT;\n";
    for (std::size_t s = 0; s < data.size(); ++s) answers[s] = json{{"data", std::move(data[s])}}.dump();
  }
  const std::string db = work + "/events.db";
  std::remove(db.c_str());
  if (std::system(fmt::format("{} '{}' < '{}/events.sql'", shell, db, work).c_str()) != 0) return 1;

  const long before = peak_kib();
  auto t0 = Clock::now();
  ruvarivedo::results::ReactorGathering gathering;
  std::vector<std::string> ids;
  for (int c = 0; c < campaigns; ++c) {
    gathering.begin_campaign();
    ids.push_back(std::to_string(c));
    for (int s = 0; s < sendings_per_campaign; ++s)
      gathering.add_events(json::parse(answers[std::size_t(c * sendings_per_campaign + s)]));
  }
  auto read = std::move(gathering).finish(std::move(ids), std::uint64_t(answers.size()));
  const double ours = ms_since(t0);
  const long ours_peak = peak_kib() - before;

  // The same reading written plainly. The shell does less than the command: its events are stored
  // already, and it compares the dates as written, without converting the API's local time.
  const std::string plain =
      "SELECT lower(trim(email)) AS k, COUNT(DISTINCT CASE WHEN type = 'open' THEN campaign END), "
      "COUNT(DISTINCT CASE WHEN type = 'click' THEN campaign END), MAX(at) FROM events WHERE type = 'open' OR "
      "(type = 'click' AND link_type NOT IN (0, 2)) GROUP BY k ORDER BY 4 DESC, k;";
  auto t1 = Clock::now();
  if (std::system(fmt::format("{} -batch '{}' \"{}\" > /dev/null", shell, db, plain).c_str()) != 0) return 1;
  const double anchor = ms_since(t1);
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);

  fmt::print("api_stats360_reactors over {} events of {} sendings: {} people, {} openers, {} clickers\n", total,
             answers.size(), read.reactors.size(), read.openers, read.clickers);
  fmt::print("ours (JSON read + gathering + sort) {:.0f} ms, peak +{} MiB | sqlite3 shell, plain aggregation {:.0f} ms, "
             "peak {} MiB | ratio {:.2f}\n",
             ours, ours_peak / 1024, anchor, children.ru_maxrss / 1024, ours / anchor);
  return 0;
}
