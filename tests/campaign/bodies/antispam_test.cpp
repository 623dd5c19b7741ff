// The antispam analysis of the open campaign's message by the sandbox's editor server: a clean
// message, a message the scorer flags, the refusals of the service and of the core, and answers
// that cannot be trusted (a member given twice, a missing verdict, text that is not JSON).
#include <gtest/gtest.h>

#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/lists/sandbox_session.hpp"
#include "i18n/text.hpp"
#include "options/net_fixtures.hpp"

namespace ruvarivedo::testing {
namespace {

using json = nlohmann::json;

// Each test gets its own sandbox session and a new campaign. The session supplies both the API
// access and the editor address given to antispam_run. A test stores a message first, then may
// queue an answer with next_answer before it runs the analysis.
struct Antispam : BodiesFixture {
  std::unique_ptr<SandboxSession> session;
  std::string editor;
  void SetUp() override {
    session = std::make_unique<SandboxSession>(home.root / "sandbox.db");
    // A fatal failure in SetUp keeps the test body from running on a session that did not start
    // properly.
    ASSERT_FALSE(session->token.empty());
    ctx.api = session->api();
    editor = session->sandbox->issuer();
    ok("doc_new");
  }
  // The language is process-wide, and the other tests compare French messages.
  void TearDown() override { i18n::set_ui_language(i18n::Language::French); }
  void message(const std::string& from, const std::string& subject, const std::string& html) {
    // The sender's name is padded and the reply address is null in each message, so these two
    // forms are accepted along the way.
    ok("message_set", {{"message",
                        {{"fromEmail", from}, {"fromName", " Marie "}, {"replyTo", nullptr}, {"subject", subject}, {"html", html}}}});
  }
  // The next analysis is answered with this status and body, whatever the message.
  void next_answer(int status, const json& body) {
    httplib::Client client("127.0.0.1", session->sandbox->port);
    auto r = client.Post("/sandbox/refusals", json{{"path", "/desktop/antispam"}, {"status", status}, {"body", body}}.dump(),
                         "application/json");
    // A failed assertion here leaves this helper only; the calling test goes on.
    ASSERT_TRUE(r && r->status == 204);
  }
  std::string refused() { return error("antispam_run", {{"editorUrl", editor}}); }
};

TEST_F(Antispam, CleanMessagePassesAndAFlaggedOneFailsWithItsRules) {
  message(" marie@exemple.fr ", "Nos nouveautés de mai", "<p>Bonjour, voici nos nouveautés.</p>");
  json r = ok("antispam_run", {{"editorUrl", editor}});
  EXPECT_EQ(r["analysis"], json::parse(R"({"score":0.0,"threshold":5.0,"status":"ok","rules":[]})"));
  ASSERT_TRUE(r["at"].is_string());
  // Twenty characters ending in Z is a UTC time in whole seconds: 10 for the date, T, 8 for the
  // time, Z.
  EXPECT_EQ(r["at"].get<std::string>().size(), 20u);
  EXPECT_EQ(r["at"].get<std::string>().back(), 'Z');

  // A path in the configured address is dropped: the analysis is at the server's root.
  message("noreply@exemple.fr", "Re: GRATUIT", "<p>Tout est gratuit</p>");
  i18n::set_ui_language(i18n::Language::English);
  json a = ok("antispam_run", {{"editorUrl", editor + "/desktop/editor?x=1"}})["analysis"];
  EXPECT_EQ(a["status"], "fail");
  std::vector<std::string> codes;
  for (const auto& rule : a["rules"]) codes.push_back(rule["code"]);
  EXPECT_EQ(codes, (std::vector<std::string>{"FAKE_REPLY", "SPAM_WORDS", "NOREPLY_SENDER"}));
  EXPECT_EQ(a["rules"][0]["description"], "<p>The subject mimics a <b>reply</b>.</p>");
  // The sum is 6.3, above the threshold of 5.0 seen in the clean analysis, hence the status
  // "fail".
  EXPECT_DOUBLE_EQ(a["score"].get<double>(), 2.2 + 3.1 + 1.0);
}

TEST_F(Antispam, RefusalsOfTheServiceAndOfTheCoreBecomeTheirMessages) {
  const std::string incomplete = "Analyse impossible : choisissez un expéditeur et créez le message.";
  // A sender made of spaces counts as missing, and so does a blank body below; both give the same
  // message. A sender that is present but malformed gets another one.
  message("   ", "Objet", "<p>x</p>");
  EXPECT_EQ(refused(), incomplete);
  message("marie@exemple.fr", "Objet", " \n ");
  EXPECT_EQ(refused(), incomplete);
  message("marie@@exemple", "Objet", "<p>x</p>");
  EXPECT_EQ(refused(), "Analyse impossible : l'adresse de l'expéditeur est invalide.");

  message("marie@exemple.fr", "Objet", "<p>x</p>");
  struct Case {
    int status;
    json body;
    std::string message;
  };
  // The reason is read together with the status: a 404 with INVALID_SENDER blames the address,
  // while a 404 without a known reason means the server lacks the service. Reasons are
  // case-sensitive, so "too_large" falls back to the general message. A 201 is refused even with a
  // readable analysis in its body.
  for (const auto& c : std::vector<Case>{
           {413, {{"Reason", "TOO_LARGE"}}, "Message trop lourd pour être analysé (plus de 5 Mo)."},
           {404, {{"Reason", "INVALID_SENDER"}}, "Analyse impossible : l'adresse de l'expéditeur est invalide."},
           {503, {{"Reason", "UNAVAILABLE"}}, "Le service d'analyse antispam est momentanément indisponible."},
           {404, "Not Found", "Ce serveur de l'éditeur ne propose pas encore l'analyse antispam."},
           {500, {{"Reason", "too_large"}}, "L'analyse antispam a échoué (HTTP 500)."},
           {201, json::parse(R"({"score":1,"status":"ok"})"), "L'analyse antispam a échoué (HTTP 201)."},
       }) {
    next_answer(c.status, c.body);
    EXPECT_EQ(refused(), c.message) << c.status << " " << c.body;
  }
  next_answer(401, json::object());
  EXPECT_EQ(refused(), auth_retry_text);

  auto unreachable = error("antispam_run", {{"editorUrl", "http://127.0.0.1:" + std::to_string(closed_port())}});
  // Only the start is compared, since the rest of the message describes the network error.
  EXPECT_EQ(unreachable.rfind("Service d'analyse antispam injoignable : ", 0), 0u) << unreachable;

  // The token goes first, while the access still exists, to tell "not signed in" from "no API
  // configured".
  ctx.api->token.reset();
  EXPECT_EQ(refused(), "Connectez-vous avec votre compte Rovure pour lancer l'analyse antispam.");
  ctx.api.reset();
  EXPECT_EQ(refused(), "Accès à l'API non configuré.");
}

TEST_F(Antispam, AnswersThatCannotBeTrustedAreRefusedWhole) {
  message("marie@exemple.fr", "Objet", "<p>x</p>");
  const std::string unreadable = "Réponse de l'analyse antispam illisible : ";
  struct Case {
    // Kept as text, because a parsed json object holds one value per key and would lose the
    // duplicates under test.
    std::string body;
    std::string reason;  // empty: read
  };
  // The first two are accepted: an unknown member is ignored, and an array gives the members by
  // position. Text that is not JSON is reported as if it were null.
  for (const auto& c : std::vector<Case>{
           {R"({"score":3.2,"status":"ok","extra":{"a":1}})", ""},
           {R"([1,4,"warning",[["X",1,""]]])", ""},
           {R"({"score":0,"status":"ok","score":9})", "duplicate field `score`"},
           {R"({"score":1,"status":"ok","rules":[{"code":"A","note":1,"description":"a","note":7}]})",
            "duplicate field `note`"},
           {R"({"score":1})", "missing field `status`"},
           {R"({"score":1,"status":"ok","rules":[{"code":"A","note":1}]})", "missing field `description`"},
           {R"({"score":null,"status":"ok"})", "invalid type: null, expected f64"},
           {"pas du JSON", "invalid type: null, expected struct Analysis"},
       }) {
    next_answer(200, c.body);
    // The plain run is used because this loop expects both successes and failures, while ok and
    // error each accept one outcome.
    auto r = run("antispam_run", {{"editorUrl", editor}});
    if (c.reason.empty()) {
      EXPECT_TRUE(r) << c.body << ": " << (r ? "" : r.error().message);
    } else {
      ASSERT_FALSE(r) << c.body;
      EXPECT_EQ(r.error().message, unreadable + c.reason) << c.body;
    }
  }
}

}  // namespace
}  // namespace ruvarivedo::testing
