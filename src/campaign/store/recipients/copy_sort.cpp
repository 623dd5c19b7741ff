#include "campaign/store/recipients/copy_sort.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>
#include <thread>

#include "campaign/store/recipients/list_parts.hpp"
#include "campaign/store/recipients/search_copy.hpp"
#include "campaign/store/recipients/unicode_case.hpp"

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

// Ascending by key, then by place: every row once, so that no sort has to be stable.
struct Ascending {
  const std::string* text;
  std::string_view key(const Key& k) const { return std::string_view(*text).substr(k.at, k.size); }
  bool operator()(const Key& a, const Key& b) const {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (const int c = key(a).compare(key(b)); c != 0) return c < 0;
    return a.place < b.place;
  }
};

// Descending by key, rows of one key still by place, as the kept order walks them backwards.
struct Descending {
  const std::string* text;
  bool operator()(const Key& a, const Key& b) const {
    if (a.prefix != b.prefix) return a.prefix > b.prefix;
    const std::string_view all(*text);
    if (const int c = all.substr(a.at, a.size).compare(all.substr(b.at, b.size)); c != 0) return c > 0;
    return a.place < b.place;
  }
};

template <class Part>
void in_parts(std::size_t n, std::size_t parts, Part part) {
  if (parts <= 1) {
    part(0, 0, n);
    return;
  }
  std::vector<std::jthread> workers;
  for (std::size_t t = 0; t < parts; ++t) workers.emplace_back([&, t] { part(t, n * t / parts, n * (t + 1) / parts); });
}

// The `k` first keys in the order of `less`, sorted.
template <class Less>
std::vector<Key> first_keys(const std::vector<Key>& keys, std::size_t k, Less less) {
  const std::size_t parts = parts_for(static_cast<std::int64_t>(keys.size()));
  std::vector<std::vector<Key>> best(parts);
  in_parts(keys.size(), parts, [&](std::size_t t, std::size_t from, std::size_t to) {
    auto& heap = best[t];  // the worst of the best on top
    heap.reserve(k + 1);
    for (std::size_t i = from; i < to; ++i) {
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
void sort_keys(std::vector<Key>& keys, const Ascending& less, const std::atomic<bool>& stop) {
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
    const Ascending less{&keys.text};
    sort_keys(keys.keyed, less, stop);
    if (stop) return;
    auto order = std::make_shared<KeptSort>(std::move(meta));
    order->keyed.reserve(keys.keyed.size());
    order->run_of.assign(keys.ids.size(), KeptSort::no_key);
    std::string_view previous;
    for (std::size_t i = 0; i < keys.keyed.size(); ++i) {
      const auto& k = keys.keyed[i];
      const std::string_view key = less.key(k);
      if (i == 0 || key != previous) {
        order->group_starts.push_back(static_cast<std::uint32_t>(i));
        order->key_at.push_back(order->key_text.size());
        order->key_size.push_back(k.size);
        order->key_text += key;
        previous = key;
      }
      order->run_of[k.place] = static_cast<std::uint32_t>(order->group_starts.size() - 1);
      order->keyed.push_back(keys.ids[k.place]);
    }
    order->keyless.reserve(keys.keyless.size());
    for (auto p : keys.keyless) order->keyless.push_back(keys.ids[p]);
    order->by_id = std::move(keys.ids);
    keys = CopyKeys{};
    ids = view_of(*order);
    kept = std::move(order);
  }
};

}  // namespace

CopyKeys copy_keys(const SearchCopy& copy, std::size_t cell) {
  const std::size_t n = copy.ids.size(), separators = copy.columns.size();
  const std::size_t parts = parts_for(static_cast<std::int64_t>(n));
  std::vector<CopyKeys> got(parts);
  in_parts(n, parts, [&](std::size_t t, std::size_t from, std::size_t to) {
    auto& out = got[t];
    for (std::size_t p = from; p < to; ++p) {
      const auto place = static_cast<std::uint32_t>(p);
      const std::string_view hay(copy.text.data() + copy.at[p], copy.size[p]);
      if (hay.empty() || static_cast<std::size_t>(std::count(hay.begin(), hay.end(), '\x01')) != separators) {
        out.unread.push_back(place);
        continue;
      }
      std::size_t begin = 0;
      for (std::size_t c = 0; c < cell; ++c) begin = hay.find('\x01', begin) + 1;
      const std::string_view key = trimmed(hay.substr(begin, hay.find('\x01', begin) - begin));
      if (key.empty()) {
        out.keyless.push_back(place);
        continue;
      }
      out.keyed.push_back(Key{prefix_of(key), out.text.size(), static_cast<std::uint32_t>(key.size()), place});
      out.text += key;
    }
  });
  CopyKeys keys;
  keys.ids = copy.ids;
  std::size_t bytes = 0, keyed = 0;
  for (const auto& g : got) {
    bytes += g.text.size();
    keyed += g.keyed.size();
  }
  keys.text.reserve(bytes);
  keys.keyed.reserve(keyed);
  for (auto& g : got) {
    const std::uint64_t base = keys.text.size();
    keys.text += g.text;
    for (auto k : g.keyed) {
      k.at += base;
      keys.keyed.push_back(k);
    }
    keys.keyless.insert(keys.keyless.end(), g.keyless.begin(), g.keyless.end());
    keys.unread.insert(keys.unread.end(), g.unread.begin(), g.unread.end());
    g = CopyKeys{};
  }
  return keys;
}

void set_unread_key(CopyKeys& keys, std::uint32_t place, const std::optional<std::string>& key) {
  if (!key) {
    keys.keyless.insert(std::lower_bound(keys.keyless.begin(), keys.keyless.end(), place), place);
    return;
  }
  keys.keyed.push_back(Key{prefix_of(*key), keys.text.size(), static_cast<std::uint32_t>(key->size()), place});
  keys.text += *key;
}

std::shared_ptr<PendingView> start_copy_sort(CopyKeys keys, bool asc, std::size_t head, KeptSort meta,
                                             std::function<std::vector<std::int64_t>(const KeptSort&)> view_of) {
  auto sort = std::make_shared<CopySort>();
  sort->size = keys.ids.size();
  const auto first = asc ? first_keys(keys.keyed, head, Ascending{&keys.text})
                         : first_keys(keys.keyed, head, Descending{&keys.text});
  for (const auto& k : first) sort->head.push_back(keys.ids[k.place]);
  // Rows without a key come last in both directions.
  for (std::size_t i = 0; i < keys.keyless.size() && sort->head.size() < head; ++i)
    sort->head.push_back(keys.ids[keys.keyless[i]]);
  sort->keys = std::move(keys);
  sort->meta = std::move(meta);
  sort->view_of = std::move(view_of);
  sort->runner = std::jthread([s = sort.get()] { s->run(); });
  return sort;
}

}  // namespace ruvarivedo::store
