/*
 * Works out the state of each recipient row (ok, duplicate, invalid, blocked or filtered) and
 * keeps the answer in a StateCache, so that a small change does not cost a scan of the table. The
 * update hook and temporary triggers raise the cache's generation and note the rows touched;
 * doc_row_states then returns the kept states, reads the noted rows again, or scans everything. A
 * second guard, SQLite's data_version, reveals commits made by other connections. Further
 * functions carry the states across bulk insertions, undone deletions and document copies. The
 * last part counts states and writes sent marks and block reasons.
 */
#include "campaign/store/recipients/recipient_states.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "base/try.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/recipients/search_copy.hpp"
#include "campaign/store/recipients/state_sql.hpp"
#include "campaign/store/sqlite/user_function.hpp"
#include "campaign/store/recipients/text_set.hpp"
#include "campaign/store/file/db_result.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::store {
namespace {

// Runs one prepared statement per value inside one transaction; the sum of the changed rows.
template <class T, class Bind>
sqlite::DbResult<std::int64_t> update_each(sqlite::Connection& conn, const std::string& sql, const std::vector<T>& items,
                                           Bind bind) {
  // The values share one transaction, so an error at any of them returns before the commit, and a
  // long list pays for one commit instead of one per value.
  auto tx = TRY(sqlite::Transaction::begin(conn));
  auto st = TRY(conn.prepare(sql));
  std::int64_t changed = 0;
  for (const auto& item : items) {
    // A statement that has run must be reset before it can be bound again; clearing the bindings
    // keeps a value of the previous item from leaking into this one.
    st.reset();
    st.clear_bindings();
    bind(st, item);
    TRY(st.run());
    // Read straight after the run, because the count belongs to the latest statement. A value that
    // matches no row adds 0.
    changed += conn.changes();
  }
  TRY(tx.commit());
  return changed;
}

// The total grows even for a state name that matches none of the branches, so the named counts can
// add up to less than the total.
void add_count(StateCounts& c, std::string_view state, std::int64_t n) {
  c.total += n;
  if (state == "ok") c.ok += n;
  else if (state == "invalid") c.invalid += n;
  else if (state == "bounced") c.bounced += n;
  else if (state == "redlist") c.redlist += n;
  else if (state == "filtered") c.filtered += n;
  else if (state == "duplicate") c.duplicate += n;
  else if (state == "unsubscribed") c.unsubscribed += n;
}

// The function's user data is a heap-allocated shared_ptr, hence the two dereferences: one to
// reach the shared_ptr, one to reach the cache it holds.
StateCache& cache_of(sqlite::FunctionResult& out) { return **static_cast<std::shared_ptr<StateCache>*>(out.user()); }

void note_state_change(const sqlite::FunctionArgs&, sqlite::FunctionResult& out) {
  auto& cache = cache_of(out);
  // A sending or its results can move the state of rows that no note names, so the whole table has
  // to be read again instead of the touched rows alone.
  ++cache.generation;
  ++cache.sendings_changes;
  cache.full = true;
  out.null();
}

void note_events_change(const sqlite::FunctionArgs&, sqlite::FunctionResult& out) {
  // The generation stays as it is: events are counted apart, and a new event does not make the
  // kept row states out of date.
  ++cache_of(out).events_changes;
  out.null();
}

void note_tokens_change(const sqlite::FunctionArgs&, sqlite::FunctionResult& out) {
  ++cache_of(out).tokens_changes;
  out.null();
}

// cor_state_row(old.id, old.email_key[, new.id]): a row changed or went.
void note_row_change(const sqlite::FunctionArgs& args, sqlite::FunctionResult& out) {
  auto& cache = cache_of(out);
  ++cache.generation;
  const std::int64_t old_id = args.int64(0);
  std::optional<std::string> old_key;
  // The key the row had is noted along with the row: when the first row of a key leaves it, the
  // next row with that key may turn from duplicate to ok.
  if (!args.is_null(1)) old_key.emplace(args.text(1));
  cache.note_row(old_id, std::move(old_key));
  // An update that changes the id counts as two rows: the old id will be found missing and the new
  // one read. The new id needs no old key, since its present key is read from the table.
  if (args.size() > 2 && args.int64(2) != old_id) cache.note_row(args.int64(2), std::nullopt);
  out.null();
}

// cor_state_gone(id, key or NULL): a row a bulk deletion took.
void note_row_gone(const sqlite::FunctionArgs& args, sqlite::FunctionResult& out) {
  auto& cache = cache_of(out);
  // The generation moves once per row, whether or not the note itself is kept, so states computed
  // earlier stop being current at the first deletion.
  ++cache.generation;
  std::optional<std::string> key;
  if (!args.is_null(1)) key.emplace(args.text(1));
  cache.note_gone(args.int64(0), std::move(key));
  out.null();
}

// Deletes one reference; the cache itself goes when the last shared_ptr to it does.
void drop_cache_ref(void* p) { delete static_cast<std::shared_ptr<StateCache>*>(p); }

// Rows and sendings added: the update hook, which costs a comparison per row where a trigger
// would run a program for each (bulk inserts drop their undo trigger for the same reason).
void note_insert(void* p, int op, const char* db, const char* table, sqlite3_int64 rowid) {
  // Only insertions into the main database count here: updates and deletions are reported by the
  // triggers, and counting them here too would move the generation twice for one change.
  if (op != SQLITE_INSERT || std::strcmp(db, "main") != 0) return;
  auto* cache = static_cast<StateCache*>(p);
  if (std::strcmp(table, "recipients") == 0) {
    ++cache->generation;
    ++cache->tokens_changes;
    // A new row had no key before, so there is no old key to settle; its present one is found when
    // the row is read again.
    cache->note_row(rowid, std::nullopt);
  } else if (std::strcmp(table, "sendings") == 0) {
    ++cache->generation;
    ++cache->sendings_changes;
    cache->full = true;
  }
}

// The other changes that can move a state: rows going, the columns the states read, and any
// change of a sending or of a result (sending_recipients has no rowid, so no hook sees it).
constexpr std::string_view watch_triggers_sql =
    "CREATE TEMP TRIGGER IF NOT EXISTS state_watch_del AFTER DELETE ON main.recipients BEGIN SELECT "
    "cor_state_row(old.id, old.email_key); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS state_watch_upd AFTER UPDATE OF id, token, email_key, syntax_ok, block_reason "
    "ON main.recipients BEGIN SELECT cor_state_row(old.id, old.email_key, new.id); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS state_watch_s_del AFTER DELETE ON main.sendings BEGIN SELECT "
    "cor_state_changed(); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS state_watch_s_upd AFTER UPDATE ON main.sendings BEGIN SELECT "
    "cor_state_changed(); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS state_watch_sr_ins AFTER INSERT ON main.sending_recipients BEGIN SELECT "
    "cor_state_changed(); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS state_watch_sr_del AFTER DELETE ON main.sending_recipients BEGIN SELECT "
    "cor_state_changed(); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS state_watch_sr_upd AFTER UPDATE ON main.sending_recipients BEGIN SELECT "
    "cor_state_changed(); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS state_watch_e_ins AFTER INSERT ON main.events BEGIN SELECT "
    "cor_events_changed(); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS state_watch_e_del AFTER DELETE ON main.events BEGIN SELECT "
    "cor_events_changed(); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS state_watch_e_upd AFTER UPDATE OF sending_id, token, type, link_type ON "
    "main.events BEGIN SELECT cor_events_changed(); END;"
    "CREATE TEMP TRIGGER IF NOT EXISTS state_watch_tokens AFTER UPDATE OF id, token ON main.recipients BEGIN SELECT "
    "cor_tokens_changed(); END;";

// Turns a stored block reason into a state. An unknown reason gives none, which makes the callers
// give up on computing the states here and leave the counting to the SQL query.
std::optional<RowState> block_state(std::string_view reason) {
  if (reason == "unsubscribed") return RowState::unsubscribed;
  if (reason == "bounced") return RowState::bounced;
  if (reason == "redlist") return RowState::redlist;
  return std::nullopt;
}

}  // namespace

// The names are the same words that add_count and state_label compare with, so the three must
// change together. A value outside the enum gives an empty name.
std::string_view state_name(RowState state) {
  switch (state) {
    case RowState::ok: return "ok";
    case RowState::duplicate: return "duplicate";
    case RowState::invalid: return "invalid";
    case RowState::unsubscribed: return "unsubscribed";
    case RowState::bounced: return "bounced";
    case RowState::redlist: return "redlist";
    case RowState::filtered: return "filtered";
  }
  return {};
}

namespace {

// Reads the tokens that mark a row as filtered at sending. They are read whole before any row is
// judged, so that own_state needs one set lookup per row and no query.
Result<TextSet> read_filtered_tokens(sqlite::Connection& conn) {
  TextSet filtered;
  auto st = TRY(store::db(conn.prepare(FILTERED_TOKENS_QUERY)));
  for (;;) {
    auto row = TRY(store::db(st.step()));
    if (!row) break;
    (void)filtered.insert(st.text_view(0));
  }
  return filtered;
}

// A row's state from its own cells, read as STATE_INPUTS_QUERY's columns; ok may still turn out a
// duplicate. None for a block reason we do not know.
std::optional<RowState> own_state(const sqlite::Statement& st, const TextSet& filtered) {
  // The order of the tests is the order of precedence: an invalid address stays invalid even when
  // blocked, and a blocked one keeps its block state even when its token was filtered.
  if (st.int64(1) == 0) return RowState::invalid;
  if (const auto reason = st.cell(2); !reason.is_null()) return block_state(reason.text_view());
  if (!filtered.empty() && filtered.find(st.text_view(4))) return RowState::filtered;
  return RowState::ok;
}

// Gives a reference to the counter, so that callers can move a row from one state to another with
// one decrement and one increment. The total is not touched here; whoever adds or removes rows
// must set it.
std::int64_t& count_of(StateCounts& c, RowState state) {
  switch (state) {
    case RowState::ok: return c.ok;
    case RowState::duplicate: return c.duplicate;
    case RowState::invalid: return c.invalid;
    case RowState::unsubscribed: return c.unsubscribed;
    case RowState::bounced: return c.bounced;
    case RowState::redlist: return c.redlist;
    case RowState::filtered: return c.filtered;
  }
  return c.ok;
}

// Scans the table once and settles duplicates with a hash set of the keys already met. Gives none
// when a row has an unknown block reason. The rows must come in ascending id order, because
// apply_touched finds them again by binary search in the ids.
Result<std::optional<RowStates>> compute_states_with(sqlite::Connection& conn, const TextSet& filtered,
                                                     OpeningKeys* also = nullptr) {
  std::string sql(STATE_INPUTS_QUERY);
  // The extra columns go in just before the first FROM, after the five columns read here, which is
  // why also->add starts at column 5.
  if (also) sql.insert(sql.find(" FROM "), opening_keys_sql);
  auto st = TRY(store::db(conn.prepare(sql)));
  RowStates out;
  std::size_t expected_rows = 0;
  // The count only sizes the containers; if it fails, the scan still works and they grow as
  // needed.
  if (auto n = conn.query_int64("SELECT COUNT(*) FROM recipients"); n && *n) expected_rows = static_cast<std::size_t>(**n);
  out.ids.reserve(expected_rows);
  out.states.reserve(expected_rows);
  if (also) {
    also->ids.reserve(expected_rows);
    also->domain.reserve(expected_rows);
  }
  // The keys already met, each behind its syntax_ok: the window's partition. A million keys make
  // a set far larger than the cache: the rows' keys are gathered a batch at a time, and each
  // key's slot is asked for some keys before its turn, so that the lookups do not wait on memory
  // one after another.
  TextSet seen(expected_rows);
  // The keys lie end to end in one string: ends holds where each stops, hashes its hash, and all
  // the vectors share one index.
  struct Batch {
    std::string keys;
    std::vector<std::uint32_t> ends, hashes;
    std::vector<std::size_t> rows;  // places in out.states
  } batch;
  // Key 0 of a batch asks for the slot of key 16, key 1 for that of key 17, and so on; the last 16
  // of a full batch ask for nothing.
  constexpr std::size_t batch_rows = 1024, ahead = 16;
  const auto settle_batch = [&] {
    const std::size_t n = batch.rows.size();
    // The end of one key is the start of the next. With ends of 13 and 25, the first key takes
    // bytes 0 to 12 and the second 13 to 24; k is advanced in the same expression that reads the
    // end.
    for (std::size_t k = 0, from = 0; k < n; from = batch.ends[k++]) {
      if (k + ahead < n) seen.prefetch(batch.hashes[k + ahead]);
      const std::string_view key(batch.keys.data() + from, batch.ends[k] - from);
      // Every valid row claims its key, but only an ok one can be turned into a duplicate. A
      // bounced row met first therefore stays bounced, and a later ok row with the same key
      // becomes the duplicate.
      if (!seen.insert(key, batch.hashes[k]).second && out.states[batch.rows[k]] == RowState::ok)
        out.states[batch.rows[k]] = RowState::duplicate;
    }
    batch.keys.clear();
    batch.ends.clear();
    batch.hashes.clear();
    batch.rows.clear();
  };
  for (;;) {
    auto row = TRY(store::db(st.step()));
    if (!row) break;
    const std::int64_t syntax_ok = st.int64(1);
    auto state = own_state(st, filtered);
    // One unknown block reason ends the scan with no states at all, since a partial result could
    // not be told from a whole one.
    if (!state) return std::optional<RowStates>{};
    // Invalid rows are not put in the batch, so they neither claim a key nor turn a later valid
    // row into a duplicate.
    if (syntax_ok != 0) {
      const std::size_t from = batch.keys.size();
      // The raw bytes of syntax_ok come before the key text, so that equal keys with different
      // syntax_ok values remain two separate entries.
      batch.keys.append(reinterpret_cast<const char*>(&syntax_ok), sizeof syntax_ok);
      batch.keys += st.text_view(3);
      batch.ends.push_back(static_cast<std::uint32_t>(batch.keys.size()));
      // The hash covers the same bytes, prefix included, that settle_batch passes to insert with
      // it; hashing the key text alone would not match.
      batch.hashes.push_back(TextSet::hash(std::string_view(batch.keys).substr(from)));
      // Taken before the state is pushed below, so the size is the very place this row is about to
      // get.
      batch.rows.push_back(out.states.size());
    }
    out.ids.push_back(st.int64(0));
    out.states.push_back(*state);
    if (also) also->add(st, 5);
    // Must come after the state is pushed, because settling the batch writes into out.states at
    // the places it holds.
    if (batch.rows.size() == batch_rows) settle_batch();
  }
  // Settles the last batch, which is usually not full; without it the final rows could not become
  // duplicates.
  settle_batch();
  // Counted once the duplicates are settled, since settling a batch changes states already stored.
  auto& c = out.counts;
  for (const RowState s : out.states) ++count_of(c, s);
  c.total = static_cast<std::int64_t>(out.ids.size());
  return std::optional<RowStates>{std::move(out)};
}

// Brings the kept states in line with the rows noted since: each noted row is read again, and so
// is every valid row of the keys it had and has, since the first of a key is the one that is not
// a duplicate. False when a row carries a block reason we do not know.
Result<bool> apply_touched(sqlite::Connection& conn, StateCache& cache) {
  // All reading is done before the kept states are changed, so an error or a false result leaves
  // them as they were and the caller can still fall back on a full scan.
  auto& states = *cache.states;
  std::vector<std::int64_t> ids;
  std::set<std::string> keys;
  for (const auto& t : cache.touched) {
    ids.push_back(t.id);
    if (t.old_key) keys.insert(*t.old_key);
  }
  // Deletions not yet confirmed as committed are looked up like the touched rows, since a rollback
  // may have brought them back.
  ids.insert(ids.end(), cache.gone.begin() + static_cast<std::ptrdiff_t>(cache.gone_committed), cache.gone.end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());

  std::vector<std::pair<std::int64_t, RowState>> fresh;  // the states read again
  std::vector<std::int64_t> gone;
  // Committed deletions leave without a lookup, unless the row was noted again since (put back).
  for (std::size_t i = 0; i < cache.gone_committed; ++i)
    if (!std::binary_search(ids.begin(), ids.end(), cache.gone[i])) gone.push_back(cache.gone[i]);
  {
    // Cutting the query at NOT INDEXED drops that clause and whatever follows it, so that a WHERE
    // can be added and SQLite may use an index. The query text must keep that clause for the cut
    // to work.
    auto st = TRY(store::db(conn.prepare(std::string(STATE_INPUTS_QUERY.substr(0, STATE_INPUTS_QUERY.find(" NOT INDEXED"))) +
                                         " WHERE rr.id = ?1")));
    for (auto id : ids) {
      st.reset();
      st.bind(1, id);
      // A noted row that is no longer there counts as gone, whether it was deleted or its
      // insertion was rolled back.
      if (!TRY(store::db(st.step()))) {
        gone.push_back(id);
        continue;
      }
      if (st.int64(1) != 0) {
        keys.insert(st.text(3));  // its state is decided with its key's rows below
        continue;
      }
      // An invalid row shares no key with the others, so its state is final here. The key it had
      // before is already in keys and is settled in the next loop.
      fresh.emplace_back(id, RowState::invalid);
    }
  }
  {
    // The order by id applies the same rule as the full scan: the lowest id of a key is the one
    // that can be ok. If rows 4, 9 and 12 share a key and 4 is deleted, 9 is met first and becomes
    // ok while 12 stays a duplicate.
    auto st = TRY(store::db(conn.prepare(std::string(STATE_INPUTS_QUERY.substr(0, STATE_INPUTS_QUERY.find(" NOT INDEXED"))) +
                                         " WHERE rr.email_key = ?1 AND rr.syntax_ok <> 0 ORDER BY rr.id")));
    std::vector<std::int64_t> firsts;  // the syntax_ok values met for this key
    for (const auto& key : keys) {
      st.reset();
      st.bind(1, key);
      firsts.clear();
      for (;;) {
        auto row = TRY(store::db(st.step()));
        if (!row) break;
        // Uses the filtered tokens of the last full read. They still hold, because a change of a
        // sending or its results sets full, and then this function is not called.
        auto state = own_state(st, cache.filtered);
        if (!state) return false;
        const std::int64_t syntax_ok = st.int64(1);
        // An earlier row with the same key and the same syntax_ok makes an ok row a duplicate;
        // other states stay as they are, as in the full scan.
        if (std::find(firsts.begin(), firsts.end(), syntax_ok) != firsts.end()) {
          if (*state == RowState::ok) state = RowState::duplicate;
        } else {
          firsts.push_back(syntax_ok);
        }
        fresh.emplace_back(st.int64(0), *state);
      }
    }
  }

  auto& c = states.counts;
  std::vector<std::pair<std::int64_t, RowState>> added;
  // Rows already known change in place, with their old state counted out and the new one in.
  // Unknown ids are put aside, because inserting them at once would move the positions found by
  // the binary search.
  for (const auto& [id, state] : fresh) {
    auto it = std::lower_bound(states.ids.begin(), states.ids.end(), id);
    if (it == states.ids.end() || *it != id) {
      added.emplace_back(id, state);
      continue;
    }
    auto& kept = states.states[static_cast<std::size_t>(it - states.ids.begin())];
    --count_of(c, kept);
    kept = state;
    ++count_of(c, state);
  }
  std::sort(gone.begin(), gone.end());
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  // A row both added and deleted since the last read was never in the kept states; counting it out
  // would push a counter too low, and the binary search below relies on finding each id.
  std::erase_if(gone, [&](std::int64_t id) { return !std::binary_search(states.ids.begin(), states.ids.end(), id); });
  for (auto id : gone)
    --count_of(c, states.states[static_cast<std::size_t>(std::lower_bound(states.ids.begin(), states.ids.end(), id) -
                                                         states.ids.begin())]);
  for (const auto& [_, state] : added) ++count_of(c, state);
  std::sort(added.begin(), added.end());
  // New rows usually get ids above all the kept ones, and with nothing gone they can simply be
  // appended while the ids stay sorted.
  if (gone.empty() && (states.ids.empty() || added.empty() || added.front().first > states.ids.back())) {
    for (const auto& [id, state] : added) {
      states.ids.push_back(id);
      states.states.push_back(state);
    }
  } else {
    // Rows gone or back in the middle (an undone deletion): one merge instead of a move per row.
    std::vector<std::int64_t> ids_out;
    std::vector<RowState> states_out;
    ids_out.reserve(states.ids.size() + added.size());
    states_out.reserve(states.ids.size() + added.size());
    // Two cursors walk the sorted gone and added lists beside the kept ids. With 1, 3, 5 kept, 3
    // gone and 4 added: 1 is copied, 3 is skipped, 4 goes in ahead of 5, and the result is 1, 4,
    // 5.
    std::size_t g = 0, n = 0;
    for (std::size_t i = 0; i < states.ids.size(); ++i) {
      const auto id = states.ids[i];
      for (; n < added.size() && added[n].first < id; ++n) {
        ids_out.push_back(added[n].first);
        states_out.push_back(added[n].second);
      }
      if (g < gone.size() && gone[g] == id) {
        ++g;
        continue;
      }
      ids_out.push_back(id);
      states_out.push_back(states.states[i]);
    }
    // Added rows whose ids lie beyond the last kept one are left over after the walk and go at the
    // end.
    for (; n < added.size(); ++n) {
      ids_out.push_back(added[n].first);
      states_out.push_back(added[n].second);
    }
    states.ids = std::move(ids_out);
    states.states = std::move(states_out);
  }
  c.total = static_cast<std::int64_t>(states.ids.size());
  return true;
}

}  // namespace

// The listener in row_noted hears of the row even when full is set. Past max_touched notes the
// list is given up for a full read, which also bounds the memory it takes.
void StateCache::note_row(std::int64_t id, std::optional<std::string> old_key) {
  if (row_noted) row_noted(id);
  if (full) return;
  if (touched.size() >= max_touched) {
    full = true;
    forget_notes();
    return;
  }
  touched.push_back(Touched{id, std::move(old_key)});
}

// Clearing the committed count with the list matters: it is a position in gone, and a stale one
// would point past the end of the emptied list. Shrinking gives back what a large deletion took.
void StateCache::forget_notes() {
  touched.clear();
  touched.shrink_to_fit();
  gone.clear();
  gone.shrink_to_fit();
  gone_committed = 0;
}

// Deletions are allowed more notes than other changes: up to a quarter of the kept rows when that
// exceeds max_touched, so a million kept rows would allow 250,000.
void StateCache::note_gone(std::int64_t id, std::optional<std::string> key) {
  if (row_noted) row_noted(id);
  if (full) return;
  if (touched.size() + gone.size() >= std::max(max_touched, states ? states->ids.size() / 4 : 0)) {
    full = true;
    forget_notes();
    return;
  }
  // With a key, the remaining rows of that key must be judged again, so the row goes with the
  // touched ones. Without a key, only the row itself has to leave the states.
  if (key)
    touched.push_back(Touched{id, std::move(key)});
  else
    gone.push_back(id);
}

namespace {

// The states' cache of the connection, found through the insert hook that notes into it; none
// while the states are not watched.
StateCache* watched_cache(sqlite::Connection& conn) {
  // SQLite has no call to read the hook's data, but setting a hook returns the previous one's. The
  // hook is therefore removed and put back at once. Whatever it returns is taken for a StateCache,
  // so no other update hook may be set on this connection.
  void* cache = sqlite3_update_hook(conn.handle(), nullptr, nullptr);
  if (cache) sqlite3_update_hook(conn.handle(), note_insert, cache);
  return static_cast<StateCache*>(cache);
}

std::optional<std::int64_t> data_version_of(sqlite::Connection& conn) {
  auto v = conn.query_int64("PRAGMA data_version");
  if (!v || !*v) return std::nullopt;
  return **v;
}

}  // namespace

// First step of keeping the states through a large deletion and its undoing. The order is: this
// before the deletion, kept_states_deleted after it, states_before_deletion_hold before the rows
// are put back, kept_states_put_back once they are, and take_states_put_back after the commit.
void keep_states_before_deletion(sqlite::Connection& conn, std::size_t rows) {
  auto* cache = watched_cache(conn);
  if (!cache) return;
  cache->before_deletion.reset();
  // Small deletions are cheap to follow by notes and need no copy. States that are not current are
  // not worth copying either, since they would be wrong when taken back.
  if (rows <= StateCache::max_touched || !cache->states || cache->computed_at != cache->generation) return;
  auto version = data_version_of(conn);
  if (!version || *version != cache->data_version) return;
  cache->before_deletion = StateCache::BeforeDeletion{0, 0, *version, false, *cache->states};
}

void kept_states_deleted(sqlite::Connection& conn, std::int64_t batch) {
  auto* cache = watched_cache(conn);
  if (!cache || !cache->before_deletion) return;
  cache->before_deletion->batch = batch;
  // Taken after the deletion has moved the generation, so that any later change shows up as a
  // difference.
  cache->before_deletion->generation = cache->generation;
}

bool states_before_deletion_hold(sqlite::Connection& conn, std::int64_t batch) {
  auto* cache = watched_cache(conn);
  if (!cache || !cache->before_deletion) return false;
  auto& kept = *cache->before_deletion;
  // The copy matches only the deletion with this batch number, with nothing changed since on this
  // connection or by another. When it does not hold it is freed at once, since the generation does
  // not go back.
  const bool hold = !kept.put_back && kept.batch == batch && kept.generation == cache->generation &&
                    data_version_of(conn) == kept.data_version;
  if (!hold) cache->before_deletion.reset();
  return hold;
}

// Records the latest bulk batch and which way it went. The count grows at each call, so a reader
// can tell that more than one happened since it last looked.
void note_bulk_batch(sqlite::Connection& conn, std::int64_t batch, bool put_back) {
  auto* cache = watched_cache(conn);
  if (!cache) return;
  ++cache->bulk_batches.count;
  cache->bulk_batches.last = batch;
  cache->bulk_batches.put_back = put_back;
}

void kept_states_put_back(sqlite::Connection& conn) {
  auto* cache = watched_cache(conn);
  if (!cache || !cache->before_deletion) return;
  cache->before_deletion->put_back = true;
  // Taken again, because putting the rows back moved the generation too. If the deletion left it
  // at 1,050 and the rows put back brought it to 2,050, the copy is valid at 2,050 from here.
  cache->before_deletion->generation = cache->generation;
}

// Puts the copy back as the current states, which spares a scan after an undone deletion. A copy
// marked as put back is used up here even when it turns out not to be usable.
void take_states_put_back(CampaignDoc& doc, bool committed) {
  auto* cache = doc.state_cache.get();
  if (!cache || !cache->before_deletion || !cache->before_deletion->put_back) return;
  auto kept = std::move(*cache->before_deletion);
  cache->before_deletion.reset();
  if (!committed || doc.conn.in_transaction() || kept.generation != cache->generation ||
      data_version_of(doc.conn) != kept.data_version)
    return;
  cache->states = std::move(kept.states);
  cache->data_version = kept.data_version;
  // The notes of the deletion and of the rows put back cancel out; left in place, they would be
  // applied to states that already include them.
  cache->forget_notes();
  cache->full = false;
  cache->computed_at = cache->generation;
}

// To be read before a deletion: the size of the gone list then tells confirm_gone_rows where that
// deletion's rows begin.
std::size_t gone_rows_mark(const CampaignDoc& doc) { return doc.state_cache ? doc.state_cache->gone.size() : 0; }

void confirm_gone_rows(CampaignDoc& doc, std::size_t mark) {
  auto* cache = doc.state_cache.get();
  // Only a run of confirmed rows from the start: one gone before, in a transaction rolled back
  // since, would otherwise be confirmed too.
  if (!cache || doc.conn.in_transaction() || cache->gone_committed != mark || mark > cache->gone.size()) return;
  // With 0 confirmed, a mark of 0 and 500 rows now in the list, all 500 are confirmed and will
  // leave the states without a lookup. Had a rolled-back deletion left 200 there first, the mark
  // would be 200 and nothing would be confirmed.
  cache->gone_committed = cache->gone.size();
}

// Computes the states afresh from the connection alone, with no cache read or filled.
Result<std::optional<RowStates>> compute_row_states(sqlite::Connection& conn) {
  auto filtered = TRY(read_filtered_tokens(conn));
  return compute_states_with(conn, filtered);
}

// Registers the functions, the triggers and the hook that keep a StateCache informed, then hands
// the cache to the document. Must be called before changes that the cache has to see.
Result<void> watch_state_inputs(CampaignDoc& doc) {
  auto cache = std::make_shared<StateCache>();
  auto* ref = new std::shared_ptr<StateCache>(cache);
  // SQLite owns the reference from here, and drops it when the function goes with the connection.
  TRY(store::db(doc.conn.create_function("cor_state_changed", 0, SQLITE_DIRECTONLY, sqlite::scalar<note_state_change>(),
                                          ref, drop_cache_ref)));
  // Each registration gets its own reference, because SQLite calls the destructor once for each
  // function that was given one, including when the registration fails.
  ref = new std::shared_ptr<StateCache>(cache);
  // SQLite treats the two argument counts as two functions, and here they share one reference.
  // Only the second registration passes the destructor, or the reference would be deleted twice;
  // if the first one fails, nobody else owns it and it is deleted by hand.
  for (int argc : {2, 3}) {
    auto registered = doc.conn.create_function("cor_state_row", argc, SQLITE_DIRECTONLY, sqlite::scalar<note_row_change>(),
                                               ref, argc == 3 ? drop_cache_ref : nullptr);
    if (!registered) {
      if (argc == 2) delete ref;
      return std::unexpected(campaign_file_error(registered.error()));
    }
  }
  ref = new std::shared_ptr<StateCache>(cache);
  TRY(store::db(doc.conn.create_function(std::string(state_gone_function).c_str(), 2, SQLITE_DIRECTONLY,
                                         sqlite::scalar<note_row_gone>(), ref, drop_cache_ref)));
  ref = new std::shared_ptr<StateCache>(cache);
  TRY(store::db(doc.conn.create_function("cor_events_changed", 0, SQLITE_DIRECTONLY, sqlite::scalar<note_events_change>(),
                                         ref, drop_cache_ref)));
  ref = new std::shared_ptr<StateCache>(cache);
  TRY(store::db(doc.conn.create_function("cor_tokens_changed", 0, SQLITE_DIRECTONLY, sqlite::scalar<note_tokens_change>(),
                                         ref, drop_cache_ref)));
  // The triggers call the functions registered above, so these must exist before the first change
  // to a watched table.
  TRY(store::db(doc.conn.exec(std::string(watch_triggers_sql))));
  // The cache lives as long as the connection: the functions' references hold it.
  sqlite3_update_hook(doc.conn.handle(), note_insert, cache.get());
  // Set once everything is in place. While it is false, doc_row_states does not trust its result
  // beyond the call and reads the table each time.
  cache->watched = true;
  doc.state_cache = std::move(cache);
  return {};
}

namespace {

// The generation covers this connection's changes, the data version those of others. An empty
// computed_at equals no generation, so such states are not current.
bool states_current(const StateCache& cache, std::int64_t data_version) {
  return cache.computed_at == cache.generation && cache.data_version == data_version;
}

}  // namespace

// Gives the states only if they are already current, and computes nothing. The pointer leads into
// the cache and holds until the cache's states are next replaced or changed.
Result<const RowStates*> current_row_states(CampaignDoc& doc) {
  const auto* cache = doc.state_cache.get();
  if (!cache || !cache->states) return nullptr;
  auto version = TRY(store::db(doc.conn.query_int64("PRAGMA data_version")));
  return states_current(*cache, version.value_or(0)) ? &*cache->states : nullptr;
}

// Tries the cheapest way first: current states as they are, then the noted rows alone, then a full
// scan. A null result is no error: it means that a row has an unknown block reason. The pointer
// leads into the cache.
Result<const RowStates*> doc_row_states(CampaignDoc& doc) {
  auto* cache = doc.state_cache.get();
  if (!cache) {
    doc.state_cache = std::make_shared<StateCache>();
    cache = doc.state_cache.get();
  }
  auto version = TRY(store::db(doc.conn.query_int64("PRAGMA data_version")));
  const std::int64_t data_version = version.value_or(0);
  if (states_current(*cache, data_version)) return cache->states ? &*cache->states : nullptr;
  // Inside a transaction a rollback could undo what was read, and rollbacks fire no trigger: the
  // rows noted stay noted, to be read again once the transaction is over.
  const bool in_transaction = doc.conn.in_transaction();
  bool applied = false;
  // The notes only tell of this connection's changes, so they are not enough once the data version
  // has moved.
  if (cache->watched && cache->states && !cache->full && cache->data_version == data_version) {
    applied = TRY(apply_touched(doc.conn, *cache));
  }
  if (!applied) {
    auto filtered = TRY(read_filtered_tokens(doc.conn));
    auto keys = cache->read_opening_keys ? std::make_shared<OpeningKeys>() : nullptr;
    auto states = TRY(compute_states_with(doc.conn, filtered, keys.get()));
    // The opening keys are kept only together with states from the same scan, so that the two
    // lists match row for row.
    cache->opening_keys = states ? std::move(keys) : nullptr;
    cache->states = std::move(states);
    cache->filtered = std::move(filtered);
    cache->data_version = data_version;
    ++cache->full_scans;
  }
  // Only when the cache is watched and no transaction is open can the result stand until the next
  // noted change.
  const bool reusable = cache->watched && !in_transaction;
  if (reusable) {
    cache->touched.clear();
    cache->gone.clear();
    cache->gone_committed = 0;
    cache->full = false;
  } else if (!applied) {
    cache->full = true;  // read whole inside the transaction: read whole again after it
  }
  // Left empty when the result cannot be reused, so that the next call does not take it for
  // current even if the generation has not moved.
  cache->computed_at = reusable ? std::optional<std::uint64_t>(cache->generation) : std::nullopt;
  return cache->states ? &*cache->states : nullptr;
}

namespace {

// A row filtered at sending is, once its sending is forgotten, what its key makes it: a duplicate
// when a row before it has the same key, else ok. No other row's state moves. False when a
// filtered row is not in `conn`.
Result<bool> forget_filtered_states(sqlite::Connection& conn, RowStates& states) {
  // The subquery looks for an earlier row with the same key and syntax_ok, the scan's own rule.
  // Other rows are not affected, because a filtered row had already claimed its key in the scan.
  auto st = TRY(store::db(conn.prepare(
      "SELECT EXISTS (SELECT 1 FROM recipients e WHERE e.email_key = r.email_key AND e.syntax_ok = r.syntax_ok AND "
      "e.id < r.id) FROM recipients r WHERE r.id = ?1")));
  for (std::size_t i = 0; i < states.ids.size(); ++i) {
    if (states.states[i] != RowState::filtered) continue;
    st.reset();
    st.bind(1, states.ids[i]);
    // Stopping halfway does no harm: the states changed here are the caller's own copy, dropped
    // when this returns false.
    if (!TRY(store::db(st.step()))) return false;
    const RowState now = st.int64(0) != 0 ? RowState::duplicate : RowState::ok;
    --count_of(states.counts, RowState::filtered);
    ++count_of(states.counts, now);
    states.states[i] = now;
  }
  return true;
}

}  // namespace

// Gives a copied document the states of its source without a scan. The rows of both must be the
// same, which is not checked apart from the filtered ones. False means nothing was taken over, and
// the copy computes its states when asked.
Result<bool> take_over_row_states(CampaignDoc& copy, CampaignDoc& from, bool sendings_dropped) {
  auto* cache = copy.state_cache.get();
  if (!cache || !cache->watched || copy.conn.in_transaction()) return false;
  auto given = TRY(doc_row_states(from));
  // An empty computed_at means the source is unwatched or inside a transaction, so its states
  // could still be rolled back.
  if (!given || !from.state_cache->computed_at) return false;
  RowStates states = *given;
  if (sendings_dropped && !from.state_cache->filtered.empty() && !TRY(forget_filtered_states(copy.conn, states)))
    return false;
  auto version = TRY(store::db(copy.conn.query_int64("PRAGMA data_version")));
  cache->states = std::move(states);
  cache->filtered = sendings_dropped ? TextSet{} : from.state_cache->filtered;
  // Dropped sendings take the marks with them: the keys read before are no longer the rows'.
  cache->opening_keys = sendings_dropped ? nullptr : std::move(from.state_cache->opening_keys);
  // The copy has its own connection, so its own data version and generation mark the states as
  // current, not those of the source.
  cache->data_version = version.value_or(0);
  cache->forget_notes();
  cache->full = false;
  cache->computed_at = cache->generation;
  return true;
}

// When the states cannot be computed row by row, the SQL query counts them instead, so that
// unknown block reasons still give a total.
Result<StateCounts> doc_state_counts(CampaignDoc& doc) {
  auto states = TRY(doc_row_states(doc));
  if (!states) return count_states_by_query(doc.conn);
  return states->counts;
}

// Starts following a bulk insertion so that its states can be appended without a scan. Call it
// before the insertion's transaction, then add for each row in insertion order, then finish after
// the commit. If a condition fails, the object stays inactive, add and finish do nothing, and the
// usual notes apply.
Result<InsertedStates> InsertedStates::begin(CampaignDoc& doc, std::size_t count) {
  InsertedStates out;
  auto* cache = doc.state_cache.get();
  // Few rows are noted one by one at less cost.
  if (count <= StateCache::max_touched || !cache || !cache->watched || !cache->states || doc.conn.in_transaction() ||
      cache->computed_at != cache->generation)
    return out;
  auto version = TRY(store::db(doc.conn.query_int64("PRAGMA data_version")));
  if (version.value_or(0) != cache->data_version) return out;
  out.seen_ = TextSet(cache->states->ids.size() + count);
  if (!cache->states->ids.empty()) {
    // The first row of a key among the valid ones is the one that is not a duplicate.
    auto st = TRY(store::db(doc.conn.prepare("SELECT email_key FROM recipients NOT INDEXED WHERE syntax_ok = 1")));
    while (TRY(store::db(st.step()))) (void)out.seen_.insert(st.text_view(0));
  }
  out.states_.reserve(count);
  // The baseline that finish compares with, to find out whether anything but the insertion
  // happened in between.
  out.generation_ = cache->generation;
  out.sendings_changes_ = cache->sendings_changes;
  out.data_version_ = cache->data_version;
  out.cache_ = doc.state_cache;
  out.active_ = true;
  return out;
}

// Judges one new row against the keys kept and those added before it. No block reason is passed,
// so the rows must be inserted without one.
void InsertedStates::add(std::string_view token, std::string_view key, bool syntax_ok) {
  if (!active_) return;
  RowState state = RowState::invalid;
  if (syntax_ok) {
    // The key is claimed even if the row then turns out to be filtered, as in the full scan.
    const bool first = seen_.insert(key).second;
    state = first ? RowState::ok : RowState::duplicate;
  }
  // A fresh token can only be filtered by a sending made for a row since deleted.
  if (state != RowState::invalid && !cache_->filtered.empty() && cache_->filtered.find(token)) state = RowState::filtered;
  states_.push_back(state);
}

// Appends the followed states if the insertion was the only change: from generation 40, with 3,000
// ids, the cache must now stand at 3,040. The ids must match the calls to add in number and order.
// When a check fails the cache is left as it is, and the next doc_row_states reads what it needs.
Result<void> InsertedStates::finish(CampaignDoc& doc, const std::vector<std::int64_t>& ids) {
  if (!active_) return {};
  active_ = false;
  auto* cache = doc.state_cache.get();
  if (!cache || !cache->states || ids.size() != states_.size() || doc.conn.in_transaction()) return {};
  // Each row added moved the generation once; any other move is a change we did not follow.
  if (cache->generation != generation_ + ids.size() || cache->sendings_changes != sendings_changes_ ||
      cache->computed_at != generation_)
    return {};
  auto version = TRY(store::db(doc.conn.query_int64("PRAGMA data_version")));
  if (version.value_or(0) != data_version_ || cache->data_version != data_version_) return {};
  auto& kept = *cache->states;
  // Appending keeps the ids sorted only if the new ones all lie above the last kept one; the loop
  // below checks that they also rise among themselves.
  if (!ids.empty() && !kept.ids.empty() && ids.front() <= kept.ids.back()) return {};
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0 && ids[i] <= ids[i - 1]) return {};
  }
  kept.ids.insert(kept.ids.end(), ids.begin(), ids.end());
  kept.states.insert(kept.states.end(), states_.begin(), states_.end());
  for (auto state : states_) ++count_of(kept.counts, state);
  kept.counts.total = static_cast<std::int64_t>(kept.ids.size());
  cache->forget_notes();
  cache->full = false;
  cache->computed_at = cache->generation;
  return {};
}

Result<StateCounts> count_recipients_by_state(sqlite::Connection& conn) {
  auto states = TRY(compute_row_states(conn));
  if (!states) return count_states_by_query(conn);
  return states->counts;
}

// Lets SQL decide the state of each row and groups the answers. Slower than the scan with a hash
// set, but it does not depend on knowing each block reason.
Result<StateCounts> count_states_by_query(sqlite::Connection& conn) {
  auto st = TRY(store::db(conn.prepare(fmt::format("SELECT state, COUNT(*) FROM ({}) GROUP BY state", STATE_QUERY))));
  StateCounts c;
  for (;;) {
    auto row = TRY(store::db(st.step()));
    if (!row) break;
    add_count(c, st.text_view(0), st.int64(1));
  }
  return c;
}

// The French text is what is handed to the translation, so changing it here also changes what is
// looked up there. An unknown state gives an empty label.
std::string state_label(std::string_view state) {
  std::string_view french;
  if (state == "ok") french = "Valide";
  else if (state == "duplicate") french = "Doublon";
  else if (state == "invalid") french = "Invalide";
  else if (state == "bounced") french = "NPAI";
  else if (state == "redlist") french = "Liste rouge";
  else if (state == "unsubscribed") french = "Désabonné";
  else if (state == "filtered") french = "Filtrée à l'envoi";
  else return {};
  return i18n::translate_owned(french);
}

Result<std::set<std::int64_t>> sent_row_ids(sqlite::Connection& conn) {
  auto st = TRY(store::db(conn.prepare(fmt::format("SELECT r.id FROM recipients r WHERE {}", SENT_CONDITION))));
  std::set<std::int64_t> ids;
  for (;;) {
    auto row = TRY(store::db(st.step()));
    if (!row) break;
    ids.insert(st.int64(0));
  }
  return ids;
}

Result<std::int64_t> count_sent_rows(sqlite::Connection& conn) {
  auto n = TRY(store::db(conn.query_int64(fmt::format("SELECT COUNT(*) FROM recipients r WHERE {}", SENT_CONDITION))));
  return n.value_or(0);
}

// Rows already sent are left out by the condition, so they keep their earlier mark and are not in
// the count. Unknown tokens match nothing. The columns written are not among those the update
// trigger watches, so the kept row states remain current.
Result<std::int64_t> mark_sent_by_token(CampaignDoc& doc, const std::vector<std::string>& tokens) {
  auto sql = fmt::format("UPDATE recipients AS r SET sent_marked_at = {0}, updated_at = {0} WHERE r.token = ?1 AND NOT {1}",
                         SQL_NOW, SENT_CONDITION);
  auto n = TRY(store::db(update_each(doc.conn, sql, tokens, [](sqlite::Statement& st, const std::string& t) { st.bind(1, t); })));
  return n;
}

Result<std::int64_t> set_sent_state(CampaignDoc& doc, const records::Target& target, bool sent) {
  auto ids = TRY(selection_ids(doc, target));
  // Marking writes the time; unmarking clears it and stores the highest sending id in sent_reset,
  // or 0 when there are no sendings. With sendings 1 to 7, for instance, it stores 7. Both leave
  // out rows already in the wanted condition.
  auto sql = sent ? fmt::format(
                        "UPDATE recipients AS r SET sent_marked_at = {0}, updated_at = {0} WHERE r.id = ?1 AND NOT {1}",
                        SQL_NOW, SENT_CONDITION)
                  : fmt::format(
                        "UPDATE recipients AS r SET sent_marked_at = NULL, sent_reset = (SELECT COALESCE(MAX(id), 0) "
                        "FROM sendings), updated_at = {} WHERE r.id = ?1 AND {}",
                        SQL_NOW, SENT_CONDITION);
  // Only the rows' sent dates change: the search copy reads them alone again.
  return edit_keys(doc, [&] {
    return store::db(update_each(doc.conn, sql, ids, [](sqlite::Statement& st, std::int64_t id) { st.bind(1, id); }));
  });
}

Result<std::int64_t> refresh_block_reasons(CampaignDoc& doc, const BlockVerdict& verdict) {
  struct Change {
    std::int64_t id;
    std::optional<std::string> reason;
  };
  std::vector<Change> changes;
  {
    // The changes are gathered first and the reading statement closed before any update, so that
    // the table is not modified while it is being walked.
    auto st = TRY(store::db(doc.conn.prepare("SELECT id, email_key, block_reason FROM recipients")));
    for (;;) {
      auto row = TRY(store::db(st.step()));
      if (!row) break;
      // An empty verdict gives no reason for any row, which clears all the reasons stored before.
      auto reason = verdict ? verdict(st.text_view(1)) : std::nullopt;
      // Only rows whose reason differs are written, so block_seen_at keeps its earlier time when
      // the reason is the same.
      if (reason != st.opt_text(2)) changes.push_back(Change{st.int64(0), std::move(reason)});
    }
  }
  if (changes.empty()) return 0;
  // Must be read before the update, which moves the total of changes. If the document had no other
  // change, it is marked clean again below, so that refreshing reasons alone does not make it look
  // modified.
  const bool was_clean = doc.conn.total_changes() == doc.clean_changes;
  TRY(store::db(update_each(doc.conn,
                       fmt::format("UPDATE recipients SET block_reason = ?1, block_seen_at = CASE WHEN ?1 IS NULL THEN "
                                   "NULL ELSE {} END WHERE id = ?2",
                                   SQL_NOW),
                       changes, [](sqlite::Statement& st, const Change& c) { st.bind(1, c.reason).bind(2, c.id); })));
  if (was_clean) mark_clean(doc);
  // A view that filters or sorts by state may now hold the wrong rows, so its ids are read again.
  if (view_depends_on_states(doc)) {
    TRY(refresh_view_ids(doc));
  }
  return static_cast<std::int64_t>(changes.size());
}

// Writes both values for each row without comparing them first: a row with the same reason still
// gets a new block_seen_at and is noted by the update trigger. A null reason clears the time as
// well.
Result<void> set_highlight_and_block(CampaignDoc& doc, const std::vector<HighlightAndBlock>& rows) {
  TRY(store::db(update_each(doc.conn,
                       fmt::format("UPDATE recipients SET highlight = ?2, block_reason = ?3, block_seen_at = CASE WHEN ?3 "
                                   "IS NULL THEN NULL ELSE {} END WHERE id = ?1",
                                   SQL_NOW),
                       rows, [](sqlite::Statement& st, const HighlightAndBlock& r) {
                         st.bind(1, r.id).bind(2, r.highlight).bind(3, r.block_reason);
                       })));
  return {};
}

}  // namespace ruvarivedo::store
