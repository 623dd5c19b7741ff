/*
 * Tests `doc_call`, which checks the API address, obtains a token and runs a sub-command, then
 * runs it once more with a forced token if the answer is the auth-retry error. `Scripted` replaces
 * the token source and the sub-command through DocCallDeps and records what each run received.
 * Smaller tests cover the names that use the API, unknown names in the dispatcher, and the
 * conversion of results to JSON. Each DocCall test sets up a TempHome first, because `doc_call`
 * needs the application's folder.
 */
#include "campaign/commands/doc_call.hpp"

#include <gtest/gtest.h>

#include "campaign/bodies/result_writing.hpp"
#include "campaign/commands/dispatcher.hpp"
#include "i18n/text.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::commands {
namespace {

using json = nlohmann::json;

// The prefixes need their underscore and lower case, so "api" and "Api_user" do not count. Names
// without a prefix must match whole: "lists_add" does and "lists_addx" does not.
TEST(CommandUsesApi, PrefixesAndTheSixteenNames) {
  for (auto n : {"api_", "api_user", "cloud_", "cloud_list", "lists_add", "import_stage_list", "doc_save_as_cloud",
                 "scheduled_cancel", "report_url"})
    EXPECT_TRUE(command_uses_api(n)) << n;
  for (auto n : {"api", "cloud", "doc_info", "lists_addx", "Api_user", "import_stage_csv", "", "send_progress"})
    EXPECT_FALSE(command_uses_api(n)) << n;
}

// Neither case nor surrounding spaces are forgiven, and the name is repeated as received.
// `send_cancel` is unknown at this level because run_doc_command answers it before the dispatcher.
TEST(Dispatcher, NamesMatchExactlyAndWhole) {
  DocCallContext ctx;
  for (const std::string& name : std::vector<std::string>{"nope", "DOC_INFO", "doc_info ", "docinfo", "abc",
                                                           std::string(26, 'a'), "", "send_cancel"}) {
    auto r = dispatch_doc_command(ctx, name, json::object());
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().message, "Opération inconnue : " + name);
  }
}

// doc_call with the sub-command replaced by a script of answers, counting the token requests.
struct Scripted {
  // Consumed from the front, one for each run. There must be at least as many as the runs
  // expected, since front() on an empty vector is undefined.
  std::vector<Result<json>> answers;
  // One entry for each token request, holding its `force` flag.
  std::vector<bool> forces;
  std::vector<bool> had_access;
  std::vector<json> args_seen;
  // Both functions capture `this`, so the Scripted must outlive the call that uses them.
  DocCallDeps deps() {
    DocCallDeps d;
    d.doc = std::make_shared<DocSlot>();
    d.access_token = [this](bool force) -> Result<std::optional<std::string>> {
      forces.push_back(force);
      return std::optional<std::string>(force ? "fresh" : "old");
    };
    d.run = [this](DocCallContext& ctx, std::string_view, json args) -> Result<json> {
      had_access.push_back(ctx.api.has_value());
      args_seen.push_back(std::move(args));
      // Copied out before the erase, which destroys the element.
      auto a = answers.front();
      answers.erase(answers.begin());
      return a;
    };
    return d;
  }
};

const auto retry = std::unexpected(auth_retry_error());

TEST(DocCall, RenewsOnceOnAuthRetry) {
  testing::TempHome home;
  Scripted s{{retry, json(42)}};
  auto r = doc_call(s.deps(), "api_user", json::object(), std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, json(42));
  EXPECT_EQ(s.forces, (std::vector<bool>{false, true}));
}

// Two tokens are requested, the second one forced. A second refusal becomes a message for the user
// and the internal retry text does not get out.
TEST(DocCall, SecondAuthRetryMeansSessionExpired) {
  testing::TempHome home;
  Scripted s{{retry, retry}};
  auto r = doc_call(s.deps(), "api_user", json::object(), std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Votre session a expiré : reconnectez-vous.");
  EXPECT_EQ(s.forces.size(), 2u);
}

TEST(DocCall, RetryWithoutTheControlByteOrWithMoreTextIsReturnedAsIs) {
  testing::TempHome home;
  for (const std::string& text :
       std::vector<std::string>{"auth-retry", std::string(auth_retry_text) + " ", "\x01"}) {
    // The script has one answer only, because these texts must not start a second run.
    Scripted s{{std::unexpected(CmdError{text})}};
    auto r = doc_call(s.deps(), "api_user", json::object(), std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, text);
    EXPECT_EQ(s.forces.size(), 1u);
  }
}

// The second run reads the arguments as received, whether the sub-command uses the server or not.
TEST(DocCall, ARetryRunsAgainOnTheArgumentsReceivedWithATokenOnlyForTheServer) {
  testing::TempHome home;
  const json args = {{"offset", 0}, {"limit", 10}, {"search", "lyon"}};
  struct Case {
    std::string cmd, api_url;  // a sub-command that does not use the server never reads the address
    // `view_rows` runs twice as well, but without a token request and without API access. Its
    // plain http address would be refused for a sub-command that uses the server.
    std::vector<bool> forces, access;
  } cases[] = {{"view_rows", "http://evil.example", {}, {false, false}},
               {"api_user", "http://localhost:9/api", {false, true}, {true, true}}};
  for (const auto& c : cases) {
    Scripted s{{retry, json("done")}};
    auto r = doc_call(s.deps(), c.cmd, json(args), c.api_url);
    ASSERT_TRUE(r) << c.cmd << ": " << r.error().message;
    EXPECT_EQ(s.forces, c.forces) << c.cmd;
    EXPECT_EQ(s.had_access, c.access) << c.cmd;
    // The script moves the arguments out of each run, so equal values in the second run show that
    // `doc_call` had kept its own copy.
    EXPECT_EQ(s.args_seen, (std::vector<json>{args, args})) << c.cmd;
  }
}

// Rows handed over packed go to the body as they came, never copied for a second run: an insert
// never talks to the service, and an answer asking for one ends the call.
TEST(DocCall, PackedRowsAreHeldOnceAndNeverRunAgain) {
  testing::TempHome home;
  const json args = {{"rows", json::binary({1, 2, 3}, 0x52)}, {"source", nullptr}};
  // The second answer must stay unused: the first auth-retry already ends the call, with the same
  // message as two refusals in a row.
  Scripted s{{retry, json("done")}};
  auto r = doc_call(s.deps(), "rows_insert", json(args), std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Votre session a expiré : reconnectez-vous.");
  EXPECT_EQ(s.args_seen, (std::vector<json>{args}));
}

TEST(DocCall, ApiAddressIsCheckedBeforeAnyToken) {
  testing::TempHome home;
  struct Case {
    std::string url;
    std::string message;
  } cases[] = {
      {"", "Adresse de l'API invalide : "},
      {"http://api.example.fr", "L'adresse de l'API doit commencer par https:// (elle reçoit vos identifiants)."},
  };
  for (const auto& c : cases) {
    Scripted s{{json(1)}};
    auto r = doc_call(s.deps(), "api_user", json::object(), c.url);
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error().message, c.message);
    // The refusal comes before the token source is asked, so no token is obtained for an address
    // that will not be used.
    EXPECT_TRUE(s.forces.empty());
  }
  // Plain http is accepted for localhost, unlike the remote address above.
  Scripted local{{json(1)}};
  EXPECT_TRUE(doc_call(local.deps(), "api_user", json::object(), std::string("http://localhost:9/api")));
}

TEST(DocCall, MessagesFollowTheLanguage) {
  testing::TempHome home;
  i18n::set_ui_language(i18n::Language::English);
  // No token source is needed because `nope` does not use the API. No `run` is given either, so
  // the answer comes from the real dispatcher.
  DocCallDeps deps{std::make_shared<DocSlot>(), nullptr};
  auto r = doc_call(deps, "nope", json::object(), std::nullopt);
  i18n::set_ui_language(i18n::Language::French);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Unknown operation: nope");
}

TEST(DocCall, MissingFoldersAreReported) {
  testing::TempHome home;
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  DocCallDeps deps{std::make_shared<DocSlot>(), nullptr};
  auto r = doc_call(deps, "doc_info", json::object(), std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Dossier de l'application introuvable : ")) << r.error().message;
}

// The JSON library finds the to_json below by argument lookup, so its exception is thrown in the
// middle of the conversion. to_json_value must turn that into an error result carrying the
// exception's text.
struct Unwritable {};
void to_json(json&, const Unwritable&) { throw std::runtime_error("cannot write"); }

TEST(ResultWriting, AbsentProgressIsNullAndWriterFailureIsInternal) {
  EXPECT_EQ(*to_json_value(std::optional<int>()), json(nullptr));
  EXPECT_EQ(*to_json_value(std::optional<int>(3)), json(3));
  auto bad = to_json_value(Unwritable{});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Erreur interne : cannot write");
}

}  // namespace
}  // namespace ruvarivedo::commands
