#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <atomic>
#include <chrono>
#include <thread>

#include "account/session.hpp"
#include "base/record_codec.hpp"
#include "options/options.hpp"
#include "options/options_home.hpp"
#include "options/options_records.hpp"
#include "platform/credentials.hpp"
#include "support/files.hpp"

namespace ruvarivedo::options {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::options_home;

using ruvarivedo::testing::slurp;

struct OptionsTest : ::testing::Test {
  void SetUp() override { testing::reset_options(); }
  void TearDown() override { testing::reset_options(); }
  fs::path file() { return options_home().config / "options.json"; }
};

// ---------------------------------------------------------------- the file

TEST(OptionsFile, ReadingKeepsEveryReadableMember) {
  struct Case {
    const char* text;
    std::function<void(AppOptions&)> expect;  // applied to the defaults
  };
  const Case cases[] = {
      {"", [](AppOptions&) {}},
      {"not json", [](AppOptions&) {}},
      {"{}", [](AppOptions&) {}},
      {"{} trailing", [](AppOptions&) {}},
      {R"({"diagnosticLog": true})", [](AppOptions& o) { o.diagnosticLog = true; }},
      {R"({"anonymize": {}})", [](AppOptions&) {}},
      {R"({"anonymize": {"months": 24}})", [](AppOptions& o) { o.anonymize.months = 24; }},
      {R"({"unknown": [1, 2], "startup": "last"})", [](AppOptions& o) { o.startup = "last"; }},
      {R"(["new"])", [](AppOptions& o) { o.startup = "new"; }},
      // One unreadable member takes its default; the others are kept.
      {R"({"startup": "last", "diagnosticLog": null})", [](AppOptions& o) { o.startup = "last"; }},
      {R"({"proxy": {"mode": "manual", "host": "p", "port": 70000}, "checkUpdates": false})",
       [](AppOptions& o) {
         o.proxy.mode = "manual";
         o.proxy.host = "p";
         o.checkUpdates = false;
       }},
      {R"({"anonymize": {"enabled": true, "months": "12"}, "campaignsFolder": "/c"})",
       [](AppOptions& o) {
         o.anonymize.enabled = true;
         o.campaignsFolder = "/c";
       }},
      {R"({"proxy": 5, "autoSaveOnSend": false})", [](AppOptions& o) { o.autoSaveOnSend = false; }},
  };
  for (const auto& c : cases) {
    AppOptions expected;
    c.expect(expected);
    EXPECT_EQ(options::options_from_file_text(c.text), expected) << c.text;
  }
}

TEST(OptionsFile, WrittenInDeclarationOrderWithTwoSpaces) {
  AppOptions o;
  o.proxy.port = 3128;
  EXPECT_EQ(options::options_file_text(o),
            "{\n"
            "  \"startup\": \"home\",\n"
            "  \"campaignsFolder\": \"\",\n"
            "  \"autoSaveOnSend\": true,\n"
            "  \"anonymize\": {\n"
            "    \"enabled\": false,\n"
            "    \"months\": 12,\n"
            "    \"ask\": true\n"
            "  },\n"
            "  \"diagnosticLog\": false,\n"
            "  \"proxy\": {\n"
            "    \"mode\": \"system\",\n"
            "    \"kind\": \"http\",\n"
            "    \"host\": \"\",\n"
            "    \"port\": 3128,\n"
            "    \"auth\": false,\n"
            "    \"username\": \"\"\n"
            "  },\n"
            "  \"checkUpdates\": true\n"
            "}");
  EXPECT_EQ(options::options_from_file_text(options::options_file_text(o)), o);
  // The value form lists keys in byte order and reads back the same.
  json v = o;
  EXPECT_EQ(v.begin().key(), "anonymize");
  EXPECT_EQ(read_value<AppOptions>(json(v)).value(), o);
}

// ---------------------------------------------------------------- the argument form

TEST(OptionsRecords, ArgumentReading) {
  struct Case {
    const char* args;
    const char* error;  // empty: reads as the defaults except what `startup` says
    const char* startup = "home";
  };
  const Case cases[] = {
      {"{}", ""},
      {"[]", ""},
      {R"({"other": 1})", ""},
      {R"(["last"])", "", "last"},
      {R"({"startup": "recents"})", "", "recents"},
      {R"(["home", "", true, {}, false, {}, true, 1])", "invalid length 8, expected fewer elements in array"},
      {R"({"startup": null})", "invalid type: null, expected a string"},
      {R"({"proxy": {"port": 70000}})", "invalid value: integer `70000`, expected u16"},
      {R"({"anonymize": {"months": -1}})", "invalid value: integer `-1`, expected u32"},
      {R"({"anonymize": {"months": 1.5}})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"proxy": "x"})", "invalid type: string \"x\", expected struct Proxy"},
      {"true", "invalid type: boolean `true`, expected struct AppOptions"},
  };
  for (const auto& c : cases) {
    auto r = read_value<AppOptions>(json::parse(c.args));
    if (*c.error) {
      ASSERT_FALSE(r) << c.args;
      EXPECT_EQ(r.error(), c.error) << c.args;
    } else {
      ASSERT_TRUE(r) << c.args << ": " << r.error();
      AppOptions expected;
      expected.startup = c.startup;
      EXPECT_EQ(*r, expected) << c.args;
    }
  }
  auto nested = read_value<AppOptions>(json::parse(R"({"anonymize": {"enabled": true}, "proxy": {"mode": "manual", "host": "h"}})"));
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->anonymize, (Anonymize{true, 12, true}));
  EXPECT_EQ(nested->proxy, (options::Proxy{"manual", "http", "h", 8080, false, ""}));
}

TEST(OptionsRecords, TargetNeedsBothKeys) {
  EXPECT_EQ(read_value<Target>(json::parse(R"({"name": "a"})")).error(), "missing field `url`");
  EXPECT_EQ(read_value<Target>(json::parse(R"(["a"])")).error(),
            "invalid length 1, expected struct Target with 2 elements");
  EXPECT_EQ(read_value<Target>(json::parse(R"(["a", "b"])")).value(), (Target{"a", "b"}));
}

// ---------------------------------------------------------------- saving

TEST_F(OptionsTest, NoFileGivesTheDefaultsAndCreatesNothing) {
  load_options(options_home().config, options_home().logs);
  EXPECT_EQ(current_options(), app_options_default());
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(OptionsTest, LoadingReadsTheFile) {
  fs::create_directories(options_home().config);
  std::ofstream(file()) << R"({"startup": "new", "proxy": {"port": 99999}})";
  load_options(options_home().config, options_home().logs);
  EXPECT_EQ(current_options().startup, "new");
  EXPECT_EQ(current_options().proxy.port, 8080);
}

TEST_F(OptionsTest, SavingNormalises) {
  AppOptions in;
  in.startup = "";
  in.anonymize.months = 0;
  in.proxy = {"bogus", "ftp", "  h ", 0, true, "\tbob "};
  auto saved = save_options(in, std::nullopt);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->startup, "home");
  EXPECT_EQ(saved->anonymize.months, 1u);
  EXPECT_EQ(saved->proxy, (options::Proxy{"system", "http", "h", 0, true, "bob"}));
  in.anonymize.months = 121;
  in.startup = "last";
  EXPECT_EQ(save_options(in, std::nullopt)->anonymize.months, 120u);
  EXPECT_EQ(current_options().startup, "last");
  // The file holds the normalised form and nothing is left beside it.
  EXPECT_EQ(slurp(file()), options::options_file_text(current_options()));
  EXPECT_FALSE(fs::exists(options_home().config / "options.json.tmp"));
}

TEST_F(OptionsTest, ManualProxyChecks) {
  struct Case {
    const char* host;
    std::uint16_t port;
    const char* error;  // empty: saved
  };
  const char* need = "Indiquez le serveur et le port du proxy.";
  const char* bad = "Serveur de proxy invalide : indiquez seulement son nom ou son adresse (sans http://).";
  for (auto c : {Case{" proxy.lan ", 3128, ""}, Case{"10.0.0.1", 8080, ""}, Case{"[::1]", 8080, ""},
                 Case{"", 3128, need}, Case{"   ", 3128, need}, Case{"proxy", 0, need},
                 Case{"http://proxy", 3128, bad}, Case{"bob@proxy", 3128, bad}, Case{"pro xy", 3128, bad},
                 Case{"proxy:3128", 3128, bad}}) {
    AppOptions o;
    o.proxy.mode = "manual";
    o.proxy.host = c.host;
    o.proxy.port = c.port;
    auto before = current_options();
    auto r = save_options(o, std::nullopt);
    if (*c.error) {
      ASSERT_FALSE(r) << c.host;
      EXPECT_EQ(r.error().message, c.error) << c.host;
      EXPECT_EQ(current_options(), before) << c.host;
    } else {
      ASSERT_TRUE(r) << c.host << ": " << r.error().message;
    }
  }
  // Outside the manual mode nothing of the proxy is checked.
  AppOptions direct;
  direct.proxy = {"direct", "http", "", 0, false, ""};
  EXPECT_TRUE(save_options(direct, std::nullopt));
}

TEST_F(OptionsTest, ProxyPasswordGoesToTheCredentialStoreOnly) {
  AppOptions o;
  o.proxy = {"manual", "http", "proxy", 3128, true, "bob"};
  ASSERT_TRUE(save_options(o, std::string("pa ss ")));
  EXPECT_TRUE(has_proxy_password());
  EXPECT_EQ(stored_proxy_password(), "pa ss ");  // not trimmed
  EXPECT_EQ(slurp(file()).find("pa ss"), std::string::npos);
  ASSERT_TRUE(save_options(o, std::nullopt));
  EXPECT_EQ(stored_proxy_password(), "pa ss ");  // absent: unchanged
  ASSERT_TRUE(save_options(o, std::string()));
  EXPECT_FALSE(has_proxy_password());
  EXPECT_EQ(stored_proxy_password(), std::nullopt);
}

TEST_F(OptionsTest, AFailedWriteKeepsTheFileAndTheMemory) {
  AppOptions first;
  first.startup = "new";
  ASSERT_TRUE(save_options(first, std::nullopt));
  // A folder in place of the temporary file makes the write fail.
  fs::create_directories(options_home().config / "options.json.tmp");
  AppOptions second;
  second.startup = "last";
  auto r = save_options(second, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Options non enregistrées : ")) << r.error().message;
  EXPECT_EQ(current_options().startup, "new");
  EXPECT_EQ(options::options_from_file_text(slurp(file())).startup, "new");
  fs::remove_all(options_home().config / "options.json.tmp");
}

TEST_F(OptionsTest, ConcurrentSavesLeaveTheFileAndTheMemoryAlike) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 20; ++i) {
        AppOptions o;
        o.campaignsFolder = "/f" + std::to_string(t) + "-" + std::to_string(i);
        (void)save_options(o, std::nullopt);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(slurp(file()), options::options_file_text(current_options()));
}

// Options and credential entries are saved under one lock: while any settings save holds it, an
// options save and a session save both wait, and neither changes anything meanwhile.
TEST_F(OptionsTest, SettingsSavesShareOneLock) {
  std::atomic<int> finished{0};
  std::thread options_save, session_save;
  {
    auto held = lock_settings_saves();
    options_save = std::thread([&] {
      AppOptions o;
      o.startup = "new";
      o.proxy = {"manual", "http", "proxy", 3128, true, "bob"};
      EXPECT_TRUE(save_options(o, std::string("pw")));
      ++finished;
    });
    session_save = std::thread([&] {
      EXPECT_TRUE(account::save_session(account::StoredSession{std::string("refresh"), std::nullopt}));
      ++finished;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(finished.load(), 0);
    EXPECT_EQ(current_options(), app_options_default());
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_FALSE(has_proxy_password());
  }
  options_save.join();
  session_save.join();
  EXPECT_EQ(finished.load(), 2);
  EXPECT_EQ(current_options().startup, "new");
  EXPECT_EQ(stored_proxy_password(), "pw");
  EXPECT_EQ(account::load_session().value().refreshToken, "refresh");
  account::delete_session();
}

}  // namespace
}  // namespace ruvarivedo::options
