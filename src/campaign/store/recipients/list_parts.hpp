#pragma once
// How a whole-list pass is shared out: a long list goes to a few threads (or read connections),
// each on an equal part, no more than the processors the process may use; a short one stays on
// one, where starting threads would cost more.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/usable_cpus.hpp"

namespace ruvarivedo::store {

inline constexpr std::int64_t parts_from_rows = 200000;

inline std::size_t parts_for(std::int64_t rows) {
  return rows < parts_from_rows ? 1 : std::clamp<std::size_t>(platform::usable_cpus(), 1, 4);
}

struct IdRange {
  std::int64_t from, to;  // both included
};

// [first, last] cut into `parts` ranges of equal span, in order.
inline std::vector<IdRange> id_ranges(std::int64_t first, std::int64_t last, std::size_t parts) {
  std::vector<IdRange> out;
  const std::int64_t span = last - first + 1, n = static_cast<std::int64_t>(parts);
  for (std::int64_t i = 0; i < n; ++i)
    out.push_back({first + span * i / n, i + 1 == n ? last : first + span * (i + 1) / n - 1});
  return out;
}

// Runs `part(t, from, to)` over `parts` equal cuts of [0, n), each on a thread of its own (on this
// one when there is a single part), and returns once all are done.
template <class Part>
void in_parts(std::size_t n, std::size_t parts, Part part) {
  if (parts <= 1) {
    part(0, 0, n);
    return;
  }
  std::vector<std::jthread> workers;
  for (std::size_t t = 0; t < parts; ++t) workers.emplace_back([&, t] { part(t, n * t / parts, n * (t + 1) / parts); });
}

}  // namespace ruvarivedo::store
