// Times the sending's two heavy parts on generated campaign files:
//  - the recipient selection over a list with ten past real sendings, beside the same statement
//    (the same joins and sub-queries) stepped through the bare SQLite API;
//  - preparing and posting a whole sending to the sandbox, with its peak memory, beside a plain
//    loop that reads the rows the sending sent (their ids listed beforehand, untimed) with one
//    query, writes the same request bodies (the message HTML in each) and posts them; and
//    SQLite's own floor for what the sending must write (flight marks and results). Each of the
//    two runs in a child process of its own, so its peak memory is its own; the sending's child
//    also tells its peak once the preparation is over, before the first request. With lists of several sizes, how much each peak grows per
//    100,000 recipients, whole and with the campaign's page cache apart: past the cache, the
//    sending's should grow no more than the plain loop's.
//   send_bench <selection-file>|- [<sandbox address> <sending-file>...]
//   send_bench --anchor <sandbox address> <sending-file>
// ("-": no selection, the sending alone; "--anchor": the plain loop alone, replaying the file's
// last sending.) The sending and the plain loop run SEND_BENCH_ROUNDS times each (3), in turn,
// and count by their median times.
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "account/crypto.hpp"
#include "campaign/store/document/open_doc.hpp"
#include "campaign/sending/selection.hpp"
#include "campaign/sending/send_loop.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/recipients/sending_tables.hpp"
#include "platform/large_buffers.hpp"
#include "selection_sql.hpp"

using namespace ruvarivedo;
using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

namespace {

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

void add_past_sendings(store::CampaignDoc& doc) {
  std::vector<std::string> tokens;
  auto st = doc.conn.prepare("SELECT token FROM recipients ORDER BY id");
  while (st && *st->step()) tokens.push_back(st->text(0));
  std::mt19937 rng(7);
  for (int s = 0; s < 10; ++s) {
    auto id = store::insert_sending(doc.conn, {"real", "passé", "sent", "2026-01-01T00:00:00Z", {}, 10000, 0, {}, {}});
    std::vector<store::SendingRecipient> rows;
    for (int i = 0; i < 11000; ++i)
      rows.push_back({tokens[rng() % tokens.size()], "x@y.fr", i < 10000 ? "ok" : "filtered"});
    (void)store::insert_sending_recipients(doc.conn, *id, rows);
  }
}

void selection(const std::string& file) {
  auto doc = store::open_campaign_db(file);
  if (!doc) return (void)std::fprintf(stderr, "cannot open %s\n", file.c_str());
  add_past_sendings(*doc);
  double ours = 1e18, plain = 1e18;
  std::uint64_t kept = 0, rows = 0;
  auto sql = selection_sql(*store::list_columns(doc->conn));
  for (int round = 0; round < 3; ++round) {
    auto t0 = Clock::now();
    auto sel = sending::select_send_recipients(*doc, {});
    ours = std::min(ours, ms_since(t0));
    kept = sel->counts.selected;
    t0 = Clock::now();
    auto st = doc->conn.prepare(sql);
    rows = 0;
    std::vector<std::string> keep;
    while (*st->step()) {
      ++rows;
      for (int i = 0; i < st->column_count(); ++i) keep.emplace_back(st->text_view(i));
      keep.clear();
    }
    plain = std::min(plain, ms_since(t0));
  }
  std::printf("selection over %llu recipients, 10 past sendings (%llu kept): %.0f ms; plain SQL %.0f ms; ratio %.2f\n",
              (unsigned long long)rows, (unsigned long long)kept, ours, plain, ours / plain);
}

std::string sign_in(const std::string& host, int port) {
  const std::string verifier = account::random_urlsafe(32), redirect = "http://127.0.0.1:9/callback";
  httplib::Client client(host, port);
  httplib::Params q = {{"client_id", "ruvarivedo-desktop"}, {"response_type", "code"}, {"redirect_uri", redirect},
                       {"state", "s"}, {"code_challenge", account::code_challenge(verifier)},
                       {"code_challenge_method", "S256"}, {"scope", "openid email ruvarivedo.api"}};
  auto auth = client.Get("/authorize", q, httplib::Headers{});
  if (!auth) return "";
  std::string location = auth->get_header_value("Location");
  auto at = location.find("code=");
  std::string code = location.substr(at + 5, location.find('&', at) - at - 5);
  auto tok = client.Post("/token", httplib::Params{{"grant_type", "authorization_code"}, {"client_id", "ruvarivedo-desktop"},
                                                   {"code", code}, {"redirect_uri", redirect}, {"code_verifier", verifier}});
  auto j = json::parse(tok ? tok->body : "", nullptr, false);
  return j.is_object() ? j.value("access_token", "") : "";
}

std::string big_html() {
  std::string html = "<html><body>";
  while (html.size() < 100'000) html += "<p>Bonjour {{Nom}}, voici les nouvelles du mois et nos offres pour vous.</p>";
  return html + "</body></html>";
}

// What a child reports: its time, and the page cache its campaign connection holds at the end.
struct ChildRun {
  double ms = 0;
  double cache_mib = 0;
  long peak_kib = 0;
};

double cache_mib(store::CampaignDoc& doc) {
  int used = 0, high = 0;
  sqlite3_db_status(doc.conn.handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &high, 0);
  return double(used) / 1048576.0;
}

double peak_mib() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_maxrss) / 1024.0;
}

// Runs `work` in a child; its time and page cache (reported by the child) and its peak memory.
template <class Work>
ChildRun in_child(Work&& work) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::pair<double, double> r = work();
    (void)!write(fds[1], &r, sizeof r);
    _exit(0);
  }
  close(fds[1]);
  std::pair<double, double> r{};
  (void)!read(fds[0], &r, sizeof r);
  close(fds[0]);
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  return {r.first, r.second, ru.ru_maxrss};
}

// What SQLite itself needs for what the sending must write, request after request: on a copy of
// the file with the sending's settings (its log synced at each commit, copied back every
// `checkpoint_pages` pages, the campaign's page cache), the sending's results are taken out, then
// written again: before each request of 2,000 recipients (in the order they were sent) leaves,
// its recipients' flight marks are committed, each statement prepared once and bound by row id.
// The rule's own floor (`logged` false) writes all results once after the last request, sorted
// in memory, in key order, with their marks lifted. This design's floor (`logged` true) appends
// each answered request's results and marked row ids to temporary tables while the next request
// is marked, and writes them at the end with two statements, the results sorted by SQLite in key
// order with an 8 MiB page cache and the marks lifted through the logged ids. Nothing else: no
// body, no trip.
double writes_floor_ms(const std::string& file, std::int64_t checkpoint_pages, bool logged) {
  const std::string copy = file + ".floor";
  for (const char* part : {"", "-wal"})
    if (std::filesystem::exists(file + part))
      std::filesystem::copy_file(file + part, copy + part, std::filesystem::copy_options::overwrite_existing);
  sqlite3* db = nullptr;
  if (sqlite3_open(copy.c_str(), &db) != SQLITE_OK) _exit(2);
  auto exec = [&](const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) _exit(3);
  };
  exec("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA cache_size = -131072");
  struct Result {
    std::int64_t id = 0;
    std::string token, email, result;
    bool operator<(const Result& o) const { return token < o.token; }
  };
  std::vector<Result> results;
  sqlite3_stmt* read = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT r.id, sr.token, sr.email, sr.result FROM sending_recipients sr JOIN recipients r ON "
                     "r.token = sr.token WHERE sr.sending_id = (SELECT MAX(id) FROM sendings) ORDER BY r.id",
                     -1, &read, nullptr);
  auto text = [&](int i) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(read, i))); };
  while (sqlite3_step(read) == SQLITE_ROW) results.push_back({sqlite3_column_int64(read, 0), text(1), text(2), text(3)});
  sqlite3_finalize(read);
  exec("DELETE FROM sending_recipients WHERE sending_id = (SELECT MAX(id) FROM sendings); UPDATE recipients SET "
       "sent_marked_at = NULL; PRAGMA wal_checkpoint(TRUNCATE)");
  exec(fmt::format("PRAGMA synchronous = FULL; PRAGMA wal_autocheckpoint = {}", checkpoint_pages));
  exec("CREATE TEMP TABLE floor_results (token TEXT, email TEXT, result TEXT); CREATE TEMP TABLE floor_marks (id "
       "INTEGER)");
  sqlite3_stmt *insert = nullptr, *mark = nullptr, *unmark = nullptr, *log_result = nullptr, *log_mark = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO sending_recipients (sending_id, token, email, result) VALUES ((SELECT MAX(id) FROM "
                     "sendings), ?1, ?2, ?3) ON CONFLICT (sending_id, token) DO NOTHING",
                     -1, &insert, nullptr);
  sqlite3_prepare_v2(db, "UPDATE recipients SET sent_marked_at = ?2 WHERE id = ?1 AND sent_marked_at IS NULL", -1, &mark,
                     nullptr);
  sqlite3_prepare_v2(db, "UPDATE recipients SET sent_marked_at = NULL WHERE id = ?1 AND sent_marked_at = ?2", -1,
                     &unmark, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO floor_results VALUES (?1, ?2, ?3)", -1, &log_result, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO floor_marks VALUES (?1)", -1, &log_mark, nullptr);
  const std::string stamp = "2026-01-01T00:00:00Z";
  auto step = [](sqlite3_stmt* st) {
    if (sqlite3_step(st) != SQLITE_DONE) _exit(4);
    sqlite3_reset(st);
  };
  auto marks = [&](sqlite3_stmt* st, std::size_t first, std::size_t last) {
    for (std::size_t i = first; i < last; ++i) {
      sqlite3_bind_int64(st, 1, results[i].id);
      sqlite3_bind_text(st, 2, stamp.data(), int(stamp.size()), SQLITE_STATIC);
      step(st);
    }
  };
  auto bind_row = [](sqlite3_stmt* st, const Result& r) {
    sqlite3_bind_text(st, 1, r.token.data(), int(r.token.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 2, r.email.data(), int(r.email.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 3, r.result.data(), int(r.result.size()), SQLITE_STATIC);
  };
  // The results of the requests from `first` to `last`, in key order, their marks lifted.
  auto write_results = [&](std::size_t first, std::size_t last) {
    std::vector<Result> rows(results.begin() + std::ptrdiff_t(first), results.begin() + std::ptrdiff_t(last));
    std::sort(rows.begin(), rows.end());
    for (const auto& r : rows) {
      bind_row(insert, r);
      step(insert);
    }
    marks(unmark, first, last);
  };
  double ms = 0;
  for (std::size_t first = 0;; first += 2000) {
    const bool over = first >= results.size();
    auto t0 = Clock::now();
    if (logged && first != 0) {
      // The request before this one, answered: its results and marked rows in the log.
      exec("BEGIN");
      for (std::size_t i = first - 2000; i < std::min(first, results.size()); ++i) {
        bind_row(log_result, results[i]);
        step(log_result);
        sqlite3_bind_int64(log_mark, 1, results[i].id);
        step(log_mark);
      }
      exec("COMMIT");
    }
    exec("BEGIN");
    if (over && logged) {
      const std::int64_t kept_cache = -131072;
      exec("PRAGMA cache_size = -8192");
      exec("INSERT INTO sending_recipients (sending_id, token, email, result) SELECT (SELECT MAX(id) FROM sendings), "
           "token, email, result FROM floor_results WHERE true ORDER BY token ON CONFLICT (sending_id, token) DO "
           "NOTHING");
      exec("UPDATE recipients SET sent_marked_at = NULL FROM floor_marks AS f WHERE recipients.id = f.id AND "
           "recipients.sent_marked_at = '" + stamp + "'");
      exec("DELETE FROM floor_results; DELETE FROM floor_marks");
      exec("COMMIT");
      exec(fmt::format("PRAGMA cache_size = {}", kept_cache));
    } else {
      if (over) write_results(0, results.size());
      else marks(mark, first, std::min(results.size(), first + 2000));
      exec("COMMIT");
    }
    ms += ms_since(t0);
    if (over) break;
  }
  for (auto* st : {insert, mark, unmark, log_result, log_mark}) sqlite3_finalize(st);
  sqlite3_close(db);
  for (const char* part : {"", "-wal", "-shm"}) std::filesystem::remove(copy + part);
  return ms;
}

// The plain loop: reads the rows of the file's last sending (listed beforehand, untimed) with one
// query, writes the same request bodies and posts them; in a child of its own.
ChildRun plain_loop(const std::string& file, int port, const std::string& token, const std::string& html) {
  return in_child([&]() -> std::pair<double, double> {
    auto doc = store::open_campaign_db(file);
    if (!doc) _exit(2);
    auto columns = *store::list_columns(doc->conn);
    // The recipients the sending sent, as it chose them: the loop posts the same requests.
    if (!doc->conn.exec("CREATE TEMP TABLE sent (id INTEGER PRIMARY KEY); INSERT INTO temp.sent SELECT r.id FROM "
                        "sending_recipients sr JOIN recipients r ON r.token = sr.token WHERE sr.sending_id = "
                        "(SELECT MAX(id) FROM sendings)"))
      _exit(2);
    std::string sql = "SELECT r.token, r.email";
    for (const auto& c : columns) sql += ", COALESCE(r." + store::column_sql_name(c.id) + ", '')";
    sql += " FROM temp.sent s JOIN recipients r ON r.id = s.id ORDER BY s.id";
    auto t0 = Clock::now();
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(120, 0);
    // The encodings the core's HTTP client accepts: the service then compresses the same answers
    // for both, and the loop reads them as the core does.
    httplib::Headers headers{{"Authorization", "Bearer " + token}, {"Accept-Encoding", "deflate, gzip, br, zstd"}};
    json message = {{"From", "demo@rovure.example"}, {"FromName", "Démo"}, {"Subject", "Nouvelles"},
                    {"Format", "html"}, {"HTML", html}, {"Text", ""}};
    auto st = doc->conn.prepare(sql);
    json recipients = json::array();
    // One sending on the service, as the sending's own requests make: its first request opens it,
    // the others join it (the service's history then holds what a real sending leaves there).
    bool first = true;
    auto post = [&] {
      json body = {{"Options", {{"CampaignName", "anchor"}, {"NewSending", first}, {"TrackEmails", true}}},
                   {"Message", message}, {"Recipients", std::move(recipients)}};
      client.Post("/api/send", headers, body.dump(), "application/json");
      recipients = json::array();
      first = false;
    };
    while (*st->step()) {
      json meta = json::object();
      for (std::size_t i = 0; i < columns.size(); ++i) meta[columns[i].label] = st->text(int(i) + 2);
      recipients.push_back({{"Email", st->text(1)}, {"Token", st->text(0)}, {"MetaData", std::move(meta)}});
      if (recipients.size() == 2000) post();
    }
    if (!recipients.empty()) post();
    return {ms_since(t0), cache_mib(*doc)};
  });
}

struct SendingFigures {
  std::uint64_t recipients = 0;
  double ours_ms = 0, plain_ms = 0;
  long ours_kib = 0, plain_kib = 0;
  double ours_cache = 0, plain_cache = 0;  // MiB
};

// The run of median time among `runs`, with the highest peak of them all and the page cache of
// the run that reached it.
ChildRun median_run(std::vector<ChildRun> runs) {
  std::sort(runs.begin(), runs.end(), [](const ChildRun& a, const ChildRun& b) { return a.ms < b.ms; });
  ChildRun m = runs[runs.size() / 2];
  for (const auto& r : runs)
    if (r.peak_kib > m.peak_kib) {
      m.peak_kib = r.peak_kib;
      m.cache_mib = r.cache_mib;
    }
  return m;
}

SendingFigures sending_run(const std::string& file, const std::string& base, int rounds) {
  auto colon = base.rfind(':');
  const int port = std::atoi(base.c_str() + colon + 1);
  const std::string token = sign_in("127.0.0.1", port);
  const account::ApiAccess api{base + "/api", token};
  // The service sends only from a validated sender.
  (void)httplib::Client("127.0.0.1", port)
      .Post("/sandbox/senders", json{{"owner", "demo@rovure.example"}, {"email", "demo@rovure.example"}}.dump(),
            "application/json");
  const std::string html = big_html();
  std::uint64_t rows = 0;
  if (auto doc = store::open_campaign_db(file))
    rows = std::uint64_t(doc->conn.query_int64("SELECT COUNT(*) FROM recipients").value_or(0).value_or(0));
  // The message, and no sending history: set up in a child of its own, so that neither the
  // deletion's memory nor its pages count in the peaks measured. Each round's sending has a name
  // of its own on the service, which would otherwise take it for the same campaign sent twice at
  // once.
  auto fresh = [&](int round) {
    (void)in_child([&]() -> std::pair<double, double> {
      auto doc = store::open_campaign_db(file);
      if (!doc) _exit(2);
      store::MessageRow m;
      m.from_email = "demo@rovure.example";
      m.from_name = "Démo";
      m.subject = "Nouvelles";
      m.html = html;
      (void)store::write_message(*doc, m);
      (void)store::set_setting(*doc, "trackingCampaignName",
                               json(fmt::format("{} {}", std::filesystem::path(file).stem().string(), round + 1)));
      (void)doc->conn.exec("DELETE FROM sendings; PRAGMA wal_checkpoint(TRUNCATE)");
      return {0, 0};
    });
  };
  auto our_run = [&] {
    return in_child([&]() -> std::pair<double, double> {
      auto doc = store::open_campaign_db(file);
      if (!doc) _exit(2);
      auto state = std::make_shared<store::DocSlot>();
      state->doc = std::make_shared<store::CampaignDoc>(std::move(*doc));
      state->doc->sending = true;
      // Where the peak stands once the preparation is over, before the first request.
      bool told = false;
      // The heap in use with the page cache apart, at three moments: what the sending keeps shows
      // as a difference between them.
      auto kept = [&] { return double(mallinfo2().uordblks) / 1048576.0 - cache_mib(*state->doc); };
      const double at_open = kept();
      double prepared = 0;
      // The page cache the peak holds, taken where the peak last rose: at a change of the progress
      // (each answered request), or at the end. Not its fullest: while a short list's cache still
      // grows, the peak comes with other requests' buffers at a moment the cache is smaller, and
      // its fullest, taken from the peak, would count as the sending's own what it never held then.
      long peak_seen = 0;
      double peak_cache = 0;
      auto note_peak = [&] {
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        if (ru.ru_maxrss <= peak_seen) return;
        peak_seen = ru.ru_maxrss;
        peak_cache = cache_mib(*state->doc);
      };
      auto t0 = Clock::now();
      sending::SendControl control{[&](const std::function<void(records::SendProgress&)>& change) {
                                     records::SendProgress s;
                                     change(s);
                                     note_peak();
                                     if (told || s.phase != "send") return;
                                     told = true;
                                     prepared = kept();
                                     std::fprintf(stderr, "prepared after %.0f ms: peak %.0f MiB, page cache %.0f MiB\n",
                                                  ms_since(t0), peak_mib(), cache_mib(*state->doc));
                                   },
                                   [] { return false; }};
      auto r = sending::run_send_loop(state, api, false, std::nullopt, control);
      double ms = ms_since(t0);
      std::fprintf(stderr, "heap in use but for the page cache: %.1f MiB once the file is open, %.1f MiB prepared, %.1f MiB "
                   "at the end\n", at_open, prepared, kept());
      if (!r) std::fprintf(stderr, "sending failed: %s\n", r.error().message.c_str());
      else std::fprintf(stderr, "accepted %llu%s%s\n", (unsigned long long)r->ok, r->error ? ", stopped: " : "",
                        r->error.value_or("").c_str());
      note_peak();
      return {ms, peak_cache};
    });
  };
  // The noise of a shared machine moves single runs a long way: each side runs
  // `rounds` times, in turn, the history cleared before each of ours, and counts by its median
  // time (the highest peak, with the page cache of its run).
  std::vector<ChildRun> our_runs, plain_runs;
  for (int round = 0; round < rounds; ++round) {
    fresh(round);
    our_runs.push_back(our_run());
    plain_runs.push_back(plain_loop(file, port, token, html));
  }
  const ChildRun ours = median_run(our_runs), plain = median_run(plain_runs);
  auto floor = in_child([&]() -> std::pair<double, double> {
    return {writes_floor_ms(file, sending::sending_checkpoint_pages, true), 0};
  });
  auto rule = in_child([&]() -> std::pair<double, double> {
    return {writes_floor_ms(file, sending::sending_checkpoint_pages, false), 0};
  });
  std::printf("preparation and sending of %llu recipients, HTML of %zu KiB: %.0f ms, peak %ld MiB (SQLite page cache "
              "at the peak %.0f MiB); plain loop %.0f ms, peak %ld MiB (page cache %.0f MiB); time ratio %.2f, memory "
              "ratio %.2f\n",
              (unsigned long long)rows, html.size() / 1024, ours.ms, ours.peak_kib / 1024, ours.cache_mib, plain.ms,
              plain.peak_kib / 1024, plain.cache_mib, ours.ms / plain.ms, double(ours.peak_kib) / double(plain.peak_kib));
  auto times = [](const std::vector<ChildRun>& runs) {
    std::string t;
    for (const auto& r : runs) t += (t.empty() ? "" : " / ") + fmt::format("{:.0f}", r.ms);
    return t;
  };
  std::printf("  each round: sending %s ms; plain loop %s ms\n", times(our_runs).c_str(), times(plain_runs).c_str());
  std::printf("the rule's floor in SQLite (each request's flight marks committed and synced before it leaves, all "
              "results written once after the last answer with their marks lifted): %.0f ms, %.2f times the plain "
              "loop; plain loop plus that floor %.2f times the plain loop\n",
              rule.ms, rule.ms / plain.ms, (plain.ms + rule.ms) / plain.ms);
  std::printf("this design's floor in SQLite (the same marks, each answered request's results and marked rows "
              "appended to a temporary log, written from it once at the end): %.0f ms, %.2f times the plain loop; "
              "plain loop plus that floor %.2f times the plain loop\n",
              floor.ms, floor.ms / plain.ms, (plain.ms + floor.ms) / plain.ms);
  std::fflush(stdout);
  return {rows, ours.ms, plain.ms, ours.peak_kib, plain.peak_kib, ours.cache_mib, plain.cache_mib};
}

// The growth of each peak per 100,000 recipients from one list to the next, whole and with the
// campaign connection's page cache apart (what the cache holds is bounded by its cache_size and
// stops growing once full; what is left is what the sending itself keeps), and the worst time
// ratio, against the goals.
void growth(const std::vector<SendingFigures>& runs, double allowed_mib) {
  double worst = 0;
  for (const auto& r : runs) worst = std::max(worst, r.ours_ms / r.plain_ms);
  std::printf("time ratio at worst %.2f (goal: at most 2)\n", worst);
  for (const auto& r : runs)
    std::printf("%llu recipients: peak minus the page cache used (allowed %.0f MiB): sending %.1f MiB, plain loop "
                "%.1f MiB\n",
                (unsigned long long)r.recipients, allowed_mib, r.ours_kib / 1024.0 - r.ours_cache,
                r.plain_kib / 1024.0 - r.plain_cache);
  auto line = [](const SendingFigures& a, const SendingFigures& b) {
    const double scale = 100000.0 / double(b.recipients - a.recipients);
    const double ours = double(b.ours_kib - a.ours_kib) / 1024.0 * scale,
                 plain = double(b.plain_kib - a.plain_kib) / 1024.0 * scale;
    const double ours_cache = (b.ours_cache - a.ours_cache) * scale, plain_cache = (b.plain_cache - a.plain_cache) * scale;
    std::printf("peak growth per 100,000 recipients from %llu to %llu: sending %.1f MiB, plain loop %.1f MiB; "
                "of which SQLite's page cache: sending %.1f MiB, plain loop %.1f MiB; with the page cache apart: "
                "sending %.1f MiB, plain loop %.1f MiB, difference %.1f MiB (goal: flat, no more than the plain "
                "loop's)\n",
                (unsigned long long)a.recipients, (unsigned long long)b.recipients, ours, plain, ours_cache,
                plain_cache, ours - ours_cache, plain - plain_cache, (ours - ours_cache) - (plain - plain_cache));
  };
  for (std::size_t i = 1; i < runs.size(); ++i) line(runs[i - 1], runs[i]);
  if (runs.size() > 2) line(runs.front(), runs.back());
}

// The page cache a campaign connection is allowed, in MiB.
double allowed_cache_mib(const std::string& file) {
  auto doc = store::open_campaign_db(file);
  if (!doc) return 0;
  const auto size = doc->conn.query_int64("PRAGMA cache_size").value_or(0).value_or(0);
  int page = int(doc->conn.query_int64("PRAGMA page_size").value_or(4096).value_or(4096));
  return size < 0 ? double(-size) / 1024.0 : double(size) * page / 1048576.0;
}

}  // namespace

int main(int argc, char** argv) {
  // The allocator as the application and its harness set it at start-up, for both sides.
  platform::return_large_buffers_to_system();
  // The plain loop alone, for a sending made elsewhere (the window's, through the harness): its
  // time in ms on stdout.
  if (argc == 4 && std::string_view(argv[1]) == "--anchor") {
    const std::string base = argv[2];
    const int port = std::atoi(base.c_str() + base.rfind(':') + 1);
    auto plain = plain_loop(argv[3], port, sign_in("127.0.0.1", port), big_html());
    std::printf("%.0f\n", plain.ms);
    return 0;
  }
  // The selection file alone measures only the selection.
  if (argc != 2 && argc < 4) {
    std::fprintf(stderr, "usage: %s <selection-file> [<sandbox address> <sending-file>...]\n", argv[0]);
    return 2;
  }
  if (std::string_view(argv[1]) != "-") selection(argv[1]);
  std::fflush(stdout);
  if (argc == 2) return 0;
  std::vector<SendingFigures> runs;
  const char* rounds = std::getenv("SEND_BENCH_ROUNDS");
  const int n = std::max(1, rounds ? std::atoi(rounds) : 3);
  for (int i = 3; i < argc; ++i) runs.push_back(sending_run(argv[i], argv[2], n));
  growth(runs, allowed_cache_mib(argv[3]));
  return 0;
}
