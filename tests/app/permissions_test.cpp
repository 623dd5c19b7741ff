/*
 * Checks which window may call which command, which links may be opened, and what a page is told
 * when a call fails. The rules are first asked directly; then call() sends commands through
 * handle_page_call and waits for the answer, so that messages can be compared word for word. Those
 * messages follow the interface language, which is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <future>

#include "app/app.hpp"
#include "app/app_commands.hpp"
#include "app/app_context.hpp"
#include "i18n/text.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::app {
namespace {

TEST(Permissions, MainCallsAllButEditorMessageAndEditorOnlyThat) {
  // Goes through the program's own list of names, so a command added there is checked here too.
  for (auto cmd : app_command_names) {
    EXPECT_EQ(window_may_call("main", cmd), cmd != "editor_message") << cmd;
    EXPECT_EQ(window_may_call("editor", cmd), cmd == "editor_message") << cmd;
    EXPECT_FALSE(window_may_call("other", cmd)) << cmd;
  }
  EXPECT_FALSE(window_may_call("main", "Doc_call"));
}

TEST(Permissions, OpenerTakesOnlyMailTelAndWeb) {
  for (auto url : {"mailto:a@b.fr", "tel:+33100", "http://x.fr", "https://x.fr/a"}) EXPECT_TRUE(opener_allows(url)) << url;
  for (auto url : {"file:///etc/passwd", "javascript:alert(1)", "app://localhost/", "HTTPS//x"})
    EXPECT_FALSE(opener_allows(url)) << url;
}

// Turns the reply callback into a return value. It blocks until the reply comes, on whichever
// thread that is.
Result<nlohmann::json> call(App& app, std::string_view window, std::string_view name, nlohmann::json args) {
  std::promise<Result<nlohmann::json>> p;
  auto f = p.get_future();
  handle_page_call(app, window, name, std::move(args), [&p](Result<nlohmann::json> r) { p.set_value(std::move(r)); });
  return f.get();
}

TEST(PageCalls, RefusedUnknownAndExactNames) {
  testing::TempHome home;
  App app;
  // The arguments are well formed, so the window is the only reason for the refusal.
  auto refused = call(app, "editor", "doc_call", {{"cmd", "doc_info"}, {"args", nlohmann::json::object()}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "La fenêtre editor n'a pas le droit d'appeler doc_call.");
  // An unknown name is reported as unknown to main, although window_may_call refuses it as well.
  auto unknown = call(app, "main", "Doc_call", nlohmann::json::object());
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Commande inconnue : Doc_call");
  auto missing = call(app, "main", "doc_call", {{"cmd", "doc_info"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message,
            "Paramètre « args » de la commande doc_call invalide : command doc_call missing required key args");
  i18n::set_ui_language(i18n::Language::English);
  EXPECT_EQ(call(app, "main", "Doc_call", nlohmann::json::object()).error().message, "Unknown command: Doc_call");
  EXPECT_EQ(call(app, "editor", "launch_take", nlohmann::json::object()).error().message,
            "The editor window may not call launch_take.");
  // Put back because the next message is expected in French and the setting outlives this test.
  i18n::set_ui_language(i18n::Language::French);
  // A null `args` counts as present, unlike the missing one above: the call gets as far as looking
  // up the operation.
  auto nope = call(app, "main", "doc_call", {{"cmd", "nope"}, {"args", nullptr}, {"apiUrl", nullptr}});
  ASSERT_FALSE(nope);
  EXPECT_EQ(nope.error().message, "Opération inconnue : nope");
  // With no file waiting, the page gets an empty array, not null.
  EXPECT_EQ(*call(app, "main", "launch_take", nlohmann::json::object()), nlohmann::json::array());
}

}  // namespace
}  // namespace ruvarivedo::app
