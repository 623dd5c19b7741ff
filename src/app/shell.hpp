#pragma once
// What the core asks of the window shell. Two implementations: the WebKitGTK windows of the
// application and the headless one of the command harness and the tests.
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvarivedo::app {

// A window the core opens at run time (the message editor). The callbacks run on the main thread.
struct WindowOptions {
  std::string label;
  std::string url;  // absolute: app://localhost/<asset> or a web address
  std::string title;
  int width = 1100, height = 800;
  int min_width = 0, min_height = 0;
  bool maximized = false;
  std::string owner;  // label of the window it stays above ("" for none)
  // Pages of these origins (app::origin form, "http://127.0.0.1:47900") get window.__RUVARIVEDO__
  // and may call app commands, which the window's permissions then filter.
  std::vector<std::string> bridge_origins;
  // Runs before the page's own scripts in the top frame of every page of the window.
  std::string init_script;
  // Proxy address for the window's pages; empty follows the system settings.
  std::string proxy;
  // Asked before every navigation of the window's frames, and for every pop-up it asks for; false
  // refuses it. `user_gesture`: the user's own click or key started it. Unset allows all.
  std::function<bool(const std::string& url, bool user_gesture)> allow_navigation;
  // The user asked to close the window; false keeps it open. Unset lets it close.
  std::function<bool()> on_close_requested;
  std::function<void()> on_destroyed;
  // A page finished loading.
  std::function<void(const std::string& url)> on_load_finished;
};

// A warning with two buttons; the answer says whether the first one was chosen.
struct DialogText {
  std::string title;
  std::string text;
  std::string confirm;  // the button that goes on
  std::string cancel;   // the button that goes back
};

struct Shell {
  virtual ~Shell() = default;
  // Sends an event with a JSON payload (its text) to the window of that label; false when none.
  virtual bool emit(std::string_view window, std::string_view event, const std::string& payload_json) = 0;
  // Un-minimises and focuses the window of that label; false when there is no such window.
  virtual bool bring_forward(std::string_view window) = 0;
  virtual bool has_window(std::string_view window) = 0;
  // Runs `fn` on the thread of the window event loop.
  virtual void run_on_main(std::function<void()> fn) = 0;

  // Windows opened at run time. Callable from any thread; the windowed shell does the work on its
  // main thread (and waits for it when called from another one).
  virtual std::expected<void, std::string> open_window(WindowOptions) { return std::unexpected("no windows"); }
  virtual bool destroy_window(std::string_view) { return false; }
  virtual bool set_window_enabled(std::string_view, bool) { return false; }
  virtual bool navigate(std::string_view, const std::string&) { return false; }
  // The address of the page the window shows ("" when none). Main thread.
  virtual std::string page_url(std::string_view) { return {}; }
  // A non-blocking warning owned by the window; `answer` runs later on the main thread (false
  // when the dialog was closed otherwise, or cannot be shown).
  // Closes every window and ends the event loop, from any thread; the process then exits with 0.
  virtual void request_exit() {}
  virtual void ask_two_buttons(std::string_view, const DialogText&, std::function<void(bool)> answer) { answer(false); }
};

}  // namespace ruvarivedo::app
