#include "campaign/store/recipients/copy_sort.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <string_view>
#include <thread>

#include "campaign/store/recipients/list_parts.hpp"
#include "campaign/store/recipients/search_copy.hpp"
#include "campaign/store/file/unicode_case.hpp"

namespace ruvarivedo::store {
namespace {

using Key = CopyKeys::Key;

std::uint64_t prefix_of(std::string_view key) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8; ++i) v = (v << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
  return v;
}

bool ascii_space(unsigned char b) { return b == ' ' || (b >= '\t' && b <= '\r'); }

// The trim a sort applies to the raw cell; folding leaves every space as it is and makes none, so
// trimming the folded text gives the same key.
std::string_view trimmed(std::string_view s) {
  if (s.empty()) return s;
  const auto first = static_cast<unsigned char>(s.front()), last = static_cast<unsigned char>(s.back());
  if (first < 0x80 && last < 0x80 && !ascii_space(first) && !ascii_space(last)) return s;
  return trim_unicode_space(s);
}

std::string_view key_of(const Key& k) { return std::string_view(k.data, k.size); }

// Ascending by key, then by place: every row once, so that no sort has to be stable.
struct Ascending {
  bool operator()(const Key& a, const Key& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (const int c = key_of(a).compare(key_of(b)); c != 0) return c < 0;
    return a.place < b.place;
  }
};

// Descending by key, rows of one key still by place, as the kept order walks them backwards.
struct Descending {
  bool operator()(const Key& a, const Key& b) const {
    if (a.prefix != b.prefix) return a.prefix > b.prefix;
    if (const int c = key_of(a).compare(key_of(b)); c != 0) return c > 0;
    return a.place < b.place;
  }
};

// The `k` first keys in the order of `less`, sorted; only of the flagged places when `in_view` is given.
template <class Less>
std::vector<Key> first_keys(const std::vector<Key>& keys, std::size_t k, Less less,
                            const std::vector<std::uint8_t>* in_view) {
  const std::size_t parts = parts_for(static_cast<std::int64_t>(keys.size()));
  std::vector<std::vector<Key>> best(parts);
  in_parts(keys.size(), parts, [&](std::size_t t, std::size_t from, std::size_t to) {
    auto& heap = best[t];  // the worst of the best on top
    heap.reserve(k + 1);
    for (std::size_t i = from; i < to; ++i) {
      if (in_view && !(*in_view)[keys[i].place]) continue;
      if (heap.size() < k) {
        heap.push_back(keys[i]);
        std::push_heap(heap.begin(), heap.end(), less);
      } else if (k > 0 && less(keys[i], heap.front())) {
        std::pop_heap(heap.begin(), heap.end(), less);
        heap.back() = keys[i];
        std::push_heap(heap.begin(), heap.end(), less);
      }
    }
  });
  std::vector<Key> out;
  for (auto& b : best) out.insert(out.end(), b.begin(), b.end());
  std::sort(out.begin(), out.end(), less);
  if (out.size() > k) out.resize(k);
  return out;
}

// A sample sort: the keys cut into as many buckets as threads by splitters drawn from them, then
// each bucket sorted on its own thread. Every key is distinct (the place decides ties), so the
// buckets stay even however many rows share a key.
template <class Less>
void sort_keys(std::vector<Key>& keys, const Less& less, const std::atomic<bool>& stop) {
  const std::size_t n = keys.size(), threads = parts_for(static_cast<std::int64_t>(n));
  if (threads <= 1) {
    std::sort(keys.begin(), keys.end(), less);
    return;
  }
  constexpr std::size_t per_bucket = 64;
  std::vector<Key> sample;
  for (std::size_t i = 0; i < threads * per_bucket; ++i) sample.push_back(keys[i * n / (threads * per_bucket)]);
  std::sort(sample.begin(), sample.end(), less);
  std::vector<Key> splitters;
  for (std::size_t b = 1; b < threads; ++b) splitters.push_back(sample[b * per_bucket]);
  std::vector<std::uint8_t> bucket(n);
  std::vector<std::vector<std::size_t>> counts(threads, std::vector<std::size_t>(threads, 0));
  in_parts(n, threads, [&](std::size_t t, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      const auto b = static_cast<std::size_t>(std::upper_bound(splitters.begin(), splitters.end(), keys[i], less) -
                                              splitters.begin());
      bucket[i] = static_cast<std::uint8_t>(b);
      ++counts[t][b];
    }
  });
  if (stop) return;
  std::vector<std::size_t> starts(threads + 1, 0);
  for (std::size_t b = 0; b < threads; ++b) {
    starts[b + 1] = starts[b];
    for (std::size_t t = 0; t < threads; ++t) starts[b + 1] += counts[t][b];
  }
  // Where each thread writes its keys of each bucket: after the earlier threads' keys of it.
  std::vector<std::vector<std::size_t>> next(threads, std::vector<std::size_t>(threads));
  for (std::size_t b = 0; b < threads; ++b) {
    std::size_t at = starts[b];
    for (std::size_t t = 0; t < threads; ++t) {
      next[t][b] = at;
      at += counts[t][b];
    }
  }
  std::vector<Key> out(n);
  in_parts(n, threads, [&](std::size_t t, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) out[next[t][bucket[i]]++] = keys[i];
  });
  bucket = {};
  keys = {};
  in_parts(threads, threads, [&](std::size_t b, std::size_t, std::size_t) {
    if (!stop) std::sort(out.begin() + static_cast<std::ptrdiff_t>(starts[b]),
                         out.begin() + static_cast<std::ptrdiff_t>(starts[b + 1]), less);
  });
  keys = std::move(out);
}

struct CopySort : PendingView {
  CopyKeys keys;
  KeptSort meta;
  std::function<std::vector<std::int64_t>(const KeptSort&)> view_of;
  std::atomic<bool> stop{false};
  std::jthread runner;  // last: it goes first, joined before what it reads

  void wait() override {
    if (runner.joinable()) runner.join();
  }
  ~CopySort() override {
    stop = true;
    wait();
  }

  void run() {
    const Ascending less;
    sort_keys(keys.keyed, less, stop);
    if (stop) return;
    const auto& ids_of = keys.copy->ids;
    auto order = std::make_shared<KeptSort>(std::move(meta));
    order->keyed.reserve(keys.keyed.size());
    order->run_of.assign(ids_of.size(), KeptSort::no_key);
    std::string_view previous;
    for (std::size_t i = 0; i < keys.keyed.size(); ++i) {
      const auto& k = keys.keyed[i];
      const std::string_view key = key_of(k);
      if (i == 0 || key != previous) {
        order->group_starts.push_back(static_cast<std::uint32_t>(i));
        order->key_at.push_back(order->key_text.size());
        order->key_size.push_back(k.size);
        order->key_text += key;
        previous = key;
      }
      order->run_of[k.place] = static_cast<std::uint32_t>(order->group_starts.size() - 1);
      order->keyed.push_back(ids_of[k.place]);
    }
    order->keyless.reserve(keys.keyless.size());
    for (auto p : keys.keyless) order->keyless.push_back(ids_of[p]);
    order->by_id = ids_of;
    keys = CopyKeys{};  // the copy may change from here on
    ids = view_of(*order);
    kept = std::move(order);
    finished = true;
  }
};

}  // namespace

CopyKeys copy_keys(std::shared_ptr<const SearchCopy> shared, std::size_t cell, const std::vector<std::uint32_t>* only) {
  const SearchCopy& copy = *shared;
  const std::size_t n = only ? only->size() : copy.ids.size(), separators = copy.columns.size();
  const std::size_t parts = parts_for(static_cast<std::int64_t>(n));
  struct Part {
    std::vector<Key> keyed;
    std::vector<std::uint32_t> keyless, unread;
  };
  std::vector<Part> got(parts);
  in_parts(n, parts, [&](std::size_t t, std::size_t from, std::size_t to) {
    auto& out = got[t];
    out.keyed.reserve(to - from);
    for (std::size_t i = from; i < to; ++i) {
      const auto place = only ? (*only)[i] : static_cast<std::uint32_t>(i);
      const std::string_view hay(copy.text.data() + copy.at[place], copy.size[place]);
      if (hay.empty() || static_cast<std::size_t>(std::count(hay.begin(), hay.end(), '\x01')) != separators) {
        out.unread.push_back(place);
        continue;
      }
      std::size_t begin = 0;
      for (std::size_t c = 0; c < cell; ++c) begin = hay.find('\x01', begin) + 1;
      const std::string_view key = trimmed(hay.substr(begin, hay.find('\x01', begin) - begin));
      if (key.empty()) out.keyless.push_back(place);
      else out.keyed.push_back(Key{prefix_of(key), key.data(), static_cast<std::uint32_t>(key.size()), place});
    }
  });
  CopyKeys keys;
  keys.copy = std::move(shared);
  std::vector<std::size_t> starts{0};
  for (const auto& g : got) starts.push_back(starts.back() + g.keyed.size());
  keys.keyed.resize(starts.back());
  in_parts(parts, parts, [&](std::size_t t, std::size_t, std::size_t) {
    std::copy(got[t].keyed.begin(), got[t].keyed.end(), keys.keyed.begin() + static_cast<std::ptrdiff_t>(starts[t]));
    got[t].keyed = {};
  });
  for (const auto& g : got) {
    keys.keyless.insert(keys.keyless.end(), g.keyless.begin(), g.keyless.end());
    keys.unread.insert(keys.unread.end(), g.unread.begin(), g.unread.end());
  }
  return keys;
}

void set_unread_keys(CopyKeys& keys, std::vector<std::optional<std::string>> read) {
  // Reserved once: the keys point into these texts, which must not move.
  keys.read_keys.reserve(read.size());
  std::vector<std::uint32_t> keyless;
  for (std::size_t i = 0; i < read.size(); ++i) {
    const auto place = keys.unread[i];
    if (!read[i]) {
      keyless.push_back(place);
      continue;
    }
    const auto& key = keys.read_keys.emplace_back(std::move(*read[i]));
    keys.keyed.push_back(Key{prefix_of(key), key.data(), static_cast<std::uint32_t>(key.size()), place});
  }
  std::vector<std::uint32_t> merged;
  merged.reserve(keys.keyless.size() + keyless.size());
  std::merge(keys.keyless.begin(), keys.keyless.end(), keyless.begin(), keyless.end(), std::back_inserter(merged));
  keys.keyless = std::move(merged);
  keys.unread.clear();
}

namespace {

std::uint64_t word_at(const Key& k, std::size_t from) {
  std::uint64_t v = 0;
  for (std::size_t i = from; i < from + 8; ++i) v = (v << 8) | (i < k.size ? static_cast<unsigned char>(k.data[i]) : 0u);
  return v;
}

// Sorts keys whose first `from` bytes are alike by their next eight bytes, read once into `prefix`
// and compared as one number; only a run of keys alike there too goes on to the eight after. A key
// that ends within these eight bytes comes before the longer ones alike so far (after them when
// descending), shorter before longer; rows of one key stay by place.
void sort_by_words(std::vector<Key>& keys, std::size_t begin, std::size_t end, std::size_t from, bool asc) {
  if (end - begin < 2) return;
  for (std::size_t i = begin; i < end; ++i) keys[i].prefix = word_at(keys[i], from);
  const auto first = keys.begin() + static_cast<std::ptrdiff_t>(begin), last = keys.begin() + static_cast<std::ptrdiff_t>(end);
  const std::size_t next = from + 8;
  std::sort(first, last, [asc, next](const Key& a, const Key& b) {
    if (a.prefix != b.prefix) return asc ? a.prefix < b.prefix : a.prefix > b.prefix;
    // Alike so far: a key that ends here is shorter than one that goes on.
    const std::size_t sa = std::min<std::size_t>(a.size, next), sb = std::min<std::size_t>(b.size, next);
    if (sa != sb) return asc ? sa < sb : sa > sb;
    return a.place < b.place;
  });
  for (std::size_t i = begin; i < end;) {
    std::size_t j = i + 1;
    while (j < end && keys[j].prefix == keys[i].prefix && std::min<std::size_t>(keys[j].size, next) == std::min<std::size_t>(keys[i].size, next)) ++j;
    if (j - i > 1 && keys[i].size > next) sort_by_words(keys, i, j, next, asc);
    i = j;
  }
}

}  // namespace

std::vector<std::int64_t> sorted_copy_ids(CopyKeys keys, bool asc) {
  sort_by_words(keys.keyed, 0, keys.keyed.size(), 0, asc);
  const auto& ids = keys.copy->ids;
  std::vector<std::int64_t> out;
  out.reserve(keys.keyed.size() + keys.keyless.size());
  for (const auto& k : keys.keyed) out.push_back(ids[k.place]);
  for (auto p : keys.keyless) out.push_back(ids[p]);
  return out;
}

std::shared_ptr<PendingView> start_copy_sort(CopyKeys keys, bool asc, std::size_t head, KeptSort meta,
                                             std::function<std::vector<std::int64_t>(const KeptSort&)> view_of,
                                             const std::vector<std::uint8_t>* in_view, std::size_t view_size) {
  auto sort = std::make_shared<CopySort>();
  const auto& ids = keys.copy->ids;
  sort->size = in_view ? view_size : ids.size();
  const auto first = asc ? first_keys(keys.keyed, head, Ascending{}, in_view)
                         : first_keys(keys.keyed, head, Descending{}, in_view);
  for (const auto& k : first) sort->head.push_back(ids[k.place]);
  // Rows without a key come last in both directions.
  for (std::size_t i = 0; i < keys.keyless.size() && sort->head.size() < head; ++i)
    if (!in_view || (*in_view)[keys.keyless[i]]) sort->head.push_back(ids[keys.keyless[i]]);
  sort->keys = std::move(keys);
  sort->meta = std::move(meta);
  sort->view_of = std::move(view_of);
  sort->runner = std::jthread([s = sort.get()] { s->run(); });
  return sort;
}

}  // namespace ruvarivedo::store
