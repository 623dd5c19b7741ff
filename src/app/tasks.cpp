#include "app/tasks.hpp"

#include <cstdio>
#include <exception>
#include <thread>

namespace ruvarivedo::app {

void spawn_task(std::function<void()> task) {
  std::thread([task = std::move(task)] {
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "task failed: %s\n", e.what());
    }
  }).detach();
}

}  // namespace ruvarivedo::app
