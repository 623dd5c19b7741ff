#include "app/tasks.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "platform/usable_cpus.hpp"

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

Tasks::Tasks() : max_idle_(std::max(platform::usable_cpus(), 2u)) {}

Tasks::~Tasks() {
  wait_all();
  std::map<std::thread::id, std::thread> threads;
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    threads.swap(threads_);
    ended.swap(ended_);
  }
  handed_one_.notify_all();
  for (auto& t : ended) t.join();
  for (auto& [id, thread] : threads) thread.join();
}

void Tasks::start(std::function<void()> body) {
  std::vector<std::thread> ended;
  {
    std::lock_guard lock(mutex_);
    ended.swap(ended_);
    if (handed_.size() < idle_) {
      handed_.push_back(std::move(body));
      handed_one_.notify_one();
    } else {
      // Every waiting thread has its task already: this one must not wait behind another's.
      // The thread files itself under the lock held here, so it is known before it can end.
      std::thread thread([this, body = std::move(body)]() mutable { work(std::move(body)); });
      auto id = thread.get_id();
      threads_.emplace(id, std::move(thread));
    }
    ++unfinished_;
  }
  for (auto& t : ended) t.join();
}

void Tasks::work(std::function<void()> task) {
  std::unique_lock lock(mutex_, std::defer_lock);
  for (;;) {
    run_reporting(task);
    task = nullptr;  // what it holds goes before it counts as ended
    lock.lock();
    if (--unfinished_ == 0) all_ended_.notify_all();
    if (closing_ || idle_ >= max_idle_) break;
    ++idle_;
    handed_one_.wait(lock, [&] { return closing_ || !handed_.empty(); });
    --idle_;
    if (handed_.empty()) break;
    task = std::move(handed_.front());
    handed_.pop_front();
    lock.unlock();
  }
  // Not there when the destructor took it already to join it.
  if (auto it = threads_.find(std::this_thread::get_id()); it != threads_.end()) {
    ended_.push_back(std::move(it->second));
    threads_.erase(it);
  }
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
  // A task gives another before it ends: the count never reaches zero in between.
  std::vector<std::thread> ended;
  {
    std::unique_lock lock(mutex_);
    all_ended_.wait(lock, [&] { return unfinished_ == 0; });
    ended.swap(ended_);
  }
  for (auto& t : ended) t.join();
}

}  // namespace ruvarivedo::app
