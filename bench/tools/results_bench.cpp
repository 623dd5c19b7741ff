// Times the results pages over a generated campaign: one real sending to every recipient and a
// given number of tracking events (opens, clicks on twenty links, some on the unsubscribe and
// online-version links, unsubscriptions, bounces, complaints). Beside each, the sqlite3 shell runs
// plain statements doing the same aggregation on the same file.
//   results_bench <file> <events> [sqlite3]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "campaign/results/results_queries.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/document/open_doc.hpp"

using namespace ruvarivedo;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Waits for the command to end, so a timing around it includes starting the shell. A failure is
// printed and the benchmark goes on.
void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

// Deletes the file's sendings and events for good before writing its own, so run it on a generated
// file. Everything happens in one transaction, and all events belong to sending 1.
bool fill(store::CampaignDoc& doc, long events) {
  // Event i goes to recipient (i * 7919) % count, which scatters neighbours: with 10,000
  // recipients, events 0, 1 and 2 reach rows 0, 7919 and 5838. Of forty events, 24 are opens, 12
  // clicks, and one each an unsubscription, soft bounce, hard bounce and complaint. The three
  // clicks of a group of ten share a link, and the link changes with each group. Of the fifteen
  // clicks in fifty events, one has link type 0, one type 2 and the others type 1.
  const std::string sql = fmt::format(R"sql(
BEGIN;
DELETE FROM events; DELETE FROM sending_recipients; DELETE FROM sendings;
INSERT INTO sendings (id, kind, campaign_name, api_sending_id, status, requested_at, nb_requested)
  VALUES (1, 'real', 'banc', '9001', 'sent', '2026-01-01T08:00:00Z', (SELECT COUNT(*) FROM recipients));
INSERT INTO sending_recipients (sending_id, token, email, result) SELECT 1, token, email, 'ok' FROM recipients;
CREATE TEMP TABLE numbered AS SELECT row_number() OVER (ORDER BY id) - 1 AS rn, token FROM recipients;
CREATE INDEX temp.numbered_rn ON numbered(rn);
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < {0} - 1)
INSERT INTO events (sending_id, token, type, at, url, link_type)
SELECT 1, t.token,
  CASE WHEN i % 10 < 6 THEN 'open' WHEN i % 10 < 9 THEN 'click' WHEN i % 40 = 9 THEN 'unsub'
       WHEN i % 40 = 19 THEN 'softbounce' WHEN i % 40 = 29 THEN 'hardbounce' ELSE 'complaint' END,
  strftime('%Y-%m-%dT%H:%M:%SZ', '2026-01-01 08:00:00', '+' || i || ' seconds'),
  CASE WHEN i % 10 BETWEEN 6 AND 8 THEN 'https://www.exemple.fr/lien' || ((i / 10) % 20) ELSE '' END,
  CASE WHEN i % 10 BETWEEN 6 AND 8 THEN CASE i % 50 WHEN 6 THEN 0 WHEN 7 THEN 2 ELSE 1 END END
FROM n JOIN numbered t ON t.rn = (i * 7919) % (SELECT COUNT(*) FROM numbered);
DROP TABLE numbered;
COMMIT;
)sql",
                                      events);
  // The comma expression prints the message, then returns false.
  if (auto r = doc.conn.exec(sql); !r) return std::fprintf(stderr, "fill: %s\n", r.error().message.c_str()), false;
  return true;
}

// The results page's work written plainly: the segment counts, the number of recipients and the
// first page by latest activity, each aggregating the events per recipient.
constexpr const char* plain_results = R"sql(
SELECT COUNT(*), SUM(h = 0 AND s = 0), SUM(o > 0 OR c > 0), SUM(c > 0), SUM(h = 0 AND s = 0 AND o = 0 AND c = 0),
  SUM(u > 0), SUM(p > 0), SUM(h > 0 OR s > 0) FROM (SELECT sr.token, SUM(e.type = 'open') AS o,
  SUM(e.type = 'click' AND COALESCE(e.link_type, 1) NOT IN (0, 2)) AS c, MAX(e.type = 'unsub') AS u,
  MAX(e.type = 'complaint') AS p, MAX(e.type = 'hardbounce') AS h, MAX(e.type = 'softbounce') AS s
  FROM sending_recipients sr LEFT JOIN events e ON e.token = sr.token WHERE sr.result = 'ok' GROUP BY sr.token);
SELECT COUNT(*) FROM sending_recipients WHERE result = 'ok';
SELECT sr.token, sr.email, SUM(e.type = 'open'), MAX(CASE WHEN e.type = 'open' THEN e.at END),
  SUM(e.type = 'click' AND COALESCE(e.link_type, 1) NOT IN (0, 2)),
  MAX(CASE WHEN e.type = 'click' AND COALESCE(e.link_type, 1) NOT IN (0, 2) THEN e.at END)
  FROM sending_recipients sr LEFT JOIN events e ON e.token = sr.token WHERE sr.result = 'ok' GROUP BY sr.token
  ORDER BY MAX(COALESCE(MAX(CASE WHEN e.type = 'click' AND COALESCE(e.link_type, 1) NOT IN (0, 2) THEN e.at END), ''),
  COALESCE(MAX(CASE WHEN e.type = 'open' THEN e.at END), '')) DESC, sr.email LIMIT 100;
)sql";

// Gives two figures per link: all its clicks, and the distinct people behind them. Addresses are
// trimmed and lowered before counting, so one person listed twice in different letter cases counts
// once.
constexpr const char* plain_clicks =
    "SELECT e.url, e.link_type, COUNT(*), COUNT(DISTINCT lower(trim(sr.email))) FROM events e JOIN sending_recipients sr "
    "ON sr.sending_id = e.sending_id AND sr.token = e.token WHERE e.type = 'click' GROUP BY e.url, e.link_type ORDER BY "
    "COUNT(*) DESC, e.url;";

// Keeps the shortest of n runs, since other work on the machine can only lengthen a run. With n
// below 1 the starting value comes back unchanged.
template <class Fn>
double best_of(int n, Fn&& fn) {
  double best = 1e300;
  for (int i = 0; i < n; ++i) {
    auto t0 = Clock::now();
    fn();
    best = std::min(best, ms_since(t0));
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: results_bench <file> <events> [sqlite3]\n");
    return 2;
  }
  const std::string file = argv[1], shell = argc > 3 ? argv[3] : "sqlite3";
  const long events = std::atol(argv[2]);
  auto doc = store::open_campaign_db(file);
  if (!doc) return std::fprintf(stderr, "%s\n", doc.error().message.c_str()), 1;
  // Read again only when the line below is printed, so the time covers the filling, the checkpoint
  // and ANALYZE. Both sides then query the same settled file with the same planner statistics.
  auto t0 = Clock::now();
  if (!fill(*doc, events)) return 1;
  (void)doc->conn.exec("PRAGMA wal_checkpoint(TRUNCATE); ANALYZE;");
  const auto recipients = doc->conn.query_int64("SELECT COUNT(*) FROM sending_recipients")->value_or(0);
  fmt::print("results: {} recipients, {} events (made in {:.0f} ms)\n", recipients,
             doc->conn.query_int64("SELECT COUNT(*) FROM events")->value_or(0), ms_since(t0));

  // Set by the timed calls and used only in the printed line; it stays 0 if each of them fails.
  std::int64_t all = 0;
  // The page asks for 100 rows from the first, matching the LIMIT 100 of the plain statements.
  const double ours_page = best_of(3, [&] {
    auto page = results::query_results_page(*doc, records::ResultsQuery{std::nullopt, "all", "", "activity", 0, 100});
    if (!page) std::fprintf(stderr, "results_page: %s\n", page.error().message.c_str());
    else all = page->segments.all;
  });
  // The SQL travels inside double quotes, so the plain statements must use single quotes only and
  // hold no dollar sign, backquote or backslash. Each run starts a new process that opens the file
  // afresh, while our side keeps one connection open throughout. Rows are still formatted, then
  // thrown away.
  const double shell_page = best_of(3, [&] { run(fmt::format("{} -batch '{}' \"{}\" > /dev/null", shell, file, plain_results)); });
  // A ratio under 1 means our side was faster: 50 ms against 100 ms prints 0.50.
  fmt::print("results_page (segments, total, 100 rows by activity; {} sent)  ours {:.0f} ms | sqlite3 shell, plain "
             "aggregation {:.0f} ms | ratio {:.2f}\n",
             all, ours_page, shell_page, ours_page / shell_page);
  std::size_t links = 0;
  // As above, our side returns its list in memory, while the shell also writes its rows out as
  // text.
  const double ours_map = best_of(3, [&] {
    auto l = results::link_stats(*doc, std::nullopt);
    if (!l) std::fprintf(stderr, "click_map: %s\n", l.error().message.c_str());
    else links = l->size();
  });
  const double shell_map = best_of(3, [&] { run(fmt::format("{} -batch '{}' \"{}\" > /dev/null", shell, file, plain_clicks)); });
  fmt::print("click_map ({} links)  ours {:.0f} ms | sqlite3 shell, plain aggregation {:.0f} ms | ratio {:.2f}\n", links,
             ours_map, shell_map, ours_map / shell_map);
  return 0;
}
