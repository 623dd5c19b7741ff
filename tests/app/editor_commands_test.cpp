// The editor commands against a shell that keeps its windows in a table: the real windows are
// driven by the end-to-end test; here the rules that need no display, including a window that
// refuses to go away.
#include <gtest/gtest.h>

#include <future>
#include <set>

#include "app/app.hpp"
#include "app/app_commands.hpp"
#include "app/editor_commands.hpp"
#include "app/shell.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::app {
namespace {

using json = nlohmann::json;

// Stands in for the desktop: it records what is emitted, counts the questions and can leave a
// window in place after being asked to destroy it. The tests read and change these fields directly
// to set up a case and check its effects.
struct TableShell : Shell {
  std::mutex m;
  std::set<std::string, std::less<>> windows{"main", "editor"};
  std::vector<std::pair<std::string, std::string>> events;
  bool destroy_works = true;
  int questions = 0;
  bool emit(std::string_view w, std::string_view e, const std::string& payload) override {
    std::lock_guard l(m);
    // Recorded before the window is looked up, so an event for an absent window is kept too. The
    // target window's name is not stored.
    events.emplace_back(std::string(e), payload);
    return windows.count(w) > 0;
  }
  bool bring_forward(std::string_view w) override { return has_window(w); }
  bool has_window(std::string_view w) override {
    std::lock_guard l(m);
    return windows.count(w) > 0;
  }
  void run_on_main(std::function<void()> fn) override { fn(); }
  bool destroy_window(std::string_view w) override {
    std::lock_guard l(m);
    // With destroy_works off the request still reports success while the window stays in the
    // table, so only has_window tells the caller whether it really went.
    if (destroy_works) windows.erase(std::string(w));
    return true;
  }
  bool set_window_enabled(std::string_view, bool) override { return true; }
  void ask_two_buttons(std::string_view, const DialogText&, std::function<void(bool)> answer) override {
    ++questions;
    // Answers before ask_two_buttons returns, so a command waiting for the choice gets it without
    // a second thread.
    answer(false);  // the user keeps editing
  }
};

struct EditorCommands : ::testing::Test {
  testing::TempHome home;
  TableShell shell;
  App app;
  void SetUp() override {
    // App holds a plain pointer to the shell. The shell is declared before app, so it is destroyed
    // after it and the pointer stays valid throughout.
    app.shell = &shell;
    std::lock_guard lock(app.editor->mutex);
    app.editor->origins = {"http://127.0.0.1:5000"};
    app.editor->current_origin = "http://127.0.0.1:5000";
  }
  // Calls run_editor_message directly, so each test chooses the window and origin the message
  // claims to come from.
  Result<std::nullptr_t> message(std::string_view window, std::string_view origin, json m) {
    return run_editor_message(app, window, origin, records::EditorMessageArgs{std::move(m)});
  }
};

TEST_F(EditorCommands, MessagesAreTakenFromTheEditorsOwnPageOnly) {
  const std::string refused = "Commande réservée à la fenêtre de l'éditeur.";
  // Each of the three refusals breaks one condition: the right origin in the wrong window, then
  // the editor window on another port, then the editor window on the application's own page.
  EXPECT_EQ(message("main", "http://127.0.0.1:5000", {{"type", "ready"}}).error().message, refused);
  EXPECT_EQ(message("editor", "http://127.0.0.1:5001", {{"type", "dirty"}, {"dirty", true}}).error().message, refused);
  EXPECT_EQ(message("editor", "app://localhost", {{"type", "dirty"}, {"dirty", true}}).error().message, refused);
  EXPECT_FALSE(app.editor->dirty);
  EXPECT_TRUE(shell.events.empty());
  // The number 1 is accepted as a message but does not count as true, so the flag stays down.
  ASSERT_TRUE(message("editor", "http://127.0.0.1:5000", {{"type", "dirty"}, {"dirty", 1}}));
  EXPECT_FALSE(app.editor->dirty);
  ASSERT_TRUE(message("editor", "http://127.0.0.1:5000", {{"type", "dirty"}, {"dirty", true}}));
  EXPECT_TRUE(app.editor->dirty);
  // The payload is the message serialised again with sorted keys, hence dirty before type although
  // it was sent the other way round.
  EXPECT_EQ(shell.events.back(), (std::pair<std::string, std::string>{"editor-message", R"({"dirty":true,"type":"dirty"})"}));
  // A type that is not text is reported as an empty name, so the sentence ends after the colon.
  EXPECT_EQ(message("editor", "http://127.0.0.1:5000", {{"type", 3}}).error().message, "Message inconnu : ");
  // Host and port are the editor's own here; the ftp scheme alone is enough for the refusal.
  EXPECT_EQ(message("editor", "http://127.0.0.1:5000", {{"type", "openInBrowser"}, {"url", "ftp://127.0.0.1:5000/x"}})
                .error()
                .message,
            "Seules les pages de l'éditeur s'ouvrent dans le navigateur.");
  // A refused "saved" leaves the flag as it was; an accepted one clears it.
  EXPECT_FALSE(message("editor", "http://127.0.0.1:5000", {{"type", "saved"}}));
  EXPECT_TRUE(app.editor->dirty);
  ASSERT_TRUE(message("editor", "http://127.0.0.1:5000", {{"type", "saved"}, {"compiledHtml", "<p>x</p>"}}));
  EXPECT_FALSE(app.editor->dirty);
}

TEST_F(EditorCommands, CloseAsksWhenDirtyAndSaysWhenTheWindowStays) {
  app.editor->dirty = true;
  EXPECT_EQ(*run_app_command(app, "editor_close", {{"confirm", true}}), json(false));  // kept editing
  EXPECT_EQ(shell.questions, 1);
  EXPECT_TRUE(shell.has_window("editor"));
  shell.destroy_works = false;
  // Without confirm no question is asked, so the count stays at 1. The reply is false because the
  // window is still in the table.
  EXPECT_EQ(*run_app_command(app, "editor_close", {{"confirm", false}}), json(false));  // asked to go, still there
  EXPECT_EQ(shell.questions, 1);
  // The flag is dropped even though the window stayed. The next close with confirm therefore goes
  // through: a question would have been answered no and kept the window.
  EXPECT_FALSE(app.editor->dirty);
  shell.destroy_works = true;
  EXPECT_EQ(*run_app_command(app, "editor_close", {{"confirm", true}}), json(true));
  EXPECT_FALSE(shell.has_window("editor"));
  EXPECT_EQ(*run_app_command(app, "editor_close", {{"confirm", true}}), json(true));  // nothing open
  EXPECT_FALSE(run_app_command(app, "editor_close", json::object()));
}

TEST_F(EditorCommands, OpenWithTheWindowThereOnlyBringsItForward) {
  shell.windows = {"main", "editor"};
  // The address would be refused for a new window, as the second call shows, yet here the reply is
  // null: an open window wins before the address matters.
  EXPECT_EQ(*run_app_command(app, "editor_open", {{"editorUrl", "ftp://nope"}, {"init", nullptr}, {"title", "t"}}), json(nullptr));
  shell.windows = {"main"};
  auto refused = run_app_command(app, "editor_open", {{"editorUrl", "ftp://nope"}, {"init", nullptr}, {"title", "t"}});
  ASSERT_FALSE(refused);
  EXPECT_FALSE(app.editor->opening);  // cleared after a failure too
}

}  // namespace
}  // namespace ruvarivedo::app
