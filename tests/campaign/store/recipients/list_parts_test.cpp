// A whole-list pass shared out over threads: every row walked once, whether the helper threads
// get a processor at once, late, or not before the pass would be done without them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "campaign/store/recipients/list_parts.hpp"
#include "support/waiting.hpp"

namespace ruvarivedo::store {
namespace {

// Starts the first `running` helpers at once and holds the others until released, as a processor
// busy with another reader would; released at the latest when it goes.
struct HeldHelpers {
  std::size_t running;
  std::mutex m;
  std::vector<std::function<void()>> held;
  std::vector<std::thread> started;
  void start(std::function<void()> run) {
    std::lock_guard l(m);
    if (started.size() < running) started.emplace_back(std::move(run));
    else held.push_back(std::move(run));
  }
  void release() {
    std::lock_guard l(m);
    for (auto& run : held) started.emplace_back(std::move(run));
    held.clear();
  }
  // Every helper released and gone.
  void finish() {
    release();
    for (auto& t : started)
      if (t.joinable()) t.join();
  }
  ~HeldHelpers() { finish(); }
};

TEST(InParts, EveryRowIsWalkedOnceWhetherTheHelpersStartOrNot) {
  struct Case {
    std::size_t rows, parts, running;  // running: the helpers that get a processor at once
  };
  const Case cases[] = {{1000, 2, 0}, {1000, 2, 1}, {1001, 3, 0}, {1001, 3, 1}, {5, 8, 0}, {100000, 8, 3}, {100000, 8, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rows << " rows in " << c.parts << " parts, " << c.running
                                      << " helpers running");
    HeldHelpers helpers{c.running, {}, {}, {}};
    std::vector<std::atomic<int>> walked(c.rows);
    std::vector<std::atomic<int>> parts(c.parts);
    std::atomic<bool> bad_cut{false};
    auto pass = std::async(std::launch::async, [&] {
      in_parts(c.rows, c.parts, [&](std::size_t t, std::size_t from, std::size_t to) {
        if (from != c.rows * t / c.parts || to != c.rows * (t + 1) / c.parts) bad_cut = true;
        ++parts[t];
        for (std::size_t i = from; i < to; ++i) ++walked[i];
      }, [&](auto run) { helpers.start(run); });
    });
    // The pass ends with its held helpers still held: what they would have walked was walked here.
    const bool done = ruvarivedo::testing::wait_until(
        [&] { return pass.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    EXPECT_TRUE(done) << "the pass waited for helpers that had not started";
    // A helper that starts once the pass is over takes no part.
    helpers.finish();
    pass.wait();
    EXPECT_FALSE(bad_cut);
    for (std::size_t t = 0; t < c.parts; ++t) EXPECT_EQ(parts[t].load(), 1) << "part " << t;
    std::size_t not_once = 0;
    for (const auto& w : walked) not_once += w.load() != 1;
    EXPECT_EQ(not_once, 0u) << "rows not walked exactly once";
  }
}

}  // namespace
}  // namespace ruvarivedo::store
