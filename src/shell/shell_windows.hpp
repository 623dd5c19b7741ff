#pragma once
// Inside the windowed shell: its windows by label. Main-thread only unless said otherwise.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app.hpp"
#include "app/app_context.hpp"
#include "app/shell.hpp"

namespace ruvarivedo::platform {

struct GtkShell;

struct ShellWindow {
  GtkShell* shell = nullptr;
  std::string label;
  bool is_main = false;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  std::string token;  // known only to the bridge script of this window's top frame
  app::WindowOptions options;
  // Files dragged over the window.
  bool drag_inside = false;
  bool drag_dropping = false;
  bool drag_data_asked = false;
  std::vector<std::string> drag_paths;
  guint drag_leave_timer = 0;
  // The navigations the engine asked the window about, and what the window refused, each also a
  // line of the log: addresses it would not show, and calls of the bridge from a page that may not
  // make them. (The engine turns some addresses away itself, without asking: a page of the
  // application's scheme may not show a local file, nor a top frame a data: address.)
  std::uint64_t navigations_asked = 0;
  std::uint64_t refused_navigations = 0;
  std::uint64_t refused_calls = 0;
};

struct GtkShell : app::Shell {
  GtkShell(const app::AppContext& ctx, app::App& app);

  bool emit(std::string_view window, std::string_view event, const std::string& payload_json) override;
  bool bring_forward(std::string_view window) override;
  bool has_window(std::string_view window) override;
  void run_on_main(std::function<void()> fn) override;
  void request_exit() override;
  std::expected<void, std::string> open_window(app::WindowOptions options) override;
  bool destroy_window(std::string_view label) override;
  bool set_window_enabled(std::string_view label, bool enabled) override;
  bool navigate(std::string_view label, const std::string& url) override;
  std::string page_url(std::string_view label) override;
  void ask_two_buttons(std::string_view label, const app::DialogText& text, std::function<void(bool)> answer) override;

  // Main thread.
  std::expected<ShellWindow*, std::string> create_window(app::WindowOptions options, bool is_main);
  ShellWindow* find(std::string_view label);
  void forget(ShellWindow* w);
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread; }

  const app::AppContext& ctx;
  app::App& app;
  std::thread::id main_thread;
  WebKitWebContext* web_context = nullptr;  // the app scheme, shared by windows without a proxy
  std::map<std::string, std::unique_ptr<ShellWindow>, std::less<>> windows;
  std::mutex labels_mutex;  // `labels` is read from any thread
  std::set<std::string, std::less<>> labels;
};

// Serves app:// requests from the embedded asset table.
void serve_app_request(WebKitURISchemeRequest* request, gpointer shell);

// Starts the test hook when RUVARIVEDO_TEST_HOOK names a socket path; does nothing otherwise.
// Built only with the CMake option RUVARIVEDO_TEST_HOOK.
void start_test_hook(GtkShell& shell);

// Hex text of `bytes` random bytes from the system's generator.
std::string random_hex(size_t bytes);

}  // namespace ruvarivedo::platform
