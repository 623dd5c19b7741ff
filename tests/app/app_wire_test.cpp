// The app commands' replies as the page receives them, byte for byte, through the same call path
// as the windows (permission check, argument reading, task, reply), against
// tests/fixtures/wire/app_replies.jsonl (support/wire_sample.hpp). The commands that need the
// service or a published update are sampled beside their own tests (sign_in_test, update_install_test).
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "app/app.hpp"
#include "app/shell.hpp"
#include "support/temp_home.hpp"
#include "support/wire_sample.hpp"

namespace ruvarivedo::app {
namespace {

using json = nlohmann::json;

// Windows in a table; every window operation succeeds.
struct WindowTable : Shell {
  // Guards windows, which the test also fills directly, so that insertion has to take this lock
  // too.
  std::mutex m;
  std::set<std::string, std::less<>> windows{"main"};
  // Takes no lock of its own: has_window locks m, and a std::mutex cannot be locked twice by one
  // thread, so a lock here would deadlock.
  bool emit(std::string_view w, std::string_view, const std::string&) override { return has_window(w); }
  bool bring_forward(std::string_view w) override { return has_window(w); }
  bool has_window(std::string_view w) override {
    std::lock_guard l(m);
    return windows.count(w) > 0;
  }
  // Runs the task at once on the calling thread, so a caller must not hold m if the task looks at
  // the table.
  void run_on_main(std::function<void()> fn) override { fn(); }
};

struct Call {
  std::string window;
  std::string name;
  json args;
  std::string origin = "app://localhost";
};

TEST(WireReplies, AppCommandRepliesAreTheCommittedBytes) {
  testing::TempHome home;
  WindowTable shell;
  App app;
  app.shell = &shell;
  const json config = {{"issuerUrl", "http://127.0.0.1:9/"}, {"clientId", "ruvarivedo-desktop"}, {"redirectPort", 9},
                       {"apiUrl", "http://127.0.0.1:9/api"}, {"editorUrl", "http://127.0.0.1:9/editor"}};
  const std::string editor_origin = "http://127.0.0.1:9";

  auto call = [&](const Call& c) {
    // Lives on this stack frame and is captured by reference, which holds because get() below does
    // not return before the reply is set. A second reply would make set_value throw.
    std::promise<Result<json>> answer;
    auto answered = answer.get_future();
    handle_page_call(app, c.window, c.name, c.args, [&answer](Result<json> r) { answer.set_value(std::move(r)); },
                     c.origin);
    // Waits for the reply, so calls run strictly one after another and their lines keep the order
    // of the tables below. A command that never replied would hang the test here.
    auto r = answered.get();
    // The JSON object sorts its keys, so a line reads app, then error or ok, then window, whatever
    // the order of insertion.
    json line = {{"app", c.name}, {"window", c.window}};
    if (r)
      line["ok"] = *r;
    else
      line["error"] = r.error().message;
    return testing::wire_stable(line.dump(), home.root.string()) + "\n";
  };

  std::string got;
  for (const Call& c : std::vector<Call>{
           {"main", "auth_cancel", json::object()},
           {"main", "auth_logout", json::object()},
           {"main", "auth_restore", {{"config", config}}},  // nothing stored
           {"main", "auth_restore", json::object()},
           {"main", "auth_login", json::object()},
           {"editor", "auth_login", {{"config", config}}},  // not the editor's to call
           {"main", "launch_take", json::object()},
           {"main", "dev_log", {{"message", "bonjour"}}},
           {"main", "editor_focus", json::object()},
           {"main", "editor_close", {{"confirm", true}}},  // no editor open
           {"main", "update_install", json::object()},
           {"main", "rollback_start", json::object()},
           {"main", "doc_call", {{"cmd", "doc_info"}, {"args", json::object()}, {"apiUrl", nullptr}}},
           {"main", "doc_call", {{"cmd", "doc_info"}}},
           {"main", "doc_call", {{"args", json::object()}}},
           {"main", "nope", json::object()},
           {"main", "editor_message", {{"message", {{"type", "ready"}}}}},
       })
    got += call(c);

  {
    // The block ends before the next call, so the command can take this mutex itself. The first
    // launch_take above ran with no paths set; the two below record a take with two paths, then
    // another straight after it.
    std::lock_guard lock(app.launch.mutex);
    app.launch.paths = {"/tmp/a.ruvarivedo", "/tmp/b.edb"};
  }
  got += call({"main", "launch_take", json::object()});
  got += call({"main", "launch_take", json::object()});

  // An editor window on its own page.
  {
    // Added only now, because the editor_close line in the first table depends on no editor being
    // open.
    std::lock_guard l(shell.m);
    shell.windows.insert("editor");
  }
  {
    std::lock_guard lock(app.editor->mutex);
    app.editor->origins = {editor_origin};
    app.editor->current_origin = editor_origin;
  }
  for (const Call& c : std::vector<Call>{
           {"main", "editor_open", {{"editorUrl", editor_origin}, {"init", nullptr}, {"title", "Éditeur"}}},
           {"editor", "editor_message", {{"message", {{"type", "dirty"}, {"dirty", true}}}}, editor_origin},
           {"editor", "editor_message", {{"message", {{"type", "ready"}}}}, "http://127.0.0.1:10"},
           {"editor", "editor_message", {{"message", {{"type", "nope"}}}}, editor_origin},
           {"editor", "editor_message", json::object(), editor_origin},
           {"editor", "editor_focus", json::object()},
       })
    got += call(c);

  testing::expect_wire_sample("app_replies.jsonl", got);
}

}  // namespace
}  // namespace ruvarivedo::app
