// Times the grid's work on a campaign file beside the same work done by a plain SQL query in the
// sqlite3 shell on the same file, in the same run, and prints the ratio.
//   recipients_bench <file> [<sqlite3>=sqlite3]
// The shell has no cor_fold: its search folds with lower(), which does less.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/document/open_doc.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "campaign/store/recipients/row_reading.hpp"
#include "campaign/store/recipients/state_sql.hpp"

using namespace ruvarivedo;
using Clock = std::chrono::steady_clock;

namespace {

// Times view building, state counting and row reading on one open document, each beside SQL run by
// the sqlite3 shell where a counterpart exists. Our side is timed around direct calls; the shell's
// side comes from its own timer or, for very short statements, from the difference between two
// whole runs. Every figure is the best of several runs and becomes one line of a table. The steps
// of main share the document, so a view or a state changed by one step is what the next one starts
// from.
double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// The optional preparation runs before the clock starts and so is never counted. The smallest time
// is kept because outside disturbance can only lengthen a run.
double best_of(int reps, const std::function<void()>& work, const std::function<void()>& before = {}) {
  double best = 1e300;
  for (int i = 0; i < reps; ++i) {
    if (before) before();
    auto t0 = Clock::now();
    work();
    best = std::min(best, ms_since(t0));
  }
  return best;
}

// Both are set by main before the first call of run_shell, which builds its command from them.
std::string shell_cmd;
std::string file;

// Runs a script in the shell; its wall time in ms and what it printed.
std::pair<double, std::string> run_shell(const std::string& script) {
  const std::string script_path = file + ".bench.sql";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // script before the shell reads it.
  std::ofstream(script_path) << script;
  std::string cmd = fmt::format("{} -batch '{}' < '{}'", shell_cmd, file, script_path);
  auto t0 = Clock::now();
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[4096];
  while (p && fgets(buf, sizeof buf, p)) out += buf;
  if (p) pclose(p);
  // Read after pclose, so the time covers the shell's start, the opening of the file and its exit.
  double ms = ms_since(t0);
  std::remove(script_path.c_str());
  return {ms, out};
}

// The best "Run Time: real" of a statement run `reps` times with the shell's timer.
double shell_best(const std::string& sql, int reps = 3) {
  std::string script = ".timer on\n";
  for (int i = 0; i < reps; ++i) script += sql + ";\n";
  auto [_, out] = run_shell(script);
  double best = 1e300;
  std::size_t pos = 0;
  while ((pos = out.find("Run Time: real ", pos)) != std::string::npos) {
    // 15 is the length of the text just found, so atof starts on the number and stops at the next
    // space: "real 0.042 user" gives 42 ms. Without any timer line the result stays 1e300.
    pos += 15;
    best = std::min(best, std::atof(out.c_str() + pos) * 1000.0);
  }
  return best;
}

// For statements too quick for the timer: the shell's time for `k` runs minus its time for none.
double shell_per_run(const std::string& sql, int k = 300) {
  std::string many;
  for (int i = 0; i < k; ++i) many += sql + ";\n";
  double empty = 1e300, full = 1e300;
  for (int i = 0; i < 3; ++i) {
    empty = std::min(empty, run_shell(".output /dev/null\nSELECT 1;\n").first);
    full = std::min(full, run_shell(".output /dev/null\n" + many).first);
  }
  // The run without the statement holds the cost of starting the shell and opening the file: 650
  // ms for 300 runs against 50 ms for none gives 2 ms each. Noise can make the difference
  // negative, hence the floor at 0, which row() prints as a dash.
  return std::max(0.0, full - empty) / k;
}

// A shell time of 0: no plain-SQL counterpart.
void row(const std::string& what, double ours, double shell) {
  if (shell <= 0) {
    std::printf("| %-44s | %10.2f | %10s | %6s |\n", what.c_str(), ours, "-", "-");
    return;
  }
  // The ratio is our time over the shell's, so below 1 is faster: 12 ms against 48 ms prints 0.25.
  std::printf("| %-44s | %10.2f | %10.2f | %6.2f |\n", what.c_str(), ours, shell, ours / shell);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <file> [<sqlite3>]\n", argv[0]);
    return 2;
  }
  file = argv[1];
  shell_cmd = argc > 2 ? argv[2] : "sqlite3";
  auto opened = store::open_campaign_db(file);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().message.c_str());
    return 1;
  }
  auto& doc = *opened;
  auto columns = store::list_columns(doc.conn).value();
  auto n = doc.conn.query_int64("SELECT COUNT(*) FROM recipients").value().value_or(0);

  std::string haystack = "r.email";
  // char(1) between cells keeps a match from running across two of them, as "Mar" followed by
  // "tin" would. COALESCE is needed because joining a NULL makes the whole text NULL, and the row
  // would never match.
  for (const auto& c : columns) haystack += fmt::format(" || char(1) || COALESCE(r.{}, '')", store::quoted_column(c.id));

  std::printf("\n%lld recipients x %zu columns (%s)\n\n", static_cast<long long>(n), columns.size(), file.c_str());
  std::printf("| %-44s | %10s | %10s | %6s |\n", "operation", "ours ms", "sqlite3 ms", "ratio");
  std::printf("|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(12, '-').c_str(),
              std::string(12, '-').c_str(), std::string(8, '-').c_str());

  {
    store::ViewSpec v;
    v.search = "Martin";
    std::size_t len = 0;
    double ours = best_of(3, [&] { len = store::set_view(doc, v).value(); });
    double shell = shell_best(
        fmt::format("SELECT count(*) FROM recipients r WHERE instr(lower({}), 'martin') > 0", haystack));
    row(fmt::format("set_view quick search ({} rows)", len), ours, shell);
  }
  {
    store::ViewSpec v;
    v.sortBy = "state";
    double ours = best_of(3, [&] { (void)store::set_view(doc, v).value(); });
    // The huge LIMIT keeps SQLite from dropping the subquery's ORDER BY as useless, so the sort is
    // really done; max(id) then reads every row but prints a single line.
    double shell = shell_best(fmt::format(
        "SELECT max(id) FROM (SELECT r.id AS id FROM recipients r JOIN ({}) s ON s.id = r.id ORDER BY s.state, r.id "
        "LIMIT 1000000000)",
        store::STATE_QUERY));
    row("set_view sort by state", ours, shell);
  }
  {
    store::ViewSpec v;
    v.sortBy = "sent";
    v.sortAsc = false;
    double ours = best_of(3, [&] { (void)store::set_view(doc, v).value(); });
    // IS NULL gives 0 or 1 and sorts first, so recipients without a sent date come last even
    // though the dates are descending.
    double shell = shell_best(fmt::format(
        "SELECT max(id) FROM (SELECT r.id AS id FROM recipients r ORDER BY {0} IS NULL, {0} DESC, r.id LIMIT "
        "1000000000)",
        store::SENT_AT_EXPRESSION));
    row("set_view sort by sent date", ours, shell);
  }
  // A block reason changed before each run: the kept states must be computed again.
  int flips = 0;
  // Calls alternate between NULL and "bounced", starting with NULL. The three measurements that
  // use it make nine calls, so the recipient with id 1 ends with NULL.
  const auto change_a_state = [&] {
    (void)doc.conn.run("UPDATE recipients SET block_reason = ?1 WHERE id = 1",
                       (flips++ % 2) ? std::optional<std::string>("bounced") : std::nullopt);
  };
  {
    store::ViewSpec v;
    v.sortBy = "state";
    double ours = best_of(3, [&] { (void)store::set_view(doc, v).value(); }, change_a_state);
    row("set_view sort by state, states changed", ours, 0);
  }
  {
    store::ViewSpec v;
    v.state = "duplicate";
    double ours = best_of(3, [&] { (void)store::set_view(doc, v).value(); }, change_a_state);
    double shell = shell_best(fmt::format("SELECT count(*) FROM ({}) WHERE state = 'duplicate'", store::STATE_QUERY));
    row("set_view state filter, states changed", ours, shell);
  }
  {
    double ours = best_of(3, [&] { (void)store::doc_state_counts(doc).value(); }, change_a_state);
    row("document state counts, states changed", ours, 0);
    // The same call without the change before each run, to set beside the figure above.
    ours = best_of(3, [&] { (void)store::doc_state_counts(doc).value(); });
    row("document state counts, nothing changed", ours, 0);
  }
  {
    // This count is given only the connection, not the document, unlike doc_state_counts above.
    double ours = best_of(3, [&] { (void)store::count_recipients_by_state(doc.conn).value(); });
    double shell = shell_best(fmt::format("SELECT state, COUNT(*) FROM ({}) GROUP BY state", store::STATE_QUERY));
    row("state counts", ours, shell);
  }
  {
    store::ViewSpec v;
    v.sortBy = "email";
    (void)store::set_view(doc, v).value();
    // Takes the last 100 ids of the view just sorted, or all of them when there are fewer: with 40
    // rows the range starts at the first.
    std::vector<std::int64_t> page(doc.view_ids.end() - std::min<std::ptrdiff_t>(100, doc.view_ids.size()),
                                   doc.view_ids.end());
    double ours = best_of(50, [&] { (void)store::read_recipient_rows(doc.conn, page).value(); });
    std::string ids, cells;
    for (auto id : page) ids += fmt::format("{}{}", ids.empty() ? "" : ",", id);
    // Each cell brings its own leading comma, so the list can follow r.sent_marked_at directly in
    // the statement below.
    for (const auto& c : columns) cells += fmt::format(", COALESCE(r.{}, '')", store::quoted_column(c.id));
    // Too short for the shell's timer to resolve, so this one is measured over many repetitions.
    double shell = shell_per_run(fmt::format(
        "SELECT r.id, r.email, {}, r.highlight, r.tracking_consent, {}, r.sent_marked_at{} FROM recipients r WHERE r.id "
        "IN ({})",
        store::ROW_STATE_CASE, store::SENT_AT_EXPRESSION, cells, ids));
    row("read 100 rows at the end of the view", ours, shell);
  }
  return 0;
}
