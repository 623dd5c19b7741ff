#include "campaign/store/recipients/kept_sort.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>

#include "base/try.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/recipients/fold.hpp"
#include "campaign/store/recipients/list_parts.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/recipients/search_conditions.hpp"
#include "campaign/store/recipients/copy_sort.hpp"
#include "campaign/store/recipients/ranked_keys.hpp"
#include "campaign/store/recipients/search_copy.hpp"
#include "campaign/store/recipients/small_keys.hpp"
#include "campaign/store/recipients/sort_keys.hpp"
#include "campaign/store/recipients/sort_reading.hpp"
#include "campaign/store/recipients/state_sql.hpp"
#include "campaign/store/recipients/text_set.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "campaign/store/file/db_result.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::store {
namespace {

namespace kept {

// Takes the id out of its run (or of the keyless rows); a run left empty goes.
void take_out(KeptSort& k, std::size_t place) {
  const std::int64_t id = k.by_id[place];
  const std::uint32_t run = k.run_of[place];
  if (run == KeptSort::no_key) {
    k.keyless.erase(std::lower_bound(k.keyless.begin(), k.keyless.end(), id));
    return;
  }
  const auto from = k.keyed.begin() + k.group_starts[run], to = k.keyed.begin() + static_cast<std::ptrdiff_t>(k.run_end(run));
  k.keyed.erase(std::lower_bound(from, to, id));
  for (std::size_t r = run + 1; r < k.group_starts.size(); ++r) --k.group_starts[r];
  if (k.run_end(run) > k.group_starts[run]) return;
  k.group_starts.erase(k.group_starts.begin() + run);
  k.key_at.erase(k.key_at.begin() + run);
  k.key_size.erase(k.key_size.begin() + run);
  for (auto& r : k.run_of)
    if (r != KeptSort::no_key && r > run) --r;
}

// Puts the id into the run of its key, made when no row has that key yet; returns the run.
std::uint32_t put_in(KeptSort& k, std::int64_t id, const std::optional<std::string>& key) {
  if (!key) {
    k.keyless.insert(std::lower_bound(k.keyless.begin(), k.keyless.end(), id), id);
    return KeptSort::no_key;
  }
  std::size_t lo = 0, hi = k.group_starts.size();
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (k.run_key(mid) < *key) lo = mid + 1;
    else hi = mid;
  }
  const auto run = static_cast<std::uint32_t>(lo);
  if (run < k.group_starts.size() && k.run_key(run) == *key) {
    const auto from = k.keyed.begin() + k.group_starts[run], to = k.keyed.begin() + static_cast<std::ptrdiff_t>(k.run_end(run));
    k.keyed.insert(std::lower_bound(from, to, id), id);
  } else {
    const auto at = run < k.group_starts.size() ? k.group_starts[run] : static_cast<std::uint32_t>(k.keyed.size());
    k.keyed.insert(k.keyed.begin() + at, id);
    for (auto& r : k.run_of)
      if (r != KeptSort::no_key && r >= run) ++r;
    k.group_starts.insert(k.group_starts.begin() + run, at);
    k.key_at.insert(k.key_at.begin() + run, k.key_text.size());
    k.key_size.insert(k.key_size.begin() + run, static_cast<std::uint32_t>(key->size()));
    k.key_text += *key;
  }
  for (std::size_t r = run + 1; r < k.group_starts.size(); ++r) ++k.group_starts[r];
  return run;
}

}  // namespace kept

// Brings the kept order to the rows noted since it was made or last looked: each one read again
// and, when its key changed, moved to the run of its new key (rows added or gone too). False
// when there were too many to move one by one, for the caller to sort again.
Result<bool> follow_edits(CampaignDoc& doc, KeptSort& order, const std::string& key_sql, SearchCopy& watched) {
  if (watched.sort_full) return false;
  if (watched.sort_touched.empty()) return true;
  std::vector<std::int64_t> ids = watched.sort_touched;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  // Each move shifts the vectors of the whole list: beyond a few, one sort costs less.
  if (ids.size() > 256) return false;
  auto st = TRY(store::db(doc.conn.prepare(fmt::format("SELECT {} FROM recipients r WHERE r.id = ?1", key_sql))));
  struct Now {
    std::int64_t id;
    bool exists;
    std::optional<std::string> key;  // folded; none for a row without a key
  };
  std::vector<Now> rows;
  for (auto id : ids) {
    st.reset();
    st.bind(1, id);
    Now n{id, TRY(store::db(st.step())), std::nullopt};
    if (n.exists && !st.is_null(0)) {
      std::string_view raw = trim_unicode_space(st.text_view(0));
      if (!raw.empty()) n.key = cor_fold(raw);
    }
    rows.push_back(std::move(n));
  }
  for (const auto& n : rows) {
    auto it = std::lower_bound(order.by_id.begin(), order.by_id.end(), n.id);
    const bool kept_row = it != order.by_id.end() && *it == n.id;
    auto place = static_cast<std::size_t>(it - order.by_id.begin());
    if (kept_row) {
      const std::uint32_t run = order.run_of[place];
      const bool same = n.exists && (run == KeptSort::no_key ? !n.key : n.key && order.run_key(run) == *n.key);
      if (same) continue;
      kept::take_out(order, place);
      if (!n.exists) {
        order.by_id.erase(order.by_id.begin() + static_cast<std::ptrdiff_t>(place));
        order.run_of.erase(order.run_of.begin() + static_cast<std::ptrdiff_t>(place));
        continue;
      }
    } else {
      if (!n.exists) continue;
      order.by_id.insert(order.by_id.begin() + static_cast<std::ptrdiff_t>(place), n.id);
      order.run_of.insert(order.run_of.begin() + static_cast<std::ptrdiff_t>(place), KeptSort::no_key);
    }
    const auto run = kept::put_in(order, n.id, n.key);
    order.run_of[place] = run;
  }
  // Inside a transaction a rollback fires no trigger: the rows stay noted, to be read again
  // (and moved back) once it is over.
  if (!doc.conn.in_transaction()) watched.sort_touched.clear();
  return true;
}

// The grid shows at most this many rows at once: a first sort handed over early picks that many.
constexpr std::size_t deferred_head = 1000;
// Below, a whole sort costs less than starting threads for it.
constexpr std::size_t deferred_from_rows = 20000;

// Flags the places of the copy's ids that `members` (ascending) holds; none when one of them is
// not in the copy, whose order could not place it.
std::optional<std::vector<std::uint8_t>> places_in_view(const SearchCopy& copy, const std::vector<std::int64_t>& members) {
  std::vector<std::uint8_t> in_view(copy.ids.size(), 0);
  // Both ascending: one walk over the two.
  std::size_t p = 0;
  for (auto id : members) {
    while (p < copy.ids.size() && copy.ids[p] < id) ++p;
    if (p == copy.ids.size() || copy.ids[p] != id) return std::nullopt;
    in_view[p] = 1;
  }
  return in_view;
}

// The cell of the copy's haystacks that holds the sort's key: 0 for the address, k for its k-th
// column; none for any other sort.
std::optional<std::size_t> copy_cell(const SearchCopy& copy, const std::string& sort_by, const std::vector<Column>& columns) {
  if (sort_by == "email") return 0;
  for (const auto& c : columns) {
    if (sort_by != column_sql_name(c.id)) continue;
    auto at = std::find(copy.columns.begin(), copy.columns.end(), c.id);
    if (at != copy.columns.end()) return static_cast<std::size_t>(at - copy.columns.begin()) + 1;
  }
  return std::nullopt;
}

// The keys of the rows the copy cannot tell, read from the table.
Result<void> read_unread_keys(CampaignDoc& doc, const SearchCopy& copy, const std::string& key_sql, CopyKeys& keys) {
  if (keys.unread.empty()) return {};
  auto st = TRY(store::db(doc.conn.prepare(fmt::format("SELECT {} FROM recipients r WHERE r.id = ?1", key_sql))));
  std::vector<std::optional<std::string>> read;
  for (auto place : keys.unread) {
    st.reset();
    st.bind(1, copy.ids[place]);
    TRY(store::db(st.step()));
    std::string_view raw = st.is_null(0) ? std::string_view{} : trim_unicode_space(st.text_view(0));
    read.push_back(raw.empty() ? std::nullopt : std::optional(cor_fold(raw)));
  }
  set_unread_keys(keys, std::move(read));
  return {};
}

// A search or a filter that shows at most this share of the list has its rows sorted alone, at
// once: sorting the whole list for them would cost more than the whole order they need.
constexpr std::size_t members_alone_share = 4;

// The rows of `members` (ascending) in the order by the address or a user column, from the keys
// the copy holds for them alone; none when the copy is not ready, the list is short or they are
// too many for that.
Result<std::optional<std::vector<std::int64_t>>> sort_members_from_copy(CampaignDoc& doc, const std::string& sort_by,
                                                                      const std::string& key_sql,
                                                                      const std::vector<Column>& columns, bool asc,
                                                                      const std::vector<std::int64_t>& members) {
  using Out = std::optional<std::vector<std::int64_t>>;
  auto* copy = TRY(ready_search_copy(doc));
  if (!copy || copy->ids.size() < deferred_from_rows || members.size() * members_alone_share > copy->ids.size())
    return Out{};
  const auto cell = copy_cell(*copy, sort_by, columns);
  if (!cell) return Out{};
  std::vector<std::uint32_t> places;
  places.reserve(members.size());
  // Both ascending: one walk over the two.
  std::size_t p = 0;
  for (auto id : members) {
    while (p < copy->ids.size() && copy->ids[p] < id) ++p;
    if (p == copy->ids.size() || copy->ids[p] != id) return Out{};
    places.push_back(static_cast<std::uint32_t>(p));
  }
  auto keys = copy_keys(doc.search_copy, *cell, &places);
  TRY(read_unread_keys(doc, *copy, key_sql, keys));
  return Out{sorted_copy_ids(std::move(keys), asc)};
}

// The order by the address or a user column from the keys the search copy holds, the whole
// list's or that of `members`; nullptr when the copy is not ready or the list is short.
Result<std::shared_ptr<PendingView>> sort_from_copy(CampaignDoc& doc, const std::string& sort_by,
                                                   const std::string& key_sql, const std::vector<Column>& columns,
                                                   KeptSort meta, bool asc, const std::vector<std::int64_t>* members) {
  auto* copy = TRY(ready_search_copy(doc));
  if (!copy || copy->ids.size() < deferred_from_rows) return nullptr;
  std::optional<std::vector<std::uint8_t>> in_view;
  if (members) {
    in_view = places_in_view(*copy, *members);
    if (!in_view) return nullptr;
  }
  const auto cell = copy_cell(*copy, sort_by, columns);
  if (!cell) return nullptr;
  auto keys = copy_keys(doc.search_copy, *cell);
  TRY(read_unread_keys(doc, *copy, key_sql, keys));
  std::function<std::vector<std::int64_t>(const KeptSort&)> view_of;
  if (members)
    view_of = [asc, shown = *members](const KeptSort& order) { return walk_order(order, asc, &shown); };
  else
    view_of = [asc](const KeptSort& order) { return walk_order(order, asc, nullptr); };
  auto sort = start_copy_sort(std::move(keys), asc, deferred_head, std::move(meta), std::move(view_of),
                              in_view ? &*in_view : nullptr, members ? members->size() : 0);
  doc.search_copy->sorting = sort;
  return sort;
}

// The kept order by a key of few values (the sent date, the colour, the consent), from the rows
// ranked in parts of ascending ids: a counting sort, no text compared per row.
std::shared_ptr<KeptSort> ranked_order(const std::vector<RankedKeys>& parts) {
  std::vector<RankedKeys::Runs> runs;
  std::vector<std::string> keys;  // every part's, ascending, once
  for (const auto& p : parts) {
    runs.push_back(p.runs());
    keys.insert(keys.end(), runs.back().keys.begin(), runs.back().keys.end());
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  auto order = std::make_shared<KeptSort>();
  std::vector<std::size_t> base;  // where each part's rows start in by_id
  for (auto& p : parts) {
    base.push_back(order->by_id.size());
    order->by_id.insert(order->by_id.end(), p.ids.begin(), p.ids.end());
    order->keyless.insert(order->keyless.end(), p.keyless.begin(), p.keyless.end());
  }
  order->run_of.assign(order->by_id.size(), KeptSort::no_key);
  // Each part's runs in the order of the keys: a key's rows are its parts' rows one part after
  // the other, hence in id order.
  std::vector<std::size_t> next(parts.size(), 0);
  for (std::size_t g = 0; g < keys.size(); ++g) {
    const auto run = static_cast<std::uint32_t>(g);
    order->group_starts.push_back(static_cast<std::uint32_t>(order->keyed.size()));
    order->key_at.push_back(order->key_text.size());
    order->key_size.push_back(static_cast<std::uint32_t>(keys[g].size()));
    order->key_text += keys[g];
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const auto& r = runs[p];
      if (next[p] >= r.keys.size() || r.keys[next[p]] != keys[g]) continue;
      for (std::size_t i = r.starts[next[p]]; i < r.starts[next[p] + 1]; ++i) {
        order->keyed.push_back(parts[p].ids[r.places[i]]);
        order->run_of[base[p] + r.places[i]] = run;
      }
      ++next[p];
    }
  }
  return order;
}

}  // namespace

Result<const KeptSort*> kept_order(CampaignDoc& doc, const std::string& sort_by, Deferral* defer) {
  if (auto made = doc.view_ids.take_kept()) doc.kept_sort = std::move(made);
  auto columns = TRY(list_columns(doc.conn));
  std::string key_sql;
  if (sort_by == "email") key_sql = "r.email";
  if (sort_by == "consent" || sort_by == "highlight") key_sql = sort_key_sql(sort_by, columns);
  if (sort_by == "sent") key_sql = std::string(SENT_AT_EXPRESSION);
  for (const auto& c : columns)
    if (sort_by == column_sql_name(c.id)) key_sql = fmt::format("r.{}", quoted_column(c.id));
  if (key_sql.empty()) return nullptr;
  auto* watched = TRY(watched_rows(doc));
  if (!watched) return nullptr;
  std::vector<std::int64_t> column_ids;
  for (const auto& c : columns) column_ids.push_back(c.id);
  auto version = TRY(store::db(doc.conn.query_int64("PRAGMA data_version")));
  const std::int64_t data_version = version.value_or(0);
  auto& kept = doc.kept_sort;
  if (kept && kept->reusable && kept->sort_by == sort_by && kept->columns == column_ids &&
      kept->data_version == data_version && (sort_by != "sent" || kept->sendings_changes == doc.state_cache->sendings_changes) &&
      TRY(follow_edits(doc, *kept, key_sql, *watched)))
    return kept.get();

  // A search's few rows sorted alone: the kept order stays, still following the edits noted.
  if (defer && defer->members) {
    auto sorted = TRY(sort_members_from_copy(doc, sort_by, key_sql, columns, defer->asc, *defer->members));
    if (sorted) {
      defer->sorted = std::move(*sorted);
      return nullptr;
    }
  }
  // What is read from here on is what the order reflects.
  watched->sort_touched.clear();
  watched->sort_full = false;
  if (defer) {
    KeptSort meta;
    meta.sort_by = sort_by;
    meta.columns = column_ids;
    meta.data_version = data_version;
    auto started = TRY(sort_from_copy(doc, sort_by, key_sql, columns, std::move(meta), defer->asc, defer->members));
    if (started) {
      kept.reset();
      defer->started = std::move(started);
      return nullptr;
    }
  }
  if (sort_by == "sent" || sort_by == "consent" || sort_by == "highlight") {
    // The keys the search copy holds beside its texts, as the table now stands: no read of it.
    SearchCopy* held = TRY(ready_search_copy(doc)) ? watched : nullptr;
    // Sent dates still being numbered since the opening: waited for, which costs less than reading them.
    if (held && sort_by == "sent") TRY(take_sent_numbers(doc, true));
    const std::uint64_t sendings_changes = doc.state_cache->sendings_changes;
    if (held && (sort_by != "sent" || held->small.sendings_changes == sendings_changes)) {
      if (auto order = small_key_order(held->ids, held->small, sort_by)) {
        order->sort_by = sort_by;
        order->columns = std::move(column_ids);
        order->data_version = data_version;
        order->sendings_changes = sendings_changes;
        kept = std::move(order);
        return kept.get();
      }
    }
    std::vector<RankedKeys> parts;
    if (sort_by == "sent") {
      auto dates = TRY(read_sent_dates(doc.conn));
      auto ranked = TRY(rank_every_sent_date(doc, dates));
      parts = std::move(ranked);
      // The sendings changed since the copy numbered its sent dates: numbered again from these,
      // so that the next first sort by them reads nothing.
      if (held && renumber_sent(held->ids, held->small, parts)) {
        held->small.sendings_changes = sendings_changes;
        held->small.sent_known = true;
      }
    } else {
      auto ranked = TRY(rank_every_key(doc, key_sql));
      parts = std::move(ranked);
    }
    auto order = ranked_order(parts);
    parts.clear();
    order->sort_by = sort_by;
    order->columns = std::move(column_ids);
    order->data_version = data_version;
    if (sort_by == "sent") order->sendings_changes = doc.state_cache->sendings_changes;
    if (doc.conn.in_transaction()) order->reusable = false;
    kept = std::move(order);
    return kept.get();
  }
  std::optional<SortKeys> keys;
  // A long list is read over a few read connections at once; they see what this one sees only
  // outside a transaction.
  if (!doc.conn.in_transaction() && !doc.work_path.empty()) {
    auto bounds = TRY(store::db(doc.conn.prepare("SELECT count(*), min(id), max(id) FROM recipients")));
    TRY(store::db(bounds.step()));
    const std::size_t readers = parts_for(bounds.int64(0));
    if (readers > 1)
      keys = read_sort_keys_in_parts(doc.work_path, key_sql, bounds.int64(1), bounds.int64(2), readers);
  }
  if (!keys) {
    auto read = TRY(store::db(read_sort_keys(doc.conn, key_sql)));
    keys = std::move(read);
  }
  auto order = std::make_shared<KeptSort>();
  order->by_id = std::move(keys->ids);
  order->keyless = std::move(keys->keyless);
  const auto& keyed = keys->keyed;
  order->keyed.reserve(keyed.size());
  order->run_of.assign(order->by_id.size(), KeptSort::no_key);
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    if (i == 0 || keyed[i].key != keyed[i - 1].key) {
      order->group_starts.push_back(static_cast<std::uint32_t>(i));
      order->key_at.push_back(order->key_text.size());
      order->key_size.push_back(static_cast<std::uint32_t>(keyed[i].key.size()));
      order->key_text += keyed[i].key;
    }
    order->run_of[keyed[i].place] = static_cast<std::uint32_t>(order->group_starts.size() - 1);
    order->keyed.push_back(keyed[i].id);
  }
  keys.reset();
  order->sort_by = sort_by;
  order->columns = std::move(column_ids);
  order->data_version = data_version;
  // Read inside a transaction, it could be rolled back unseen: used once, not kept.
  if (doc.conn.in_transaction()) order->reusable = false;
  kept = std::move(order);
  return kept.get();
}

std::vector<std::int64_t> walk_order(const KeptSort& order, bool asc, const std::vector<std::int64_t>* members) {
  // The members as one flag per id when their ids are close together, else a search per row.
  std::vector<std::uint8_t> flags;
  std::int64_t first = 0;
  if (members && !members->empty()) {
    first = members->front();
    const std::int64_t span = members->back() - first + 1;
    if (span <= 4 * static_cast<std::int64_t>(members->size()) + 65536) {
      flags.assign(static_cast<std::size_t>(span), 0);
      for (auto id : *members) flags[static_cast<std::size_t>(id - first)] = 1;
    }
  }
  const auto wanted = [&](std::int64_t id) {
    if (!members) return true;
    if (!flags.empty())
      return id >= first && id - first < static_cast<std::int64_t>(flags.size()) && flags[static_cast<std::size_t>(id - first)];
    return std::binary_search(members->begin(), members->end(), id);
  };
  std::vector<std::int64_t> ids;
  ids.reserve(members ? members->size() : order.keyed.size() + order.keyless.size());
  if (asc) {
    for (auto id : order.keyed)
      if (wanted(id)) ids.push_back(id);
  } else {
    for (std::size_t g = order.group_starts.size(); g-- > 0;) {
      const std::size_t end = g + 1 < order.group_starts.size() ? order.group_starts[g + 1] : order.keyed.size();
      for (std::size_t i = order.group_starts[g]; i < end; ++i)
        if (wanted(order.keyed[i])) ids.push_back(order.keyed[i]);
    }
  }
  for (auto id : order.keyless)
    if (wanted(id)) ids.push_back(id);
  return ids;
}

}  // namespace ruvarivedo::store
