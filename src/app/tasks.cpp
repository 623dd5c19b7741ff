#include "app/tasks.hpp"

#include <cstdio>
#include <exception>
#include <utility>

namespace ruvarivedo::app {

namespace {

void run_reporting(const std::function<void()>& task) {
  try {
    task();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "task failed: %s\n", e.what());
  }
}

}  // namespace

void Tasks::start(std::function<void()> body) {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    ended.swap(ended_);
    // The thread files itself under the lock held here, so it is known before it can end.
    std::thread thread([this, body = std::move(body)] {
      run_reporting(body);
      std::lock_guard lock(mutex_);
      // Not there when wait_all took it already to join it.
      if (auto it = running_.find(std::this_thread::get_id()); it != running_.end()) {
        ended_.push_back(std::move(it->second));
        running_.erase(it);
      }
    });
    auto id = thread.get_id();
    running_.emplace(id, std::move(thread));
  }
  for (auto& t : ended) t.join();
}

void Tasks::spawn(std::function<void()> task) { start(std::move(task)); }

void Tasks::spawn_ordered(const std::string& key, std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    auto [it, fresh] = ordered_.try_emplace(key);
    it->second.push_back(std::move(task));
    if (!fresh) return;
  }
  start([this, key] { drain(key); });
}

void Tasks::drain(const std::string& key) {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      auto it = ordered_.find(key);
      if (it->second.empty()) {
        ordered_.erase(it);
        return;
      }
      task = std::move(it->second.front());
      it->second.pop_front();
    }
    run_reporting(task);
  }
}

void Tasks::wait_all() {
  // A task may give another before it ends: that one is filed by then, and joined on the next
  // round.
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      if (running_.empty() && ended_.empty()) return;
      threads.swap(ended_);
      for (auto& [id, thread] : running_) threads.push_back(std::move(thread));
      running_.clear();
    }
    for (auto& t : threads) t.join();
  }
}

}  // namespace ruvarivedo::app
