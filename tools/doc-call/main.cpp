// ruvarivedo-call: drives the real core without a window. One JSON request per line on standard
// input, one JSON reply per line on standard output, in order:
//   {"cmd": "<sub-command>", "args": {...}, "apiUrl": "..."}   doc_call, as the main window calls it
//   {"app": "<app command>", "args": {...}}                    any other app command
// The reply is {"ok": <result>} or {"error": "<message>"}.
#include <future>
#include <iostream>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.hpp"
#include "app/run.hpp"
#include "app/shell.hpp"

namespace {

using json = nlohmann::json;
using namespace ruvarivedo;

// No windows: events are written to standard error, one JSON line each.
struct HeadlessShell : app::Shell {
  std::mutex output;     // one event line at a time
  std::recursive_mutex main;  // stands for the one main thread: work posted there never overlaps
  bool emit(std::string_view window, std::string_view event, const std::string& payload) override {
    std::lock_guard lock(output);
    std::cerr << json{{"event", event}, {"window", window}, {"payload", json::parse(payload, nullptr, false)}}.dump()
              << std::endl;
    return window == "main";
  }
  bool bring_forward(std::string_view window) override { return window == "main"; }
  bool has_window(std::string_view window) override { return window == "main"; }
  void run_on_main(std::function<void()> fn) override {
    std::lock_guard lock(main);
    fn();
  }
};

std::string reply_line(const Result<json>& r) {
  json out = r ? json{{"ok", *r}} : json{{"error", r.error().message}};
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  HeadlessShell shell;
  static app::App application;
  application.shell = &shell;
  if (auto setup = app::setup_app(application, std::vector<std::string>(argv, argv + argc)); !setup) {
    std::cerr << "start-up failed: " << setup.error().message << "\n";
    return 101;
  }

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto req = json::parse(line, nullptr, false);
    if (!req.is_object() || (!req.contains("cmd") && !req.contains("app"))) {
      std::cout << reply_line(std::unexpected(CmdError{"invalid request: expected an object with \"cmd\" or \"app\""}))
                << std::endl;
      continue;
    }
    std::string name;
    json args;
    if (req.contains("cmd")) {
      name = "doc_call";
      args = json{{"cmd", req["cmd"]},
                  {"args", req.contains("args") ? req["args"] : json::object()},
                  {"apiUrl", req.contains("apiUrl") ? req["apiUrl"] : json(nullptr)}};
    } else {
      name = req["app"].is_string() ? req["app"].get<std::string>() : std::string();
      args = req.contains("args") ? req["args"] : json::object();
    }
    std::promise<Result<json>> answer;
    auto done = answer.get_future();
    app::handle_page_call(application, "main", name, std::move(args),
                          [&answer](Result<json> r) { answer.set_value(std::move(r)); });
    std::cout << reply_line(done.get()) << std::endl;
  }
  return 0;
}
