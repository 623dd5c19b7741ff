#pragma once
// The asynchronous runtime of the app commands: each task runs on a thread of its own, so a
// long sign-in or sending never holds up another call.
#include <functional>
#include <string>

namespace ruvarivedo::app {

void spawn_task(std::function<void()> task);

// Runs the task off the calling thread, after every task given earlier with the same key and
// before any given later; tasks of other keys go on in parallel. For messages whose meaning
// depends on their order, such as one window's "dirty" followed by "saved".
void spawn_ordered_task(const std::string& key, std::function<void()> task);

}  // namespace ruvarivedo::app
