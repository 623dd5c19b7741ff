#pragma once
// The asynchronous runtime of the app commands: each task runs on a thread of its own, so a
// long sign-in or sending never holds up another call. Its owner waits for the tasks when it goes
// away: a task never outlives the application and documents it was given.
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
  Tasks() = default;
  Tasks(const Tasks&) = delete;
  Tasks& operator=(const Tasks&) = delete;
  ~Tasks() { wait_all(); }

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
  void drain(const std::string& key);

  std::mutex mutex_;
  // Threads whose task still runs, and those that ended and are not joined yet.
  std::map<std::thread::id, std::thread> running_;
  std::vector<std::thread> ended_;
  // One queue a key; a key is present while a thread drains its queue, so a new task either
  // joins the running drain or starts one.
  std::map<std::string, std::deque<std::function<void()>>> ordered_;
};

}  // namespace ruvarivedo::app
