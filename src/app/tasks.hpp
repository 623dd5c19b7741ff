#pragma once
// The asynchronous runtime of the app commands: each task runs off the calling thread and never
// waits for another, so a long sign-in or sending never holds up another call. A thread whose task
// ended waits for the next one rather than ending: a call then starts on a thread whose stack and
// memory are already there instead of paying a new thread's. Its owner waits for the tasks when it
// goes away: a task never outlives the application and documents it was given.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ruvarivedo::app {

class Tasks {
 public:
  Tasks();
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;
  ~Tasks();

  void spawn(std::function<void()> task);

  // Runs the task off the calling thread, after every task given earlier with the same key and
  // before any given later; tasks of other keys go on in parallel. For messages whose meaning
  // depends on their order, such as one window's "dirty" followed by "saved".
  void spawn_ordered(const std::string& key, std::function<void()> task);

  // Returns once every task given so far has ended, with the tasks those gave in turn. Not from
  // a task: it would wait for itself.
  void wait_all();

 private:
  void start(std::function<void()> body);
  // A thread's life: its first task, then each one handed to it while it waits, until there are
  // enough waiting threads without it or the owner goes away.
  void work(std::function<void()> first);
  void drain(const std::string& key);

  std::mutex mutex_;
  // How many threads may wait for a task at once; a task given while none waits gets a new one.
  const std::size_t max_idle_;
  std::size_t idle_ = 0;
  // Tasks handed to waiting threads and not taken yet: never more than the threads waiting.
  std::deque<std::function<void()>> handed_;
  std::condition_variable handed_one_;
  // Tasks given and not ended; wait_all waits for none.
  std::size_t unfinished_ = 0;
  std::condition_variable all_ended_;
  bool closing_ = false;
  // Every thread not joined yet, running or waiting, and those that ended.
  std::map<std::thread::id, std::thread> threads_;
  std::vector<std::thread> ended_;
  // One queue a key; a key is present while a task drains its queue, so a new task either joins
  // the running drain or starts one.
  std::map<std::string, std::deque<std::function<void()>>> ordered_;
};

}  // namespace ruvarivedo::app
