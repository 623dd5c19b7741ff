#include "app/tasks.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ruvarivedo::app {
namespace {

// Tasks of one key run in the order given, even when the early ones are the slow ones.
TEST(OrderedTasks, OneKeyRunsInTheOrderGiven) {
  std::mutex m;
  std::vector<int> seen;
  std::promise<void> all_done;
  constexpr int count = 200;
  for (int i = 0; i < count; ++i) {
    spawn_ordered_task("window-a", [&, i] {
      if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
      std::lock_guard lock(m);
      seen.push_back(i);
      if (i == count - 1) all_done.set_value();
    });
  }
  all_done.get_future().wait();
  std::vector<int> expected(count);
  for (int i = 0; i < count; ++i) expected[i] = i;
  EXPECT_EQ(seen, expected);
}

// A task blocked on its key does not hold up another key: the first task waits for the second.
TEST(OrderedTasks, OtherKeysGoOnInParallel) {
  std::promise<void> b_ran;
  std::promise<void> a_finished;
  auto b_future = b_ran.get_future().share();
  spawn_ordered_task("window-a", [&, b_future] {
    b_future.wait();
    a_finished.set_value();
  });
  spawn_ordered_task("window-b", [&] { b_ran.set_value(); });
  EXPECT_EQ(a_finished.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

// A failing task is reported and the queue goes on with the next one.
TEST(OrderedTasks, AFailingTaskDoesNotStopItsQueue) {
  std::promise<void> next_ran;
  spawn_ordered_task("window-c", [] { throw std::runtime_error("boom"); });
  spawn_ordered_task("window-c", [&] { next_ran.set_value(); });
  EXPECT_EQ(next_ran.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

}  // namespace
}  // namespace ruvarivedo::app
