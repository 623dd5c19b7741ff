#include "app/tasks.hpp"

#include "app/app.hpp"

#include <gtest/gtest.h>

#include <atomic>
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
  Tasks tasks;
  constexpr int count = 200;
  for (int i = 0; i < count; ++i) {
    tasks.spawn_ordered("window-a", [&, i] {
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
  Tasks tasks;
  tasks.spawn_ordered("window-a", [&, b_future] {
    b_future.wait();
    a_finished.set_value();
  });
  tasks.spawn_ordered("window-b", [&] { b_ran.set_value(); });
  EXPECT_EQ(a_finished.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

// A failing task is reported and the queue goes on with the next one.
TEST(OrderedTasks, AFailingTaskDoesNotStopItsQueue) {
  std::promise<void> next_ran;
  Tasks tasks;
  tasks.spawn_ordered("window-c", [] { throw std::runtime_error("boom"); });
  tasks.spawn_ordered("window-c", [&] { next_ran.set_value(); });
  EXPECT_EQ(next_ran.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

// An application going away first waits for its tasks, plain and ordered: one still running
// goes on using the application and ends before its memory is freed.
TEST(AppTasks, AnApplicationGoingAwayWaitsForItsTasks) {
  std::atomic<int> ended{0};
  {
    auto app = std::make_unique<App>();
    auto late = [&app = *app, &ended] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));  // still running when the app goes
      app.editor->dirty = true;
      ++ended;
    };
    app->tasks.spawn(late);
    app->tasks.spawn_ordered("window-d", late);
    app->tasks.spawn_ordered("window-d", late);
  }
  EXPECT_EQ(ended, 3);
}

}  // namespace
}  // namespace ruvarivedo::app
