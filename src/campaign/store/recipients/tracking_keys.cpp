#include "campaign/store/recipients/tracking_keys.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "base/try.hpp"
#include "platform/background_thread.hpp"
#include "campaign/store/file/db_result.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/recipients/huge_pages.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "campaign/store/recipients/search_copy.hpp"
#include "platform/usable_cpus.hpp"

namespace ruvarivedo::store {
namespace {

// The rows' tokens in their own index's order, merged in one pass with each sending's events and
// ok results in the order of their primary keys (the sending, then the token). The events and
// results as the results' rows `act` count them: a click on a link of type 0 or 2 is no click; a
// result counts when it is ok, of a real or legacy sending neither cancelled nor in error, that is due.
constexpr std::string_view rows_sql = "SELECT token, id FROM recipients ORDER BY token";
const std::string& events_sql() {
  static const std::string sql = fmt::format(
      "SELECT token, CASE type WHEN 'open' THEN {} WHEN 'click' THEN CASE WHEN COALESCE(link_type, 1) NOT IN (0, 2) "
      "THEN {} ELSE 0 END WHEN 'unsub' THEN {} WHEN 'complaint' THEN {} WHEN 'hardbounce' THEN {} WHEN 'softbounce' "
      "THEN {} ELSE 0 END FROM events WHERE sending_id = ?1 ORDER BY token",
      tracked::opened, tracked::clicked, tracked::unsubscribed, tracked::complained, tracked::hard_bounce,
      tracked::soft_bounce);
  return sql;
}
constexpr std::string_view next_events_sending_sql = "SELECT min(sending_id) FROM events WHERE sending_id > ?1";
constexpr std::string_view results_sql =
    "SELECT token FROM sending_recipients WHERE sending_id = ?1 AND result = 'ok' ORDER BY token";
constexpr std::string_view counted_sendings_sql =
    "SELECT id FROM sendings WHERE kind IN ('real', 'legacy') AND status NOT IN ('cancelled', 'error') AND (?1 IS "
    "NULL OR id = ?1) AND julianday(COALESCE(scheduled_for, requested_at)) <= julianday('now') ORDER BY id";
// The sendings whose ok results make a row sent, due or not (the sent rule of the finder's criteria).
constexpr std::string_view sent_sendings_sql =
    "SELECT id FROM sendings WHERE kind IN ('real', 'legacy') AND status <> 'cancelled' ORDER BY id";
// Read before the results: a sending that becomes due in between is then in them, and its date
// already past when the bytes are next asked for, which reads them again.
constexpr std::string_view due_next_sql =
    "SELECT MIN(julianday(COALESCE(scheduled_for, requested_at))) FROM sendings WHERE kind IN ('real', 'legacy') AND "
    "status NOT IN ('cancelled', 'error') AND (?1 IS NULL OR id = ?1) AND julianday(COALESCE(scheduled_for, "
    "requested_at)) > julianday('now')";

void bind_sending(sqlite::Statement& st, std::optional<std::int64_t> sending) {
  if (sending) st.bind(1, *sending);
}

// One sending's events or ok results, token after token, each with its bits.
struct Stream {
  sqlite::Statement st;
  bool events = false;
  std::int64_t sending = 0;
  bool reaches = true;   // an ok result of a counted sending: the row is in the results
  bool sends = false;    // an ok result that makes the row sent
  std::size_t own = 0;  // 1 + the place of its sending's own scope among those read in the same pass; 0: none
  bool row = false;   // the statement stands on a row not yet taken
  bool more = false;  // `token` and `bits` are the next token's
  std::string token{};
  std::uint8_t bits = 0;
  Result<void> next() {
    more = row;
    if (!row) return {};
    token.assign(st.text_view(0));
    bits = 0;
    do {
      bits |= events ? static_cast<std::uint8_t>(st.int64(1)) : reaches ? tracked::reached : 0;
      row = TRY(db(st.step()));
    } while (row && st.text_view(0) == token);
    return {};
  }
};

Result<void> open_stream(sqlite::Connection& conn, std::deque<Stream>& streams, bool events, std::int64_t sending,
                         std::size_t own, bool reaches = true, bool sends = false) {
  auto& s = streams.emplace_back(Stream{TRY(db(conn.prepare(events ? std::string_view(events_sql()) : results_sql)))});
  s.events = events;
  s.sending = sending;
  s.reaches = reaches;
  s.sends = sends;
  s.own = own;
  s.st.bind(1, sending);
  s.row = TRY(db(s.st.step()));
  TRY(s.next());
  if (!s.more) streams.pop_back();
  return {};
}

struct FoundRow {
  std::int64_t id;
  std::uint8_t bits;
  std::int64_t sent_by = 0;
  bool operator<(const FoundRow& o) const { return id < o.id || (id == o.id && bits < o.bits); }
};

// Puts rows found in id order. A pass meets each row once, so the ids differ and lie within the
// list's span: a sort on 16 bits of the id at a time, in two passes, costs a fraction of a sort by
// comparison over a million of them.
void sort_by_id(std::vector<FoundRow>& found) {
  // Offsets from the lowest id, taken unsigned: ids may lie anywhere in 64 bits.
  std::uint64_t base = 0, span = std::numeric_limits<std::uint64_t>::max();
  if (found.size() >= 4096) {
    const auto [low, high] = std::ranges::minmax_element(found, {}, &FoundRow::id);
    base = static_cast<std::uint64_t>(low->id);
    span = static_cast<std::uint64_t>(high->id) - base;
  }
  if (span >> 32) {
    std::sort(found.begin(), found.end());
    return;
  }
  std::vector<FoundRow> other(found.size());
  std::vector<std::size_t> at(65537);
  for (const unsigned shift : {0u, 16u}) {
    if (shift && !(span >> shift)) break;
    const auto digit = [&](const FoundRow& f) { return ((static_cast<std::uint64_t>(f.id) - base) >> shift) & 0xffff; };
    std::fill(at.begin(), at.end(), 0);
    for (const auto& f : found) ++at[digit(f) + 1];
    for (std::size_t d = 1; d < at.size(); ++d) at[d] += at[d - 1];
    for (const auto& f : found) other[at[digit(f)]++] = f;
    found.swap(other);
  }
}

// Rows found with their bytes, in token order: made the scope's keys, by id.
void settle_keys(std::vector<FoundRow>& found, TrackingKeys& keys, bool with_sent) {
  sort_by_id(found);
  keys.ids.reserve(found.size());
  keys.bits.reserve(found.size());
  if (with_sent) keys.sent_by.reserve(found.size());
  for (const auto& f : found) {
    keys.ids.push_back(f.id);
    keys.bits.push_back(f.bits);
    if (with_sent) keys.sent_by.push_back(f.sent_by);
  }
}

// The rows a pass over all sendings also keeps the sendings' own bytes for, beside the bytes of
// all: at most this many times the list's rows, the sendings past it read when asked.
constexpr std::size_t own_scopes_budget = 4;

// The bytes of `sending` (all sendings when none); for all of them, in the same pass the bytes of
// each sending that counts as well (the results page picks one, the only one too), keyed by its id
// (-1 for all). `stop` ends it early, its bytes then left incomplete; once `behind` is set, the
// thread reading gives way to the user's calls, though not to the other readings: a first click on
// results or reactions waits for it as a first keystroke waits for the search copy.
Result<std::map<std::int64_t, TrackingScope>> read_scope(sqlite::Connection& conn, std::optional<std::int64_t> sending,
                                                         const std::atomic<bool>* stop = nullptr,
                                                         const std::atomic<bool>* behind = nullptr) {
  std::map<std::int64_t, TrackingScope> out;
  TrackingScope scope;
  {
    auto st = TRY(db(conn.prepare(due_next_sql)));
    bind_sending(st, sending);
    if (TRY(db(st.step())) && !st.is_null(0)) scope.due_next = st.real(0);
  }
  std::vector<std::int64_t> counted;
  {
    auto st = TRY(db(conn.prepare(counted_sendings_sql)));
    bind_sending(st, sending);
    while (TRY(db(st.step()))) counted.push_back(st.int64(0));
  }
  // Over all sendings, the sendings that make a row sent too: the counted ones and those the
  // results leave out (in error, not yet due), whose results then make the row sent alone.
  std::vector<std::int64_t> sending_ones;
  if (!sending) {
    auto st = TRY(db(conn.prepare(sent_sendings_sql)));
    while (TRY(db(st.step()))) sending_ones.push_back(st.int64(0));
  }
  const auto sends = [&](std::int64_t id) { return std::ranges::binary_search(sending_ones, id); };
  // The counted sendings whose own bytes this pass keeps, by place. One sending alone has its own
  // too: the events of the sendings that do not count are in the bytes of all.
  std::vector<std::int64_t> own;
  if (!sending && !counted.empty()) {
    const std::int64_t rows = TRY(db(conn.query_int64("SELECT count(*) FROM recipients"))).value_or(0);
    const std::int64_t budget = rows * static_cast<std::int64_t>(own_scopes_budget);
    std::int64_t taken = 0;
    auto st = TRY(db(conn.prepare("SELECT count(*) FROM sending_recipients WHERE sending_id = ?1 AND result = 'ok'")));
    for (const auto id : counted) {
      st.reset();
      st.bind(1, id);
      taken += TRY(db(st.step())) ? st.int64(0) : 0;
      if (taken > budget) break;
      own.push_back(id);
    }
  }
  const auto own_place = [&](std::int64_t id) -> std::size_t {
    const auto at = std::find(own.begin(), own.end(), id);
    return at == own.end() ? 0 : static_cast<std::size_t>(at - own.begin()) + 1;
  };
  std::deque<Stream> streams;
  if (sending) {
    TRY(open_stream(conn, streams, true, *sending, 0));
  } else {
    // Every sending the events name, found by the primary key, be it still recorded or not.
    auto st = TRY(db(conn.prepare(next_events_sending_sql)));
    for (std::int64_t after = std::numeric_limits<std::int64_t>::min();;) {
      st.reset();
      st.bind(1, after);
      if (!TRY(db(st.step())) || st.is_null(0)) break;
      after = st.int64(0);
      TRY(open_stream(conn, streams, true, after, own_place(after)));
    }
  }
  for (const auto id : counted) TRY(open_stream(conn, streams, false, id, own_place(id), true, sends(id)));
  for (const auto id : sending_ones)
    if (!std::ranges::binary_search(counted, id)) TRY(open_stream(conn, streams, false, id, 0, false, true));
  // The streams by their next token, the smallest first.
  const auto later = [&](Stream* x, Stream* y) { return x->token > y->token; };
  std::vector<Stream*> heap;
  for (auto& s : streams) heap.push_back(&s);
  std::make_heap(heap.begin(), heap.end(), later);
  const auto advance = [&]() -> Result<void> {
    std::pop_heap(heap.begin(), heap.end(), later);
    TRY(heap.back()->next());
    if (heap.back()->more) std::push_heap(heap.begin(), heap.end(), later);
    else heap.pop_back();
    return {};
  };
  auto rows = TRY(db(conn.prepare(rows_sql)));
  using Found = std::vector<FoundRow>;
  Found found;
  std::vector<Found> found_own(own.size());
  std::vector<std::uint8_t> own_bits(own.size() + 1, 0);
  std::vector<std::size_t> owned;
  bool lowered = false;
  for (std::size_t k = 0; !heap.empty() && TRY(db(rows.step())); ++k) {
    if ((k & 4095) == 0 && stop && stop->load(std::memory_order_relaxed)) return out;
    if ((k & 4095) == 0 && !lowered && behind && behind->load(std::memory_order_relaxed)) {
      platform::yield_to_foreground_first();
      lowered = true;
    }
    const std::string_view token = rows.text_view(0);
    while (!heap.empty() && std::string_view(heap.front()->token) < token) TRY(advance());
    std::uint8_t bits = 0;
    std::int64_t sent_by = 0;
    while (!heap.empty() && heap.front()->token == token) {
      const Stream& s = *heap.front();
      bits |= s.bits;
      if (s.sends) sent_by = std::max(sent_by, s.sending);
      if (s.own) {
        // Once a row, however many of its streams it has (an event that counts for nothing has none).
        if (!own_bits[s.own] && s.bits) owned.push_back(s.own);
        own_bits[s.own] |= s.bits;
      }
      TRY(advance());
    }
    if (!bits && !sent_by) continue;
    const std::int64_t id = rows.int64(1);
    found.push_back(FoundRow{id, bits, sent_by});
    for (const auto o : owned) {
      found_own[o - 1].push_back(FoundRow{id, own_bits[o]});
      own_bits[o] = 0;
    }
    owned.clear();
  }
  settle_keys(found, scope.keys, !sending);
  out.emplace(sending.value_or(-1), std::move(scope));
  // A counted sending is due already, and stays so while the sendings stand as they are.
  for (std::size_t i = 0; i < own.size(); ++i) settle_keys(found_own[i], out[own[i]].keys, false);
  return out;
}

}  // namespace

namespace {

// The values kept for `ids` (ascending) laid on `rows` (ascending), 0 for the rows not listed.
template <class Value>
std::vector<Value> on_rows(const std::vector<std::int64_t>& ids, const std::vector<Value>& values,
                           const std::vector<std::int64_t>& rows) {
  std::vector<Value> out(rows.size(), 0);
  // One walk over both, in order: a search for each id would cost far more at a million rows,
  // and the walk is no longer than writing `out`.
  std::size_t p = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    while (p < rows.size() && rows[p] < ids[i]) ++p;
    if (p == rows.size()) break;
    if (rows[p] == ids[i]) out[p] = values[i];
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> TrackingKeys::of_rows(const std::vector<std::int64_t>& rows) const {
  return on_rows(ids, bits, rows);
}

std::vector<std::int64_t> TrackingKeys::sent_by_rows(const std::vector<std::int64_t>& rows) const {
  if (sent_by.size() != ids.size()) return {};
  return on_rows(ids, sent_by, rows);
}

const std::vector<std::uint8_t>* TrackingKeys::laid(const OpeningKeys* opening, std::size_t rows, bool sent) const {
  const auto& v = sent ? laid_sent : laid_bits;
  if (!opening || v.size() != rows || laid_on.lock().get() != opening) return nullptr;
  return &v;
}

namespace {

Result<TrackingStamp> stamp_now(CampaignDoc& doc) {
  const StateCache& states = *doc.state_cache;
  const std::int64_t version = TRY(db(doc.conn.query_int64("PRAGMA data_version"))).value_or(0);
  return TrackingStamp{states.tokens_changes, states.sendings_changes, states.events_changes, version};
}

// The document's kept bytes, emptied when they are not those of the file as it stands.
Result<TrackingCache*> current_cache(CampaignDoc& doc) {
  StateCache* states = doc.state_cache.get();
  // Inside a transaction the bytes could be read from changes it then rolls back.
  if (!states || !states->watched || doc.conn.in_transaction()) return nullptr;
  const auto stamp = TRY(stamp_now(doc));
  if (!states->tracking) states->tracking = std::make_shared<TrackingCache>();
  TrackingCache& cache = *states->tracking;
  if (cache.stamp != stamp) {
    cache.scopes.clear();
    cache.stamp = stamp;
  }
  if (cache.pending && cache.pending->stamp != stamp) cache.pending.reset();
  return &cache;
}

// Each scope on a read connection of its own, over as many threads as the process may use.
void run_reading(TrackingReading& r) {
  const std::size_t n = r.sendings.size();
  std::vector<std::optional<std::map<std::int64_t, TrackingScope>>> read(n);
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    auto conn = sqlite::Connection::open_read_only(r.path);
    if (!conn) return;
    for (std::size_t i; (i = next++) < n && !r.stop;) {
      const auto key = r.sendings[i];
      auto scope = read_scope(*conn, key < 0 ? std::nullopt : std::optional(key), &r.stop, &r.behind);
      if (!scope) return;
      read[i] = std::move(*scope);
    }
  };
  std::vector<std::thread> helpers;
  try {
    for (std::size_t k = 1; k < std::min<std::size_t>(n, platform::usable_cpus()); ++k) helpers.emplace_back(work);
  } catch (const std::system_error&) {
  }
  work();
  for (auto& t : helpers) t.join();
  if (r.stop) return;
  for (std::size_t i = 0; i < n; ++i) {
    if (!read[i]) return;
    for (auto& [key, scope] : *read[i]) r.scopes.insert_or_assign(key, std::move(scope));
  }
  r.ok = true;
}

// Whether the reading gives the bytes of `key` (-1 for all sendings): a pass over all of them
// gives a counted sending's own too.
bool reads_scope(const TrackingReading& r, std::int64_t key) {
  for (const auto k : r.sendings)
    if (k == key || k == -1) return true;
  return false;
}

// The reading's bytes made the document's once it is over, waited for when `wait`.
void take_reading(TrackingCache& cache) {
  auto r = std::move(cache.pending);
  r->wait();
  if (!r->ok) return;
  cache.last_reading = r->took;
  for (auto& [key, scope] : r->scopes) cache.scopes.insert_or_assign(key, std::move(scope));
  if (!r->spare.empty()) cache.spare = std::move(r->spare);
}

}  // namespace

namespace {

// Each scope read laid on the rows of the opening's scan, with whether each row is sent over all
// sendings, once that scan is over: a first criterion right after the opening takes them by place.
void lay_on_opening(TrackingReading& r) {
  if (!r.ok || !r.opening.valid()) return;
  std::shared_ptr<const OpeningKeys> opening;
  try {
    opening = r.opening.get();
  } catch (const std::future_error&) {
    return;  // the scan never began
  }
  if (!opening) return;
  for (auto& [key, scope] : r.scopes) {
    if (r.stop) return;
    TrackingKeys& k = scope.keys;
    k.laid_bits = on_rows(k.ids, k.bits, opening->ids);
    if (key == -1 && k.sent_by.size() == k.ids.size())
      k.laid_sent = sent_of(opening->sent, opening->ids, k.ids, k.sent_by);
    k.laid_on = opening;
  }
  r.spare = ids_on_huge_pages(opening->ids.size());
}

std::shared_ptr<TrackingReading> start_reading(std::shared_ptr<TrackingReading> r) {
  r->began = std::chrono::steady_clock::now();
  try {
    r->runner = std::thread([raw = r.get()] {
      run_reading(*raw);
      raw->keep.reset();  // its connections are closed: the file may go
      lay_on_opening(*raw);
      if (raw->reading) raw->reading();
      raw->took = std::chrono::steady_clock::now() - raw->began;
      raw->done = true;
    });
  } catch (const std::system_error&) {
    return nullptr;  // no thread: the first search reads them itself
  }
  return r;
}

}  // namespace

std::shared_ptr<TrackingReading> start_early_tracking_keys(
    const std::filesystem::path& file, std::shared_ptr<void> keep,
    std::shared_future<std::shared_ptr<const OpeningKeys>> opening) {
  auto r = std::make_shared<TrackingReading>();
  r->path = file;
  r->keep = std::move(keep);
  r->opening = std::move(opening);
  r->sendings = {-1};
  return start_reading(std::move(r));
}

Result<void> follow_tracking_keys(CampaignDoc& doc) {
  if (doc.work_path.empty()) return {};
  auto early = std::exchange(doc.early_tracking, nullptr);
  TrackingCache* cache = TRY(current_cache(doc));
  if (!cache || cache->pending) return {};
  if (early && cache->scopes.empty()) {
    // Its file held what the working copy holds, and nothing changed since the opening (the watch
    // was in place before any edit); another program's change moves the data version.
    early->stamp = cache->stamp;
    // The document is open: the rest of the reading gives way to the user's calls.
    early->behind = true;
    cache->pending = std::move(early);
    return {};
  }
  // All sendings, and each sending asked for so far (the list of sendings the pane offers).
  std::vector<std::int64_t> wanted{-1};
  for (const auto& [key, scope] : cache->scopes) (void)scope, wanted.push_back(key);
  for (const auto key : cache->asked)
    if (!cache->scopes.contains(key)) wanted.push_back(key);
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  std::erase_if(wanted, [&](std::int64_t key) { return cache->scopes.contains(key); });
  if (!wanted.empty() && wanted.front() == -1) {
    // The pass over all sendings reads the counted ones' own bytes beside.
    auto st = TRY(db(doc.conn.prepare(counted_sendings_sql)));
    std::vector<std::int64_t> counted;
    while (TRY(db(st.step()))) counted.push_back(st.int64(0));
    if (!counted.empty())
      std::erase_if(wanted, [&](std::int64_t key) { return std::ranges::binary_search(counted, key); });
  }
  if (wanted.empty()) return {};
  auto r = std::make_shared<TrackingReading>();
  r->path = doc.work_path;
  r->stamp = cache->stamp;
  r->sendings = std::move(wanted);
  r->reading = cache->reading;
  cache->pending = start_reading(std::move(r));
  return {};
}

Result<const TrackingKeys*> tracking_keys(CampaignDoc& doc, std::optional<std::int64_t> sending) {
  TrackingCache* cache = TRY(current_cache(doc));
  if (!cache) return nullptr;
  const std::int64_t key = sending.value_or(-1);
  cache->asked.insert(key);
  for (;;) {
    if (auto held = cache->scopes.find(key); held != cache->scopes.end()) {
      bool due = false;
      if (held->second.due_next) {
        auto st = TRY(db(doc.conn.prepare("SELECT julianday('now') >= ?1")));
        st.bind(1, *held->second.due_next);
        due = TRY(db(st.step())) && st.int64(0) != 0;
      }
      if (!due) return &held->second.keys;
      cache->scopes.erase(held);
    }
    auto& r = cache->pending;
    if (!r || !reads_scope(*r, key)) break;
    // A reading under way that holds this scope is waited for: it is the one pass over the tokens
    // the search would make itself, already begun, where the table would be asked for every row.
    take_reading(*cache);
    if (!cache->scopes.contains(key)) break;
  }
  if (cache->pending && cache->pending->done) take_reading(*cache);
  auto scopes = TRY(read_scope(doc.conn, sending));
  ++cache->read_here;
  for (auto& [k, scope] : scopes) cache->scopes.insert_or_assign(k, std::move(scope));
  return &cache->scopes.at(key).keys;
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
