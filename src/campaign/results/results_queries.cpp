/*
 * Answers the results screens from the sending history: counts per segment, a page of recipients,
 * a page of events and the clicks per link. Recipient figures rest on act_sql, which yields one
 * row per token, and on segment_sql, which turns a segment name into a condition on those rows.
 * Event and link queries read the events table directly and merge the tokens that share an
 * address. Parameter ?1 is the sending throughout, NULL for all of them, and ?2 is the folded
 * search text where there is one. Callers' texts are bound or matched against fixed names, not
 * pasted into the SQL.
 */
#include "campaign/results/results_queries.hpp"

#include <fmt/format.h>

#include "base/try.hpp"
#include "campaign/results/results_sql.hpp"
#include "campaign/results/tracking_sync.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/recipients/search_conditions.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::results {
namespace {

using store::CampaignDoc;


// A click without a link type counts as type 1, while types 0 and 2 are left out. act_sql inserts
// this twice, for the number of clicks and for the last click, so both follow the same rule.
constexpr std::string_view click_condition = "type = 'click' AND COALESCE(link_type, 1) NOT IN (0, 2)";

// The order is a contract: counts_and_matching reads the sums by position into SegmentCounts. Each
// name must be known to segment_sql, whose answer is dereferenced there unchecked.
constexpr std::string_view counted_segments[] = {"all",          "delivered",  "opened",  "clicked",
                                                 "unopened",     "unsubscribed", "complained", "bounced"};

// A limit below 1 means the default page of 200 and a large one is cut: 0 gives 200, 999 stays
// 999, 5000 gives 1000.
std::int64_t clamp_limit(std::int64_t limit) { return limit < 1 ? 200 : limit < 1000 ? limit : 1000; }
std::int64_t clamp_offset(std::int64_t offset) { return offset < 1 ? 0 : offset; }


}  // namespace

const std::string& act_sql() {
  // "sent" keeps one row per token accepted by a real or legacy sending that is neither cancelled
  // nor in error and whose date has passed, so a sending scheduled for tomorrow does not count
  // yet. "ev" sums the events per token, with opens and clicks as numbers and the other kinds as 0
  // or 1. "act" starts from "sent": a token without events gets zeros, and events of a token
  // outside "sent" are dropped. The text ends after the last table, so the caller adds the SELECT
  // or INSERT and binds ?1.
  static const std::string text = fmt::format(
      "WITH sent AS ( SELECT sr.token, MAX(sr.email) AS email, MIN(COALESCE(s.scheduled_for, s.requested_at)) AS "
      "sent_at FROM sending_recipients sr JOIN sendings s ON s.id = sr.sending_id WHERE sr.result = 'ok' AND s.kind IN "
      "('real', 'legacy') AND s.status NOT IN ('cancelled', 'error') AND (?1 IS NULL OR s.id = ?1) AND "
      "julianday(COALESCE(s.scheduled_for, s.requested_at)) <= julianday('now') GROUP BY sr.token), ev AS ( SELECT "
      "token, SUM(type = 'open') AS opens, MAX(CASE WHEN type = 'open' THEN at END) AS last_open, SUM({0}) AS clicks, "
      "MAX(CASE WHEN {0} THEN at END) AS last_click, MAX(type = 'unsub') AS unsub, MAX(type = 'complaint') AS "
      "complaint, MAX(type = 'hardbounce') AS hard, MAX(type = 'softbounce') AS soft FROM events WHERE (?1 IS NULL OR "
      "sending_id = ?1) GROUP BY token), act AS ( SELECT sent.token, sent.email, sent.sent_at, COALESCE(ev.opens, 0) "
      "AS opens, ev.last_open, COALESCE(ev.clicks, 0) AS clicks, ev.last_click, COALESCE(ev.unsub, 0) AS unsub, "
      "COALESCE(ev.complaint, 0) AS complaint, COALESCE(ev.hard, 0) AS hard, COALESCE(ev.soft, 0) AS soft FROM sent "
      "LEFT JOIN ev ON ev.token = sent.token) ",
      click_condition);
  return text;
}

// Groups overlap, so their counts do not add up to "all". A click proves an opening: with opens 0
// and clicks 1, a row is in "opened" and "clicked" but not in "unopened", and "opened_not_clicked"
// needs a recorded open. Conditions holding AND or OR carry their own parentheses so that callers
// can join them to others.
std::optional<std::string> segment_sql(std::string_view name) {
  if (name == "all") return "1";
  if (name == "delivered") return "(act.hard = 0 AND act.soft = 0)";
  if (name == "opened") return "(act.opens > 0 OR act.clicks > 0)";
  if (name == "clicked") return "act.clicks > 0";
  if (name == "unopened") return "(act.hard = 0 AND act.soft = 0 AND act.opens = 0 AND act.clicks = 0)";
  if (name == "unsubscribed") return "act.unsub > 0";
  if (name == "complained") return "act.complaint > 0";
  if (name == "bounced") return "(act.hard > 0 OR act.soft > 0)";
  if (name == "opened_not_clicked") return "(act.opens > 0 AND act.clicks = 0)";
  return std::nullopt;
}

// Made for insertion into a query that names recipients r and numbers its own parameters, hence
// the sending written in place of ?1. For sending 7, "(?1 IS NULL OR s.id = ?1)" becomes "(7 IS
// NULL OR s.id = 7)". The plain text search is enough because act_sql has no parameter such as
// ?10.
std::optional<std::string> segment_predicate_sql(std::string_view name, std::optional<std::int64_t> sending) {
  auto cond = segment_sql(name);
  if (!cond) return std::nullopt;
  std::string act = act_sql();
  const std::string value = sending ? std::to_string(*sending) : "NULL";
  for (std::size_t at = act.find("?1"); at != std::string::npos; at = act.find("?1", at + value.size()))
    act.replace(at, 2, value);
  return fmt::format("r.token IN ({} SELECT act.token FROM act WHERE {})", act, *cond);
}

namespace {

// The recipients a sending kept as unconfirmed (the service never said it received them) that are
// still marked sent and accepted by no sending: apart from the segments, which count only those
// the service accepted.
Result<std::int64_t> unconfirmed_count(CampaignDoc& doc, std::optional<std::int64_t> sending) {
  // The setting is JSON that maps a sending id to its list of tokens; the keys are text, hence the
  // cast of ?1. DISTINCT counts a token listed under two sendings once. The NOT EXISTS looks at
  // all sendings, even when one is chosen, so acceptance by another sending also removes the
  // token.
  auto st = TRY(db(doc.conn.prepare(
      "SELECT COUNT(*) FROM (SELECT DISTINCT t.value AS token FROM settings s, json_each(s.value) AS b, "
      "json_each(b.value) AS t WHERE s.key = 'unconfirmed' AND json_valid(s.value) AND (?1 IS NULL OR b.key = "
      "CAST(?1 AS TEXT))) AS u JOIN recipients r ON r.token = u.token WHERE r.sent_marked_at IS NOT NULL AND NOT EXISTS "
      "(SELECT 1 FROM sending_recipients sr JOIN sendings s2 ON s2.id = sr.sending_id WHERE sr.token = u.token AND "
      "sr.result = 'ok' AND s2.kind IN ('real', 'legacy') AND s2.status <> 'cancelled')")));
  bind_sending(st, sending);
  if (!TRY(db(st.step()))) return 0;
  return st.int64(0);
}

// The eight counts, and with `matching` the number of rows it selects as well: one pass over
// `act` gives both, since the counts ignore the page's segment and search.
Result<SegmentCounts> counts_and_matching(CampaignDoc& doc, std::optional<std::int64_t> sending,
                                          const std::string* matching, const std::string& needle,
                                          std::int64_t* matched) {
  std::string sql = act_sql() + " SELECT ";
  for (std::size_t i = 0; i < std::size(counted_segments); ++i)
    sql += fmt::format("{}COALESCE(SUM({}), 0)", i ? ", " : "", *segment_sql(counted_segments[i]));
  // Added after the eight counts, so it is read back at index 8. It is the only part that uses ?2,
  // which is why the needle is bound only when it is present, and `matched` must then point to a
  // number.
  if (matching) sql += ", COALESCE(SUM(" + *matching + "), 0)";
  sql += " FROM act";
  auto st = TRY(db(doc.conn.prepare(sql)));
  bind_sending(st, sending);
  if (matching) st.bind(2, needle);
  std::int64_t n[std::size(counted_segments)] = {};
  if (TRY(db(st.step()))) {
    for (std::size_t i = 0; i < std::size(n); ++i) n[i] = st.int64(int(i));
    if (matching) *matched = st.int64(int(std::size(n)));
  }
  // Asked separately because these recipients were accepted by no sending and so have no row in
  // act.
  auto unconfirmed = TRY(unconfirmed_count(doc, sending));
  return SegmentCounts{.all = n[0],
                       .delivered = n[1],
                       .opened = n[2],
                       .clicked = n[3],
                       .unopened = n[4],
                       .unsubscribed = n[5],
                       .complained = n[6],
                       .bounced = n[7],
                       .unconfirmed = unconfirmed};
}

}  // namespace

Result<SegmentCounts> segment_counts(CampaignDoc& doc, std::optional<std::int64_t> sending) {
  return counts_and_matching(doc, sending, nullptr, {}, nullptr);
}

Result<ResultsPage> query_results_page(CampaignDoc& doc, const records::ResultsQuery& q) {
  const std::string segment = q.segment.empty() ? "all" : q.segment;
  auto cond = segment_sql(segment);
  if (!cond) return std::unexpected(cmd_error("Segment inconnu."));
  auto columns = TRY(store::list_columns(doc.conn));
  std::string extra;
  // Columns 5 and 9 add r.c5 and r.c9 after the twelve fixed columns, read back at 12 and 13. The
  // page keeps recipients deleted since the sending through a LEFT JOIN; their values come out as
  // empty texts.
  for (const auto& c : columns) extra += fmt::format(", COALESCE(r.c{}, '')", c.id);
  const std::string needle = store::fold_search_text(q.search);
  // Addresses in the order a reader expects: "Bob@" between "alice@" and "carl@", not before them.
  const std::string by_address = "cor_fold(act.email), act.email";
  // An unknown sort falls back to the address, which also settles ties in the other orders.
  std::string order = by_address;
  // With two arguments MAX compares within the row and gives NULL if either is NULL, so missing
  // dates become empty texts first.
  if (q.sort == "activity") order = "MAX(COALESCE(act.last_click, ''), COALESCE(act.last_open, '')) DESC, " + by_address;
  else if (q.sort == "clicks") order = "act.clicks DESC, " + by_address;
  else if (q.sort == "opens") order = "act.opens DESC, " + by_address;
  // Using instr keeps % and _ in a search literal, which LIKE would treat as wildcards.
  const std::string where = *cond + " AND (?2 = '' OR instr(cor_fold(act.email), ?2) > 0)";

  const std::string matching = "(" + where + ")";
  std::int64_t total = 0;
  auto segments = TRY(counts_and_matching(doc, q.sending, &matching, needle, &total));
  auto st = TRY(db(doc.conn.prepare(
      act_sql() +
      " SELECT act.token, r.id, act.email, act.sent_at, act.opens, act.last_open, act.clicks, act.last_click, "
      "act.unsub, act.complaint, act.hard, act.soft" +
      extra + " FROM act LEFT JOIN recipients r ON r.token = act.token WHERE " + where + " ORDER BY " + order +
      " LIMIT ?3 OFFSET ?4")));
  bind_sending(st, q.sending);
  st.bind(2, needle).bind(3, clamp_limit(q.limit)).bind(4, clamp_offset(q.offset));
  std::vector<ResultRow> rows;
  while (TRY(db(st.step()))) {
    std::optional<std::string> bounce;
    // A row with both kinds of bounce is shown as hard.
    if (st.int64(10) >= 1) bounce = "hard";
    else if (st.int64(11) >= 1) bounce = "soft";
    std::vector<std::string> values;
    for (std::size_t i = 0; i < columns.size(); ++i) values.push_back(st.text(12 + int(i)));
    rows.push_back(ResultRow{.token = st.text(0),
                             .recipientId = st.opt_int64(1),
                             .email = st.text(2),
                             .sentAt = st.opt_text(3),
                             .opens = st.int64(4),
                             .lastOpen = st.opt_text(5),
                             .clicks = st.int64(6),
                             .lastClick = st.opt_text(7),
                             .unsubscribed = st.int64(8) >= 1,
                             .complained = st.int64(9) >= 1,
                             .bounce = std::move(bounce),
                             .values = std::move(values)});
  }
  return ResultsPage{.segments = segments, .total = total, .rows = std::move(rows)};
}

Result<EventsPage> query_events(CampaignDoc& doc, const records::EventsQuery& q) {
  std::vector<std::string> conditions = {"(?1 IS NULL OR e.sending_id = ?1)",
                                         "(?2 = '' OR instr(cor_fold(sr.email), ?2) > 0)"};
  std::vector<std::string> texts;  // ?3 onwards
  // Known types in their normalized form; unknown ones are dropped as long as one known type
  // remains.
  std::vector<std::string> kinds;
  for (const auto& t : q.types)
    if (auto k = normalize_event_type(t)) kinds.push_back(std::move(*k));
  if (!kinds.empty()) {
    std::string list;
    for (auto& k : kinds) {
      texts.push_back(std::move(k));
      // Text parameters follow ?1 and ?2, so the number is the size after the push plus 2. Two
      // types and a link take ?3, ?4 and ?5, which leaves ?6 for the limit and ?7 for the offset.
      list += fmt::format("{}?{}", list.empty() ? "" : ", ", texts.size() + 2);
    }
    conditions.push_back("e.type IN (" + list + ")");
  } else if (!q.types.empty()) {
    // Types were asked and none is known: nothing matches, rather than every type.
    conditions.push_back("0");
  }
  if (q.url) {
    texts.push_back(*q.url);
    conditions.push_back(fmt::format("e.url = ?{}", texts.size() + 2));
  }
  std::string where;
  for (const auto& c : conditions) where += (where.empty() ? "" : " AND ") + c;
  // One event stored for several tokens of the same address becomes one row: the grouping ignores
  // case and outer spaces in the address, and MIN and MAX pick a single value for the other
  // columns.
  const std::string from =
      "FROM (SELECT e.at, e.type, MIN(sr.email) AS email, e.url, MAX(e.link_type) AS link_type, MAX(e.tool) AS tool, "
      "MAX(e.os) AS os, MAX(e.country) AS country, MAX(e.reason) AS reason, e.sending_id FROM events e JOIN "
      "sending_recipients sr ON sr.sending_id = e.sending_id AND sr.token = e.token WHERE " +
      where + " GROUP BY e.sending_id, e.type, e.at, e.url, lower(trim(sr.email))) d";
  const std::string needle = store::fold_search_text(q.email);
  // The count and the page share the same FROM text, so they must receive the same values for the
  // total to match the rows.
  auto bind_common = [&](store::sqlite::Statement& st) {
    bind_sending(st, q.sending);
    st.bind(2, needle);
    for (std::size_t i = 0; i < texts.size(); ++i) st.bind(int(i) + 3, texts[i]);
  };
  std::int64_t total = 0;
  {
    auto st = TRY(db(doc.conn.prepare("SELECT COUNT(*) " + from)));
    bind_common(st);
    if (TRY(db(st.step()))) total = st.int64(0);
  }
  const int n = int(texts.size()) + 3;
  auto st = TRY(db(doc.conn.prepare(fmt::format(
      "SELECT at, type, email, url, link_type, tool, os, country, reason, sending_id {} ORDER BY at DESC, email LIMIT "
      "?{} OFFSET ?{}",
      from, n, n + 1))));
  bind_common(st);
  st.bind(n, clamp_limit(q.limit)).bind(n + 1, clamp_offset(q.offset));
  std::vector<EventRow> rows;
  while (TRY(db(st.step()))) {
    rows.push_back(EventRow{.at = st.text(0),
                            .kind = st.text(1),
                            .email = st.text(2),
                            .url = st.text(3),
                            .linkType = st.opt_int64(4),
                            .tool = st.opt_text(5),
                            .os = st.opt_text(6),
                            .country = st.opt_text(7),
                            .reason = st.opt_text(8),
                            .sendingId = st.int64(9)});
  }
  return EventsPage{.total = total, .rows = std::move(rows)};
}

// Unlike the segment counts, this keeps clicks of all link types, with one row per link and type.
// If one address has a click stored under two tokens and another clicked at two dates, the link
// shows 3 clicks and 2 clickers.
Result<std::vector<LinkStat>> link_stats(CampaignDoc& doc, std::optional<std::int64_t> sending) {
  // A click stored for several tokens of one address counts once: per link and address, the
  // distinct (sending, date) pairs are its clicks, and each address one clicker. Grouping by
  // address first keeps the sorted rows narrow, which is what a DISTINCT over whole rows is not.
  auto st = TRY(db(doc.conn.prepare(
      "SELECT url, link_type, SUM(n), COUNT(*) FROM (SELECT e.url, e.link_type, lower(trim(sr.email)) AS email, "
      "COUNT(DISTINCT e.sending_id || ' ' || e.at) AS n FROM events e JOIN sending_recipients sr ON sr.sending_id = "
      "e.sending_id AND sr.token = e.token WHERE e.type = 'click' AND (?1 IS NULL OR e.sending_id = ?1) GROUP BY e.url, "
      "e.link_type, lower(trim(sr.email))) GROUP BY url, link_type ORDER BY SUM(n) DESC, url")));
  bind_sending(st, sending);
  std::vector<LinkStat> out;
  while (TRY(db(st.step()))) out.push_back(LinkStat{st.text(0), st.opt_int64(1), st.int64(2), st.int64(3)});
  return out;
}

}  // namespace ruvarivedo::results
