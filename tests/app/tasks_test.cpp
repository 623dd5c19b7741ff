#include "app/tasks.hpp"

#include "app/app.hpp"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/usable_cpus.hpp"

namespace ruvarivedo::app {
namespace {

// How many threads Tasks keeps waiting for the next task.
std::size_t kept_threads() { return std::max(platform::usable_cpus(), 2u); }

// The kernel's id of the calling thread: unlike std::thread::id it is not given again to the next
// thread as soon as one is joined.
pid_t kernel_tid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// Tasks that each wait until all of them have started: they end only if they run at once. Past
// one bound for all, each gives up, so that a failure ends the test rather than hanging it.
struct Gathering {
  explicit Gathering(std::size_t n) : expected(n) {}
  const std::size_t expected;
  const std::chrono::steady_clock::time_point give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::mutex m;
  std::condition_variable cv;
  std::size_t arrived = 0;
  std::size_t met = 0;  // how many saw all the others arrive
  std::vector<pid_t> tids;
  void arrive() {
    std::unique_lock lock(m);
    ++arrived;
    tids.push_back(kernel_tid());
    cv.notify_all();
    if (cv.wait_until(lock, give_up, [&] { return arrived >= expected; })) ++met;
  }
};

// Every thread is busy with a task that waits for the later ones: each later task still gets a
// thread of its own, be the tasks given from outside or by a task, plain or by key.
TEST(Tasks, TasksGivenWhileEveryThreadIsBusyRunAtOnce) {
  const std::size_t n = kept_threads() + 3;
  struct Case {
    const char* name;
    bool threads_waiting;  // a round before leaves the kept threads waiting for a task
    std::function<void(Tasks&, Gathering&, std::size_t)> give;
  };
  const auto plain = [](Tasks& tasks, Gathering& g, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) tasks.spawn([&g] { g.arrive(); });
  };
  const Case cases[] = {
      {"plain, no thread yet", false, plain},
      {"plain, kept threads waiting", true, plain},
      {"each its own key, kept threads waiting", true,
       [](Tasks& tasks, Gathering& g, std::size_t count) {
         for (std::size_t i = 0; i < count; ++i) tasks.spawn_ordered("key-" + std::to_string(i), [&g] { g.arrive(); });
       }},
      {"given by a task that then waits for them", true,
       [](Tasks& tasks, Gathering& g, std::size_t count) {
         tasks.spawn([&tasks, &g, count] {
           for (std::size_t i = 1; i < count; ++i) tasks.spawn([&g] { g.arrive(); });
           g.arrive();
         });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tasks tasks;
    if (c.threads_waiting) {
      Gathering before(n);
      plain(tasks, before, n);
      tasks.wait_all();
    }
    Gathering g(n);
    c.give(tasks, g, n);
    tasks.wait_all();
    EXPECT_EQ(g.met, n) << "tasks that saw all " << n << " run at once";
  }
}

// wait_all returns only once the tasks that tasks gave have ended too, and what each held is let
// go by then: chains where each task gives the next as it ends, twice on the same Tasks (the
// second time on the threads the first kept).
TEST(Tasks, WaitAllWaitsForTheTasksThatTasksGave) {
  constexpr int depth = 40;
  struct Case {
    const char* name;
    std::function<void(Tasks&, int, std::function<void()>)> give;  // the k-th task of the chain
  };
  const Case cases[] = {
      {"plain", [](Tasks& tasks, int, std::function<void()> t) { tasks.spawn(std::move(t)); }},
      {"one key", [](Tasks& tasks, int, std::function<void()> t) { tasks.spawn_ordered("chain", std::move(t)); }},
      {"a key each",
       [](Tasks& tasks, int k, std::function<void()> t) { tasks.spawn_ordered("chain-" + std::to_string(k), std::move(t)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tasks tasks;
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "first round" : "second round");
      std::atomic<int> ended{0};
      auto held = std::make_shared<int>(0);
      std::function<void(int)> step = [&](int k) {
        c.give(tasks, k, [&, k, held] {
          if (k + 1 < depth) step(k + 1);
          std::this_thread::yield();  // the next one gets going before this one ends
          ++ended;
        });
      };
      step(0);
      tasks.wait_all();
      EXPECT_EQ(ended.load(), depth);
      EXPECT_EQ(held.use_count(), 1) << "tasks still holding what they were given";
    }
  }
}

// Tasks of one key keep their order on kept threads too, with other keys' tasks and plain ones
// given between them.
TEST(OrderedTasks, EachKeyKeepsItsOrderOnKeptThreads) {
  constexpr int count = 150;
  const std::vector<std::string> keys{"window-a", "window-b", "window-c"};
  Tasks tasks;
  std::mutex m;
  std::map<std::string, std::vector<int>> seen;
  for (int round = 0; round < 2; ++round) {
    seen.clear();
    // Each key's first task holds until every task is given: the rest of its key are then all
    // waiting behind it, free threads at hand to take them out of order.
    std::atomic<bool> all_given{false};
    for (int i = 0; i < count; ++i) {
      for (const auto& key : keys) {
        tasks.spawn_ordered(key, [&, key, i] {
          if (i == 0) all_given.wait(false);
          std::lock_guard lock(m);
          seen[key].push_back(i);
        });
        tasks.spawn([] {});
      }
    }
    all_given = true;
    all_given.notify_all();
    tasks.wait_all();
    std::vector<int> expected(count);
    for (int i = 0; i < count; ++i) expected[i] = i;
    for (const auto& key : keys) EXPECT_EQ(seen[key], expected) << key << ", round " << round;
  }
}

// A task given once the earlier ones ended runs on a thread they ran on, as many of them as
// Tasks keeps and no more; the threads end with Tasks.
TEST(Tasks, ThreadsAreKeptForTheNextTasksUpToABound) {
  const std::size_t n = kept_threads() + 3;
  std::vector<pid_t> first_tids;
  std::vector<pid_t> second_tids;
  {
    Tasks tasks;
    Gathering first(n);
    for (std::size_t i = 0; i < n; ++i) tasks.spawn([&] { first.arrive(); });
    tasks.wait_all();
    Gathering second(n);
    for (std::size_t i = 0; i < n; ++i) tasks.spawn([&] { second.arrive(); });
    tasks.wait_all();
    ASSERT_EQ(first.met, n);
    ASSERT_EQ(second.met, n);
    first_tids = first.tids;
    second_tids = second.tids;
  }
  const std::set<pid_t> earlier(first_tids.begin(), first_tids.end());
  const auto again = std::ranges::count_if(second_tids, [&](pid_t t) { return earlier.contains(t); });
  EXPECT_EQ(std::size_t(again), kept_threads()) << "tasks of the second round on a thread of the first";
  for (pid_t t : second_tids)
    EXPECT_FALSE(std::filesystem::exists("/proc/self/task/" + std::to_string(t))) << "thread " << t << " still there";
}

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
