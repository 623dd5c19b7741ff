#pragma once
// The first sort of a long list by the address or a user column, from the keys the quick
// search's copy already holds folded: the first page is picked at once, and the whole order and
// its kept form are finished on threads of their own (view_ids.hpp).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/file/view_ids.hpp"

namespace ruvarivedo::store {

struct SearchCopy;

// Every row's key, pointing into the search copy's text, which does not change while a sort reads
// it (the copy waits for the sort named in its `sorting` first).
struct CopyKeys {
  struct Key {
    std::uint64_t prefix;  // the first eight bytes, big-endian: most comparisons end there
    const char* data;
    std::uint32_t size;
    std::uint32_t place;  // in the copy's ids
  };
  std::shared_ptr<const SearchCopy> copy;
  std::vector<Key> keyed;
  std::vector<std::uint32_t> keyless;  // ascending places
  std::vector<std::uint32_t> unread;   // ascending places whose key the copy cannot tell
  std::vector<std::string> read_keys;  // the keys of the unread rows, as the table gave them
};

// The keys of the copy's cell `cell` (0: the address; i: the copy's i-th column), folded and
// trimmed as a sort reads them. A row whose text the copy does not hold (bad UTF-8, no address)
// or that has a stray separator in a cell goes to `unread`.
// With `only` (ascending places), the keys of those rows alone.
CopyKeys copy_keys(std::shared_ptr<const SearchCopy> copy, std::size_t cell,
                   const std::vector<std::uint32_t>* only = nullptr);
// The keys of the `unread` rows, in their order, read from the table (none: the row has no key).
void set_unread_keys(CopyKeys& keys, std::vector<std::optional<std::string>> read);

// The whole order of the keys at once, in `asc` (equal keys by place, keyless rows last, by place):
// for the few rows a search shows, where a first sort of the whole list is handed over early.
std::vector<std::int64_t> sorted_copy_ids(CopyKeys keys, bool asc);

// Picks the first `head` ids of the order in `asc`, and starts the whole order: the kept order
// (filled from `meta`'s other fields) and the view that `view_of` walks from it. With `in_view`
// (one flag per place of the copy's ids), the first ids are picked among the flagged rows only,
// `view_size` of them, as a search or a filter shows them.
std::shared_ptr<PendingView> start_copy_sort(CopyKeys keys, bool asc, std::size_t head, KeptSort meta,
                                             std::function<std::vector<std::int64_t>(const KeptSort&)> view_of,
                                             const std::vector<std::uint8_t>* in_view = nullptr,
                                             std::size_t view_size = 0);

}  // namespace ruvarivedo::store
