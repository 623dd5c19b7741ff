#pragma once
// The asynchronous runtime of the app commands: each task runs on a thread of its own, so a
// long sign-in or sending never holds up another call.
#include <functional>

namespace ruvarivedo::app {

void spawn_task(std::function<void()> task);

}  // namespace ruvarivedo::app
