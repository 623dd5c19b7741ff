#include "app/tasks.hpp"

#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

namespace ruvarivedo::app {

namespace {

void run_reporting(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "task failed: %s\n", e.what());
  }
}

// One queue a key; a key is present while a thread drains its queue, so a new task either joins
// the running drain or starts one.
std::mutex ordered_mutex;
std::map<std::string, std::deque<std::function<void()>>> ordered_queues;

void drain(const std::string& key) {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(ordered_mutex);
      auto it = ordered_queues.find(key);
      if (it->second.empty()) {
        ordered_queues.erase(it);
        return;
      }
      task = std::move(it->second.front());
      it->second.pop_front();
    }
    run_reporting(task);
  }
}

}  // namespace

void spawn_task(std::function<void()> task) {
  std::thread([task = std::move(task)] { run_reporting(task); }).detach();
}

void spawn_ordered_task(const std::string& key, std::function<void()> task) {
  {
    std::lock_guard lock(ordered_mutex);
    auto [it, fresh] = ordered_queues.try_emplace(key);
    it->second.push_back(std::move(task));
    if (!fresh) return;
  }
  std::thread([key] { drain(key); }).detach();
}

}  // namespace ruvarivedo::app
