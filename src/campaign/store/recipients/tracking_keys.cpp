#include "campaign/store/recipients/tracking_keys.hpp"

#include <algorithm>
#include <functional>
#include <string>

#include "base/try.hpp"
#include "campaign/store/file/db_result.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/recipients/recipient_states.hpp"

namespace ruvarivedo::store {
namespace {

// The rows' tokens, the events and the results, each in token order (the tokens' own index, that
// of the events and that of the results), merged in one pass. The events and results of a sending
// as the results' rows `act` count them: a click on a link of type 0 or 2 is no click, a result
// counts when it is ok, of a real or legacy sending neither cancelled nor in error, that is due.
constexpr std::string_view rows_sql = "SELECT token, id FROM recipients ORDER BY token";
constexpr std::string_view events_sql =
    "SELECT token, MAX(type = 'open'), MAX(type = 'click' AND COALESCE(link_type, 1) NOT IN (0, 2)), "
    "MAX(type = 'unsub'), MAX(type = 'complaint'), MAX(type = 'hardbounce'), MAX(type = 'softbounce') FROM events "
    "WHERE ?1 IS NULL OR sending_id = ?1 GROUP BY token ORDER BY token";
constexpr std::string_view reached_sql =
    "SELECT DISTINCT sr.token FROM sending_recipients sr JOIN sendings s ON s.id = sr.sending_id WHERE sr.result = "
    "'ok' AND s.kind IN ('real', 'legacy') AND s.status NOT IN ('cancelled', 'error') AND (?1 IS NULL OR s.id = ?1) "
    "AND julianday(COALESCE(s.scheduled_for, s.requested_at)) <= julianday('now') ORDER BY sr.token";
// Read before the results: a sending that becomes due in between is then in them, and its date
// already past when the bytes are next asked for, which reads them again.
constexpr std::string_view due_next_sql =
    "SELECT MIN(julianday(COALESCE(scheduled_for, requested_at))) FROM sendings WHERE kind IN ('real', 'legacy') AND "
    "status NOT IN ('cancelled', 'error') AND (?1 IS NULL OR id = ?1) AND julianday(COALESCE(scheduled_for, "
    "requested_at)) > julianday('now')";

void bind_sending(sqlite::Statement& st, std::optional<std::int64_t> sending) {
  if (sending) st.bind(1, *sending);
}

// A statement stepped along the rows' tokens: the token it stands on, kept past the next step.
struct Cursor {
  sqlite::Statement st;
  bool more = false;
  std::string token;
  Result<void> next() {
    more = TRY(db(st.step()));
    if (more) token.assign(st.text_view(0));
    return {};
  }
  // Steps up to `token`; whether it stands on it.
  Result<bool> reach(std::string_view to) {
    while (more && std::string_view(token) < to) TRY(next());
    return more && token == to;
  }
};

Result<Cursor> cursor(sqlite::Connection& conn, std::string_view sql, std::optional<std::int64_t> sending) {
  Cursor c{TRY(db(conn.prepare(sql)))};
  bind_sending(c.st, sending);
  TRY(c.next());
  return c;
}

Result<TrackingCache::Scope> read_scope(sqlite::Connection& conn, std::optional<std::int64_t> sending) {
  TrackingCache::Scope scope;
  {
    auto st = TRY(db(conn.prepare(due_next_sql)));
    bind_sending(st, sending);
    if (TRY(db(st.step())) && !st.is_null(0)) scope.due_next = st.real(0);
  }
  auto events = TRY(cursor(conn, events_sql, sending));
  auto reached = TRY(cursor(conn, reached_sql, sending));
  auto rows = TRY(db(conn.prepare(rows_sql)));
  std::vector<std::pair<std::int64_t, std::uint8_t>> found;
  while (TRY(db(rows.step()))) {
    if (!events.more && !reached.more) break;
    const std::string_view token = rows.text_view(0);
    std::uint8_t bits = 0;
    if (TRY(events.reach(token)))
      for (int k = 0; k < 6; ++k)
        if (events.st.int64(k + 1) != 0) bits |= static_cast<std::uint8_t>(1u << k);
    if (TRY(reached.reach(token))) bits |= tracked::reached;
    if (bits) found.emplace_back(rows.int64(1), bits);
  }
  std::sort(found.begin(), found.end());
  scope.keys.ids.reserve(found.size());
  scope.keys.bits.reserve(found.size());
  for (const auto& [id, bits] : found) {
    scope.keys.ids.push_back(id);
    scope.keys.bits.push_back(bits);
  }
  return scope;
}

}  // namespace

std::vector<std::uint8_t> TrackingKeys::of_rows(const std::vector<std::int64_t>& rows) const {
  std::vector<std::uint8_t> out(rows.size(), 0);
  std::size_t p = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    p = static_cast<std::size_t>(std::lower_bound(rows.begin() + static_cast<std::ptrdiff_t>(p), rows.end(), ids[i]) -
                                 rows.begin());
    if (p == rows.size()) break;
    if (rows[p] == ids[i]) out[p] = bits[i];
  }
  return out;
}

Result<const TrackingKeys*> tracking_keys(CampaignDoc& doc, std::optional<std::int64_t> sending) {
  StateCache* states = doc.state_cache.get();
  // Inside a transaction the bytes could be read from changes it then rolls back.
  if (!states || !states->watched || doc.conn.in_transaction()) return nullptr;
  const std::int64_t version = TRY(db(doc.conn.query_int64("PRAGMA data_version"))).value_or(0);
  if (!states->tracking) states->tracking = std::make_shared<TrackingCache>();
  TrackingCache& cache = *states->tracking;
  if (cache.generation != states->generation || cache.events_changes != states->events_changes ||
      cache.data_version != version) {
    cache.scopes.clear();
    cache.generation = states->generation;
    cache.events_changes = states->events_changes;
    cache.data_version = version;
  }
  const std::int64_t key = sending.value_or(-1);
  if (auto held = cache.scopes.find(key); held != cache.scopes.end()) {
    bool due = false;
    if (held->second.due_next) {
      auto st = TRY(db(doc.conn.prepare("SELECT julianday('now') >= ?1")));
      st.bind(1, *held->second.due_next);
      due = TRY(db(st.step())) && st.int64(0) != 0;
    }
    if (!due) return &held->second.keys;
    cache.scopes.erase(held);
  }
  auto scope = TRY(read_scope(doc.conn, sending));
  return &cache.scopes.insert_or_assign(key, std::move(scope)).first->second.keys;
}

std::optional<std::array<bool, 128>> segment_bytes(std::string_view segment) {
  using namespace tracked;
  const auto has = [](std::uint8_t b, std::uint8_t bit) { return (b & bit) != 0; };
  std::function<bool(std::uint8_t)> in;
  const auto bounced = [&](std::uint8_t b) { return has(b, hard_bounce) || has(b, soft_bounce); };
  const auto seen = [&](std::uint8_t b) { return has(b, opened) || has(b, clicked); };
  if (segment == "all") in = [](std::uint8_t) { return true; };
  else if (segment == "delivered") in = [&](std::uint8_t b) { return !bounced(b); };
  else if (segment == "opened") in = seen;
  else if (segment == "clicked") in = [&](std::uint8_t b) { return has(b, clicked); };
  else if (segment == "unopened") in = [&](std::uint8_t b) { return !bounced(b) && !seen(b); };
  else if (segment == "unsubscribed") in = [&](std::uint8_t b) { return has(b, unsubscribed); };
  else if (segment == "complained") in = [&](std::uint8_t b) { return has(b, complained); };
  else if (segment == "bounced") in = bounced;
  else if (segment == "opened_not_clicked") in = [&](std::uint8_t b) { return has(b, opened) && !has(b, clicked); };
  else return std::nullopt;
  std::array<bool, 128> out{};
  // Only the rows a counted result reached are in the results at all.
  for (std::size_t b = 0; b < out.size(); ++b)
    out[b] = has(static_cast<std::uint8_t>(b), reached) && in(static_cast<std::uint8_t>(b));
  return out;
}

}  // namespace ruvarivedo::store
