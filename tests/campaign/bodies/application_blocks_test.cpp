/*
 * Checks the commands that work without an open campaign: interface language, options, address
 * check, application information and network diagnosis. The fixture calls the dispatcher directly,
 * with an empty document slot and paths inside the options home. Options and language are
 * process-wide, so they are put back after each test. Error messages are expected in French until
 * a test switches to English.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "campaign/commands/dispatcher.hpp"
#include "i18n/text.hpp"
#include "options/options.hpp"
#include "options/options_home.hpp"

namespace ruvarivedo::commands {
namespace {

using json = nlohmann::json;
using testing::options_home;

struct ApplicationBlocks : ::testing::Test {
  DocCallContext ctx;
  void SetUp() override {
    // Reset on both sides of a test: here against options left by other suites, and in TearDown so
    // that none leak out.
    testing::reset_options();
    ctx.work_dir = options_home().config / "work";
    ctx.recents_file = options_home().config / "recents.json";
    ctx.doc = std::make_shared<DocSlot>();
  }
  void TearDown() override {
    i18n::set_ui_language(i18n::Language::French);
    testing::reset_options();
  }
  Result<json> call(std::string_view name, json args) { return dispatch_doc_command(ctx, name, std::move(args)); }
};

TEST_F(ApplicationBlocks, I18nSetFollowsTheLocaleEveryTime) {
  struct Case {
    const char* locale;
    const char* reply;
  };
  // Spaces and case are ignored, and a region may follow after "-" or "_". "english" starts with
  // the right letters but is not the language code, so it gives French, as unknown and empty
  // locales do. Mixing both outcomes shows that each call replaces the previous choice.
  for (auto c : {Case{"en", "en"}, {" EN ", "en"}, {"en-GB", "en"}, {"de-DE", "fr"}, {"en_US", "en"}, {"", "fr"},
                 {"english", "fr"}}) {
    auto r = call("i18n_set", {{"locale", c.locale}});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, c.reply) << c.locale;
  }
  // Leaves English active, which is why the next two errors are expected in English.
  EXPECT_EQ(call("i18n_set", {{"locale", "en"}}).value(), "en");
  EXPECT_EQ(call("nope", json::object()).error().message, "Unknown operation: nope");
  EXPECT_EQ(call("i18n_set", json::object()).error().message, "Invalid parameters: missing field `locale`");
}

TEST_F(ApplicationBlocks, OptionsSetThenGetRoundTrips) {
  // Some values are stored in a corrected form: 200 months become 120, the spaces around the host
  // go, and the absent "ask" comes back as true.
  json opts = {{"startup", "last"},
               {"anonymize", {{"enabled", true}, {"months", 200}}},
               {"proxy", {{"mode", "manual"}, {"host", " proxy.lan "}, {"port", 3128}, {"auth", true}, {"username", "bob"}}}};
  auto set = call("options_set", {{"options", opts}, {"proxyPassword", "pw"}});
  ASSERT_TRUE(set) << set.error().message;
  EXPECT_EQ((*set)["hasProxyPassword"], true);
  EXPECT_EQ((*set)["logDir"], options_home().logs.string());
  EXPECT_EQ((*set)["options"]["anonymize"], json::parse(R"({"enabled":true,"months":120,"ask":true})"));
  EXPECT_EQ((*set)["options"]["proxy"]["host"], "proxy.lan");
  // A member holding the password would contain pw followed by a quote, so this shows that the
  // reply does not give it back.
  EXPECT_FALSE((*set).dump().contains("pw\""));

  auto get = call("options_get", json(nullptr));
  ASSERT_TRUE(get);
  EXPECT_EQ(*get, *set);

  // null leaves the password alone; an empty text removes it; a missing key resets its option.
  EXPECT_EQ(call("options_set", {{"options", opts}, {"proxyPassword", nullptr}}).value()["hasProxyPassword"], true);
  // These options leave out the proxy, so its mode returns to "system" instead of keeping the
  // earlier "manual".
  auto cleared = call("options_set", {{"options", {{"startup", "new"}}}, {"proxyPassword", ""}});
  ASSERT_TRUE(cleared) << cleared.error().message;
  EXPECT_EQ((*cleared)["hasProxyPassword"], false);
  EXPECT_EQ((*cleared)["options"]["proxy"]["mode"], "system");
}

TEST_F(ApplicationBlocks, OptionsSetRefusals) {
  struct Case {
    json args;
    const char* error;
  };
  // Each case fails at a different step: the options are absent, 70000 exceeds the 65535 a u16 can
  // hold, the host carries its own port, or a manual proxy has port 0.
  const Case cases[] = {
      {json::object(), "Paramètres invalides : missing field `options`"},
      {json::parse(R"({"options": {"proxy": {"port": 70000}}})"),
       "Paramètres invalides : invalid value: integer `70000`, expected u16"},
      {json::parse(R"({"options": {"proxy": {"mode": "manual", "host": "proxy:3128", "port": 8080}}})"),
       "Serveur de proxy invalide : indiquez seulement son nom ou son adresse (sans http://)."},
      {json::parse(R"({"options": {"proxy": {"mode": "manual", "host": "p", "port": 0}}})"),
       "Indiquez le serveur et le port du proxy."},
  };
  for (const auto& c : cases) {
    auto r = call("options_set", c.args);
    ASSERT_FALSE(r) << c.args;
    EXPECT_EQ(r.error().message, c.error);
  }
  // A refused call writes nothing, not even the valid part of its options.
  EXPECT_FALSE(std::filesystem::exists(options_home().config / "options.json"));
}

TEST_F(ApplicationBlocks, EmailValidChecksOneTypedAddress) {
  struct Case {
    const char* email;
    bool valid;
  };
  for (auto c : {Case{"jean.dupont@exemple.fr", true}, {"  Jean@Exemple.FR\t", true}, {"", false}, {"   ", false},
                 {"jean@exemple", false}, {"a@b@exemple.fr", false}, {"\u212Aarl@exemple.fr", false},
                 {"jean dupont@exemple.fr", false}}) {
    auto r = call("email_valid", {{"email", c.email}});
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, c.valid) << c.email;
  }
  EXPECT_EQ(call("email_valid", json::object()).error().message, "Paramètres invalides : missing field `email`");
  EXPECT_EQ(call("email_valid", {{"email", 3}}).error().message,
            "Paramètres invalides : invalid type: integer `3`, expected a string");
}

TEST_F(ApplicationBlocks, AppInfo) {
  // The parameters are ignored, so even a bare text is accepted.
  auto r = call("app_info", json("anything"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)["version"], "11.0.1");
  EXPECT_EQ((*r)["build"], "version optimisée");
  EXPECT_TRUE((*r)["os"].get<std::string>().starts_with("Linux ("));
  // The value depends on the machine, so null is allowed too.
  EXPECT_TRUE((*r)["webview"].is_string() || (*r)["webview"].is_null());
  EXPECT_EQ((*r)["dataDir"], options_home().config.string());
  EXPECT_EQ((*r)["logDir"], options_home().logs.string());
  EXPECT_EQ((*r)["userAgent"], "Ruvarivedo/11.0.1 (linux; Desktop/11.0.1)");
  i18n::set_ui_language(i18n::Language::English);
  EXPECT_EQ(call("app_info", json::object()).value()["build"], "optimized build");
}

TEST_F(ApplicationBlocks, NetworkDiagnose) {
  // With no targets, the callback port alone makes one entry, and without that port the list is
  // empty. Port 0 yields no duration, hence the null.
  auto only_port = call("network_diagnose", {{"proxy", json::object()}, {"targets", json::array()}, {"callbackPort", 0}});
  ASSERT_TRUE(only_port) << only_port.error().message;
  ASSERT_EQ(only_port->size(), 1u);
  EXPECT_EQ((*only_port)[0]["url"], "127.0.0.1:0");
  EXPECT_TRUE((*only_port)[0]["ms"].is_null());
  EXPECT_EQ(call("network_diagnose", {{"proxy", json::object()}, {"targets", json::array()}}).value(), json::array());
  EXPECT_EQ(call("network_diagnose", {{"proxy", json::object()}, {"targets", {{{"name", "a"}}}}}).error().message,
            "Paramètres invalides : missing field `url`");
  EXPECT_EQ(call("network_diagnose", json::object()).error().message, "Paramètres invalides : missing field `proxy`");
}

}  // namespace
}  // namespace ruvarivedo::commands
