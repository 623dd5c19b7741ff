#pragma once
// What the core asks of the window shell. Two implementations: the WebKitGTK windows of the
// application and the headless one of the command harness and the tests.
#include <functional>
#include <string>
#include <string_view>

namespace ruvarivedo::app {

struct Shell {
  virtual ~Shell() = default;
  // Sends an event with a JSON payload (its text) to the window of that label; false when none.
  virtual bool emit(std::string_view window, std::string_view event, const std::string& payload_json) = 0;
  // Un-minimises and focuses the window of that label; false when there is no such window.
  virtual bool bring_forward(std::string_view window) = 0;
  virtual bool has_window(std::string_view window) = 0;
  // Runs `fn` on the thread of the window event loop.
  virtual void run_on_main(std::function<void()> fn) = 0;
};

}  // namespace ruvarivedo::app
