// The mapping of API answers to values and messages, then the client against a loopback double.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "account/api_client.hpp"
#include "account/api_response.hpp"
#include "account/callback_server.hpp"
#include "i18n/text.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::account {
namespace {

using json = nlohmann::json;

// A loopback port that nobody listens on (bound, then closed).
int unused_port() {
  auto l = listen_loopback(0);
  return l ? l->port() : 1;
}

ApiOutcome answer(long status, std::string body) {
  ApiOutcome o;
  o.status = status;
  o.body = std::move(body);
  return o;
}

std::string error_of(const Result<json>& r) { return r ? "<value " + r->dump() + ">" : r.error().message; }

TEST(ReadApiResponse, SuccessBodies) {
  EXPECT_EQ(*read_api_response(answer(204, "not even json"), "/x"), json(nullptr));
  EXPECT_EQ(*read_api_response(answer(200, ""), "/x"), json(nullptr));
  EXPECT_EQ(*read_api_response(answer(200, " \r\n\t\xC2\xA0"), "/x"), json(nullptr));
  EXPECT_EQ(*read_api_response(answer(201, "{\"a\":1}"), "/x"), json({{"a", 1}}));
  for (const char* body : {"<html>portal</html>", "{\"a\":1} trailing"})
    EXPECT_EQ(error_of(read_api_response(answer(200, body), "/x")),
              "Réponse inattendue de l'API Ruvarivedo (pas du JSON) : un proxy ou un portail réseau s'interpose "
              "peut-être.");
}

TEST(ReadApiResponse, TransportAndBodyFailures) {
  ApiOutcome timeout;
  timeout.transport = HttpFailure{"Timeout was reached", true};
  EXPECT_EQ(error_of(read_api_response(timeout, "/x")), "L'API Ruvarivedo ne répond pas (délai dépassé).");
  ApiOutcome refused;
  refused.transport = HttpFailure{"Couldn't connect to server", false, true};
  EXPECT_EQ(error_of(read_api_response(refused, "/x")), "API Ruvarivedo injoignable : Couldn't connect to server");
  // A broken body is reported as such whatever the status.
  for (long status : {200L, 500L}) {
    ApiOutcome broken = answer(status, "");
    broken.body_failure = HttpFailure{"Connection reset", false};
    EXPECT_EQ(error_of(read_api_response(broken, "/x")), "Réponse de l'API Ruvarivedo interrompue : Connection reset");
    broken.body_failure = HttpFailure{"Timeout", true};
    EXPECT_EQ(error_of(read_api_response(broken, "/x")),
              "L'API Ruvarivedo ne répond plus (délai dépassé pendant la lecture de la réponse).");
  }
}

TEST(ReadApiResponse, ErrorRulesInTheirOrder) {
  const std::string quota(check_quota_text);
  struct Case {
    long status;
    const char* path;
    std::string body;
    std::string expected;
  } cases[] = {
      {401, "/user", R"({"Reason":"ACCOUNT_NOT_FOUND"})",
       "Le compte ouvert n'est pas connu d'Ruvarivedo. Contactez le support (Assistance, Support)."},
      {401, "/user", "", std::string(auth_retry_text)},
      {401, "/user", "<html>", std::string(auth_retry_text)},
      {401, "/user", R"({"Reason":"CHECK_QUOTA"})", std::string(auth_retry_text)},
      {400, "/anything", R"({"Reason":"CHECK_QUOTA"})", quota},
      {422, "/send", R"({"Reason":"DATA_QUALITY","Message":"42 % à risque"})",
       "L'API refuse cette population : trop d'adresses invalides ou à risque. Nettoyez la liste puis réessayez. "
       "(42 % à risque)"},
      {402, "/send", R"({"Reason":"NOT_ENOUGH_CREDIT"})", "Crédit insuffisant pour cet envoi."},
      {400, "/send", R"({"Reason":"UNKNOWN_MERGE_FIELDS","Details":[{"Field":"Nom"},7,{"X":1},{"Field":"Ville"}]})",
       "L'API refuse l'envoi : champs de fusion inconnus {{Nom}}, {{Ville}}."},
      {400, "/send", R"({"Reason":"UNKNOWN_MERGE_FIELDS","Message":"Civilite"})",
       "L'API refuse l'envoi : champs de fusion inconnus Civilite."},
      {400, "/send", R"({"Reason":"UNKNOWN_MERGE_FIELDS"})", "L'API refuse l'envoi : champs de fusion inconnus ."},
      {429, "/redlists/check", "", quota},
      {429, "/redlists/checks", "", "L'API a refusé la demande /redlists/checks (HTTP 429)"},
      {429, "/redlists/check", R"({"Reason":"SLOW_DOWN"})", "L'API a refusé la demande /redlists/check (HTTP 429)"},
      {400, "/domains", R"({"Message":"Domaine déjà ajouté"})", "Domaine déjà ajouté"},
      {404, "/sendersX", R"({"Message":"Nope"})", "Nope"},
      {500, "/domains", R"({"Message":"Boom"})", "L'API a refusé la demande /domains (HTTP 500) : Boom"},
      {404, "/senders", R"({"Message":""})", "L'API a refusé la demande /senders (HTTP 404)"},
      {400, "/domain", R"({"Message":"short path"})", "L'API a refusé la demande /domain (HTTP 400) : short path"},
      {404, "/lists/12/contacts", "whatever", "Cette liste n'existe plus dans « Mes listes » (supprimée depuis l'import ?)."},
      {503, "/lists", "",
       "« Mes listes » est momentanément inaccessible. Réessayez dans quelques minutes ; si cela dure, contactez le "
       "support."},
      {403, "/send", R"({"Message":"Sender not validated"})",
       "L'expéditeur choisi n'est pas validé sur votre compte (voir Compte > Expéditeurs)."},
      {403, "/send", R"({"Message":"sender not validated"})",
       "L'API a refusé la demande /send (HTTP 403) : sender not validated"},
      {401, "/x", R"({"Reason":"ACCOUNT_NOT_FOUND"})",
       "Le compte ouvert n'est pas connu d'Ruvarivedo. Contactez le support (Assistance, Support)."},
      {404, "/x", R"({"Reason":"ACCOUNT_NOT_FOUND"})", "L'API a refusé la demande /x (HTTP 404)"},
      {302, "/x", "", "L'API a refusé la demande /x (HTTP 302)"},
      {400, "/x", R"({"Message":5})", "L'API a refusé la demande /x (HTTP 400)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(error_of(read_api_response(answer(c.status, c.body), c.path)), c.expected)
        << c.status << " " << c.path << " " << c.body;
}

TEST(ReadApiResponse, UntranslatedTextsStayFrenchInEnglish) {
  i18n::set_ui_language(i18n::Language::English);
  EXPECT_EQ(error_of(read_api_response(answer(429, ""), "/redlists/check")), std::string(check_quota_text));
  EXPECT_EQ(error_of(read_api_response(answer(400, R"({"Message":"Domaine inconnu"})"), "/domains")), "Domaine inconnu");
  EXPECT_EQ(error_of(read_api_response(answer(402, R"({"Reason":"NOT_ENOUGH_CREDIT"})"), "/send")),
            "Not enough credit for this sending.");
  i18n::set_ui_language(i18n::Language::French);
}

// A small HTTP double on 127.0.0.1 that answers every path from a table set by the test.
struct ApiDouble {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::string last_authorization;
  std::string last_target;
  std::string last_body;
  std::mutex mutex;
  ApiDouble() {
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mutex);
      last_authorization = req.get_header_value("Authorization");
      last_target = req.target;
      last_body = req.body;
      return httplib::Server::HandlerResponse::Unhandled;
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~ApiDouble() {
    server.stop();
    thread.join();
  }
  std::string base() const { return fmt::format("http://127.0.0.1:{}/api//", port); }
};

class ApiClientTest : public ::testing::Test {
 protected:
  testing::TempHome home;
  ApiDouble api;
  ApiAccess access() { return ApiAccess{api.base(), std::string("tok-123")}; }
};

TEST_F(ApiClientTest, JoinsTheUrlAndSendsTheBearer) {
  api.server.Get("/api/user", [](const auto&, auto& res) { res.set_content(R"({"email":"a@b.fr"})", "application/json"); });
  auto r = api_get(access(), "/user", {{"q", "a b&c"}});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)["email"], "a@b.fr");
  EXPECT_EQ(api.last_authorization, "Bearer tok-123");
  EXPECT_EQ(api.last_target, "/api/user?q=a+b%26c");
}

TEST_F(ApiClientTest, AnswersOfTheDouble) {
  api.server.Get("/api/empty", [](const auto&, auto& res) { res.status = 204; });
  api.server.Get("/api/blank", [](const auto&, auto& res) { res.set_content("  \n", "application/json"); });
  api.server.Get("/api/portal", [](const auto&, auto& res) { res.set_content("<html>login</html>", "text/html"); });
  api.server.Get("/api/gone", [](const auto&, auto& res) {
    res.status = 401;
    res.set_content(R"({"Reason":"ACCOUNT_NOT_FOUND"})", "application/json");
  });
  api.server.Get("/api/moved", [](const auto&, auto& res) { res.set_redirect("http://example.invalid/steal"); });
  EXPECT_EQ(*api_get(access(), "/empty"), json(nullptr));
  EXPECT_EQ(*api_get(access(), "/blank"), json(nullptr));
  EXPECT_EQ(error_of(api_get(access(), "/portal")),
            "Réponse inattendue de l'API Ruvarivedo (pas du JSON) : un proxy ou un portail réseau s'interpose peut-être.");
  EXPECT_EQ(error_of(api_get(access(), "/gone")),
            "Le compte ouvert n'est pas connu d'Ruvarivedo. Contactez le support (Assistance, Support).");
  // No redirect is followed: the token stays with the API's host.
  EXPECT_EQ(error_of(api_get(access(), "/moved")), "L'API a refusé la demande /moved (HTTP 302)");
}

TEST_F(ApiClientTest, BodiesOfEachMethod) {
  std::string body;
  api.server.Post("/api/form", [&](const auto& req, auto& res) {
    body = req.body;
    res.set_content("{}", "application/json");
  });
  api.server.Put("/api/put", [&](const auto& req, auto& res) {
    body = req.body;
    res.set_content("{}", "application/json");
  });
  ASSERT_TRUE(api_post_form(access(), "/form", {{"html", "<a href=\"x\">é</a>"}}));
  EXPECT_EQ(body, "html=%3Ca+href%3D%22x%22%3E%C3%A9%3C%2Fa%3E");
  ASSERT_TRUE(api_put(access(), "/put", {{"domain", "x.fr"}}, json{{"on", true}}));
  EXPECT_EQ(api.last_target, "/api/put?domain=x.fr");
  EXPECT_EQ(body, R"({"on":true})");
}

TEST_F(ApiClientTest, TransportFailures) {
  // A port that nobody listens on.
  int closed_port = unused_port();
  ApiAccess nowhere{fmt::format("http://127.0.0.1:{}", closed_port), std::string("t")};
  EXPECT_TRUE(error_of(api_get(nowhere, "/user")).starts_with("API Ruvarivedo injoignable : ")) << error_of(api_get(nowhere, "/user"));
}

TEST_F(ApiClientTest, DemoModeSendsNothing) {
  ApiAccess demo{api.base(), std::nullopt};
  const std::string demo_text =
      "Mode démo : pas de connexion à l'API Ruvarivedo. Connectez-vous avec votre compte Rovure.";
  EXPECT_EQ(error_of(api_get(demo, "/user")), demo_text);
  EXPECT_EQ(account_technical_id(demo).error().message, demo_text);
  EXPECT_TRUE(api.last_target.empty());
}

TEST_F(ApiClientTest, ReauthRetriesOnceAndTellsWhetherTheRequestMayHaveReached) {
  struct Case {
    int status;
    bool reached;
  } cases[] = {{500, true}, {503, false}, {422, false}, {401, false}};
  std::atomic<int> status{0};
  api.server.Post("/api/send", [&](const auto&, auto& res) {
    res.status = status;
    res.set_content("{}", "application/json");
  });
  for (auto c : cases) {
    status = c.status;
    auto r = api_post_json_reauth(access(), "/send", json{{"n", 1}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().may_have_reached, c.reached) << c.status;
  }
  int closed_port = unused_port();
  auto refused = api_post_json_reauth(ApiAccess{fmt::format("http://127.0.0.1:{}", closed_port), std::string("t")},
                                      "/send", json::object());
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().may_have_reached);
}

TEST(AccountTechnicalId, ReadsTheUnverifiedPayload) {
  auto id = [](std::string token) {
    auto r = account_technical_id(ApiAccess{"http://x", token});
    return r ? *r : "ERR:" + r.error().message;
  };
  auto jwt = [](const std::string& payload) { return "h." + payload + ".sig-not-looked-at"; };
  const std::string unknown = "ERR:Compte inconnu : reconnectez-vous.";
  EXPECT_EQ(id("dev-anything"), "TECH-DEV");
  EXPECT_EQ(id(jwt("eyJ0ZWNobmljYWxfaWQiOiJUMSJ9")), "T1");          // {"technical_id":"T1"}
  EXPECT_EQ(id(jwt("eyJ0ZWNobmljYWxfaWQiOiIgVDEgIn0==")), " T1 ");   // padded, spaces kept
  EXPECT_EQ(id("h.eyJ0ZWNobmljYWxfaWQiOiJUMSJ9"), "T1");              // no signature part
  EXPECT_EQ(id("no-dot"), unknown);
  EXPECT_EQ(id(jwt("eyJ0ZWNobmljYWxfaWQiOiIgICJ9")), unknown);        // blank
  EXPECT_EQ(id(jwt("WzFd")), unknown);                                 // [1]
  EXPECT_EQ(id(jwt("not base64!")), unknown);
}

}  // namespace
}  // namespace ruvarivedo::account
