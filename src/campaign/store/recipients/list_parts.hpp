#pragma once
// How a whole-list pass is shared out: a long list goes to a few threads (or read connections),
// each on an equal part, no more than the processors the process may use; a short one stays on
// one, where starting threads would cost more.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// Starts a part's helper thread, detached: a helper the scheduler has not run yet is never joined.
struct DetachedStart {
  template <class Run>
  void operator()(Run run) const {
    std::thread(std::move(run)).detach();
  }
};

// Runs `part(t, from, to)` over `parts` equal cuts of [0, n) and returns once all are done. This
// thread and `parts - 1` helpers (started by `start`) each take the next part no one has taken, so
// that a helper left waiting for a processor, one busy with another reader, has its part walked
// here instead: only a part a helper has begun is waited for.
template <class Part, class Start = DetachedStart>
void in_parts(std::size_t n, std::size_t parts, Part part, Start start = {}) {
  if (parts <= 1) {
    part(0, 0, n);
    return;
  }
  struct Claims {
    std::atomic<std::size_t> next{0}, done{0};
  };
  auto claims = std::make_shared<Claims>();
  // A helper that comes once every part is taken finds none, and reads nothing of this call's.
  auto helper = [claims, &part, n, parts] {
    for (std::size_t t; (t = claims->next.fetch_add(1)) < parts;) {
      part(t, n * t / parts, n * (t + 1) / parts);
      claims->done.fetch_add(1);
      claims->done.notify_all();
    }
  };
  bool walking = false;
  try {
    for (std::size_t h = 1; h < parts; ++h) start(helper);
    for (std::size_t t; (t = claims->next.fetch_add(1)) < parts;) {
      walking = true;
      part(t, n * t / parts, n * (t + 1) / parts);
      walking = false;
      claims->done.fetch_add(1);
    }
  } catch (...) {
    // The parts helpers took still use what this call holds: they are waited for before it unwinds.
    const std::size_t taken = std::min(claims->next.exchange(parts), parts) - (walking ? 1 : 0);
    for (auto d = claims->done.load(); d < taken; d = claims->done.load()) claims->done.wait(d);
    throw;
  }
  // A helper's part ends about when this thread's does: a thread put to sleep for it may, on
  // processors busy with other readers, run again only some milliseconds after it is woken, once
  // the reader that took its processor has had its turn; so it is watched for a millisecond first.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
  for (std::size_t spin = 1; claims->done.load() < parts; ++spin)
    if (spin % 64 == 0 && std::chrono::steady_clock::now() > until) break;
  for (auto d = claims->done.load(); d < parts; d = claims->done.load()) claims->done.wait(d);
}

}  // namespace ruvarivedo::store
