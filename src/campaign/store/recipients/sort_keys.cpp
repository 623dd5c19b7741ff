/*
 * Reads a whole list's sort keys, trims and folds them in C++, and returns them sorted with ids
 * ascending among equal keys. read_rows does this for one statement, either over the whole table
 * or over one range of ids per thread. In the second case read_ranges runs the threads and
 * read_sort_keys_in_parts merges their sorted parts in range order. The statements must deliver
 * rows by ascending id, as both the places and the order of ties rest on it.
 */
#include "campaign/store/recipients/sort_keys.hpp"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "base/try.hpp"

#include "campaign/store/recipients/fold.hpp"
#include "campaign/store/recipients/list_parts.hpp"
#include "campaign/store/file/unicode_case.hpp"

namespace ruvarivedo::store {
namespace {

sqlite::DbResult<void> read_rows(sqlite::Statement& st, SortKeys& out) {
  for (;;) {
    if (!TRY(st.step())) break;
    const std::int64_t id = st.int64(0);
    // Taken before the push, so it is the index the id is about to get in out.ids.
    const auto place = static_cast<std::uint32_t>(out.ids.size());
    out.ids.push_back(id);
    // NULL and text made only of spaces both end up without a key.
    std::string_view raw = st.is_null(1) ? std::string_view{} : trim_unicode_space(st.text_view(1));
    if (raw.empty()) out.keyless.push_back(id);
    else out.keyed.push_back(SortKey{id, place, cor_fold(raw)});
  }
  // Read in id order, so a stable sort keeps ids ascending within a key.
  std::stable_sort(out.keyed.begin(), out.keyed.end(), [](const SortKey& a, const SortKey& b) { return a.key < b.key; });
  return {};
}

}  // namespace

// key_sql goes into the statement as SQL and must give the key as its first column, since
// read_rows looks no further.
sqlite::DbResult<SortKeys> read_sort_keys(sqlite::Connection& conn, const std::string& key_sql) {
  auto st = TRY(conn.prepare(fmt::format("SELECT r.id, {} FROM recipients r ORDER BY r.id", key_sql)));
  SortKeys keys;
  TRY(read_rows(st, keys));
  return keys;
}

bool read_ranges(const std::filesystem::path& file, const std::string& select_sql, const std::vector<IdRange>& ranges,
                 const std::function<sqlite::DbResult<void>(sqlite::Statement&, std::size_t)>& read) {
  // One char per range lets the threads write their own elements at once; the packed bits of
  // vector<bool> would share bytes and race.
  std::vector<char> ok(ranges.size(), 0);
  {
    // The inner scope makes the jthreads join before `ok` is read and before what they refer to
    // goes away.
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      threads.emplace_back([&, i] {
        auto conn = sqlite::Connection::open_read_only(file);
        if (!conn) return;
        auto st = conn->prepare(select_sql + " WHERE r.id BETWEEN ?1 AND ?2 ORDER BY r.id");
        if (!st) return;
        st->bind(1, ranges[i].from).bind(2, ranges[i].to);
        // `read` runs on several threads together, so it may write only to what belongs to range
        // i. An early return above leaves this entry 0, which counts as a failure.
        ok[i] = read(*st, i) ? 1 : 0;
      });
    }
  }
  return std::all_of(ok.begin(), ok.end(), [](char good) { return good != 0; });
}

std::optional<SortKeys> read_sort_keys_in_parts(const std::filesystem::path& file, const std::string& key_sql,
                                                std::int64_t first_id, std::int64_t last_id, std::size_t readers) {
  std::vector<SortKeys> parts(readers);
  if (!read_ranges(file, fmt::format("SELECT r.id, {} FROM recipients r", key_sql), id_ranges(first_id, last_id, readers),
                   [&](sqlite::Statement& st, std::size_t i) { return read_rows(st, parts[i]); }))
    return std::nullopt;
  SortKeys keys;
  std::size_t rows = 0, keyed = 0;
  for (const auto& p : parts) {
    rows += p.ids.size();
    keyed += p.keyed.size();
  }
  keys.ids.reserve(rows);
  keys.keyed.reserve(keyed);
  for (auto& p : parts) {
    // Places counted from 0 in each part: after a first part of 3 rows, place 0 of the second
    // becomes 3.
    const auto offset = static_cast<std::uint32_t>(keys.ids.size());
    keys.ids.insert(keys.ids.end(), p.ids.begin(), p.ids.end());
    keys.keyless.insert(keys.keyless.end(), p.keyless.begin(), p.keyless.end());
    const auto middle = static_cast<std::ptrdiff_t>(keys.keyed.size());
    for (auto& k : p.keyed) keys.keyed.push_back(SortKey{k.id, k.place + offset, std::move(k.key)});
    // Frees the emptied part before the merge, so that its memory is not held alongside the
    // growing result.
    p = SortKeys{};
    // The parts are ranges of ids in order: on equal keys the earlier part's rows stay first.
    std::inplace_merge(keys.keyed.begin(), keys.keyed.begin() + middle, keys.keyed.end(),
                       [](const SortKey& a, const SortKey& b) { return a.key < b.key; });
  }
  return keys;
}

}  // namespace ruvarivedo::store
