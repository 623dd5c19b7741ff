// The mapping of API answers to values and messages, then the client against a loopback double.
#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <thread>

#include <fmt/format.h>

#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "account/access_token.hpp"
#include "account/api_client.hpp"
#include "account/api_response.hpp"
#include "account/callback_server.hpp"
#include "account/tokens.hpp"
#include "i18n/text.hpp"
#include "options/options.hpp"
#include "support/files.hpp"
#include "support/temp_home.hpp"
#include "support/waiting.hpp"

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
    ruvarivedo::testing::wait_or_throw([this] { return server.is_running(); }, "the API double");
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
  std::optional<std::string> bare_type;
  api.server.Post("/api/bare", [&](const auto& req, auto& res) {
    bare_type = req.has_header("Content-Type") ? std::optional(req.get_header_value("Content-Type")) : std::nullopt;
    res.set_content("{}", "application/json");
  });
  ASSERT_TRUE(api_post(access(), "/bare", {{"email", "a@b.fr"}}));
  EXPECT_EQ(bare_type, std::nullopt);  // no body, so no content type
  EXPECT_EQ(api.last_target, "/api/bare?email=a%40b.fr");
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

// A listener whose queue of waiting connections is full: the system drops every further SYN, as a
// firewall or a dead proxy would, so no handshake with it ever completes.
struct FullBacklog {
  int fd = -1;
  int port = 0;
  std::vector<int> queued;
  FullBacklog() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 0);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    // Connections nobody accepts, until one no longer completes.
    for (int i = 0; i < 8; ++i) {
      int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      (void)::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      queued.push_back(c);
      pollfd p{c, POLLOUT, 0};
      if (::poll(&p, 1, 200) == 0) break;
    }
  }
  ~FullBacklog() {
    for (int c : queued) ::close(c);
    ::close(fd);
  }
};

TEST(ApiClientRaw, AHandshakeThatNeverCompletesCannotHaveReached) {
  testing::TempHome home;
  FullBacklog full;
  set_api_timeout_for_tests(2);
  auto sent = api_post_json_reauth(ApiAccess{fmt::format("http://127.0.0.1:{}", full.port), std::string("t")}, "/send",
                                   json::object());
  set_api_timeout_for_tests(0);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().error.message, "L'API Ruvarivedo ne répond pas (délai dépassé).");
  EXPECT_FALSE(sent.error().may_have_reached);
}

// Answers each connection with fixed bytes, then closes it: for answers no HTTP server would send.
struct RawDouble {
  Listener listener;
  std::thread thread;
  std::atomic<bool> stop{false};
  explicit RawDouble(std::string reply) {
    listener = std::move(*listen_loopback(0));
    thread = std::thread([this, reply] {
      while (!stop) {
        int c = ::accept(listener.fd, nullptr, nullptr);
        if (c < 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
          continue;
        }
        char buf[8192];
        (void)!::recv(c, buf, sizeof buf, 0);
        (void)!::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(c);
      }
    });
  }
  ~RawDouble() {
    stop = true;
    thread.join();
  }
  ApiAccess access() const { return ApiAccess{fmt::format("http://127.0.0.1:{}", listener.port()), std::string("t")}; }
};

TEST(ApiClientRaw, BrokenBodiesAndSilentServers) {
  testing::TempHome home;
  // In French, never libcurl's "Transferred a partial file" or "Server returned nothing".
  const std::string cut = "la connexion a été coupée avant la fin de la réponse";
  const std::string broken = "Réponse de l'API Ruvarivedo interrompue : " + cut;
  struct Case {
    std::string reply;
    std::string prefix;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{\"a\":", broken},
      // The body breaks off: reported as such even though the status was an error.
      {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 50\r\n\r\n{", broken},
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", broken},
      {"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 50\r\n\r\n{", broken},
      {"", "API Ruvarivedo injoignable : le serveur a fermé la connexion sans répondre"},
  };
  for (const auto& c : cases) {
    RawDouble raw(c.reply);
    auto r = api_get(raw.access(), "/user");
    ASSERT_FALSE(r) << c.reply;
    EXPECT_TRUE(r.error().message.starts_with(c.prefix)) << r.error().message;
    auto sent = api_post_json_reauth(raw.access(), "/send", json::object());
    ASSERT_FALSE(sent);
    // No answer at all: the request may have reached; a head that came tells by its status.
    EXPECT_EQ(sent.error().may_have_reached, !c.reply.starts_with("HTTP/1.1 503")) << c.reply;
    auto d = api_download(raw.access(), "/cloud/file", {});
    ASSERT_FALSE(d);
    if (c.reply.empty()) {
      EXPECT_TRUE(d.error().message.starts_with(c.prefix)) << d.error().message;
    } else if (c.reply.starts_with("HTTP/1.1 200")) {
      EXPECT_EQ(d.error().message, "Téléchargement interrompu : " + cut);
    }
  }
}

// Valid JSON that is not what the call answers: refused for every caller alike, never read as an
// empty profile or list.
TEST_F(ApiClientTest, AnswersOfTheWrongShapeAreRefused) {
  std::map<std::string, std::string> bodies;
  auto serve = [&](const httplib::Request& req, httplib::Response& res) {
    res.set_content(bodies[req.path], "application/json");
  };
  api.server.Get(R"(/api/.*)", serve);
  api.server.Post(R"(/api/.*)", serve);
  const std::string huge = json{{"Message", "ok"}, {"padding", std::string(10 << 20, 'x')}}.dump();  // 10 MB
  struct Case {
    const char* method;
    std::string path, body;
    bool accepted;
  } cases[] = {
      {"GET", "/user", R"({"Credits":12500,"DailyLimit":500})", true},
      {"GET", "/user", "{}", false},
      {"GET", "/user", R"([{"Credits":1}])", false},
      {"GET", "/user", "", false},
      {"GET", "/user", "\"Credits\"", false},
      {"GET", "/user", huge, false},
      {"GET", "/lists", R"([{"ListId":1}])", true},
      {"GET", "/lists", R"({"data":[]})", false},
      {"GET", "/lists/12/contacts", "[]", true},
      {"GET", "/lists/12/contacts", "{}", false},
      {"GET", "/senders", R"({"OK":[],"PENDING":[]})", true},
      {"GET", "/senders", "[]", false},
      {"GET", "/cloud/campaigns", "{}", false},
      {"POST", "/redlists/check", R"({"Filtered":[]})", true},
      {"POST", "/redlists/check", huge, false},
      {"GET", "/anything/else", "{}", true},  // no shape known: the caller's to read
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body.substr(0, 40));
    bodies["/api" + c.path] = c.body;
    auto r = std::string_view(c.method) == "GET" ? api_get(access(), c.path) : api_post_json(access(), c.path, json::object());
    if (c.accepted) {
      EXPECT_TRUE(r) << r.error().message;
    } else {
      EXPECT_EQ(error_of(r), fmt::format("Réponse inattendue de l'API Ruvarivedo ({}) : son contenu n'a pas la forme "
                                         "attendue. Un proxy ou un portail réseau s'interpose peut-être.",
                                         c.path));
    }
  }
}

// The diagnostic log on, in a fresh home.
struct LoggedHome {
  testing::TempHome home;
  LoggedHome() {
    options::load_options(home.root / "config", home.root / "logs");
    auto opts = options::current_options();
    opts.diagnosticLog = true;
    EXPECT_TRUE(options::save_options(opts, std::nullopt));
  }
  std::string log() const { return testing::slurp(*options::log_file_path()); }
};

TEST_F(ApiClientTest, OneLogLinePerRequestWithoutTokenOrQuery) {
  LoggedHome logged;
  api.server.Get("/api/user", [](const auto&, auto& res) { res.set_content(R"({"Credits":1})", "application/json"); });
  api.server.Get("/api/retry", [](const auto&, auto& res) { res.status = 401; });
  api.server.Post("/api/senders", [](const auto&, auto& res) {
    res.status = 400;
    res.set_content(R"({"Message":"Adresse refusée"})", "application/json");
  });
  ASSERT_TRUE(api_get(access(), "/user", {{"secret-query", "q-value"}}));
  EXPECT_TRUE(is_auth_retry(api_get(access(), "/retry").error()));
  EXPECT_EQ(error_of(api_post(access(), "/senders", {{"email", "a@b.fr"}})), "Adresse refusée");
  (void)api_get(ApiAccess{api.base(), std::nullopt}, "/demo");  // demo mode: nothing sent, nothing logged
  auto text = logged.log();
  EXPECT_NE(text.find(" API GET /user : OK ("), std::string::npos) << text;
  EXPECT_NE(text.find(" API GET /retry : 401 ("), std::string::npos) << text;
  EXPECT_NE(text.find(" API POST /senders : \terreur : Adresse refusée ("), std::string::npos) << text;
  EXPECT_EQ(text.find("/demo"), std::string::npos);
  EXPECT_EQ(text.find("tok-123"), std::string::npos);
  EXPECT_EQ(text.find("q-value"), std::string::npos);
}

// A server that quotes the request it refuses, Authorization header and grant included: neither
// the message shown nor the log may carry a token.
TEST_F(ApiClientTest, SecretsEchoedByTheServerAreMaskedInMessagesAndLog) {
  LoggedHome logged;
  const std::string token = "eyJhbGciOi.echoed-access-token.sig";
  const std::string refresh = "rt-echoed/refresh+token";
  auto echo = [](const char* reason, int status) {
    return [=](const httplib::Request& req, httplib::Response& res) {
      res.status = status;
      json body = {{"Message", "refusé : " + req.get_header_value("Authorization")}};
      if (*reason) body["Reason"] = reason;
      res.set_content(body.dump(), "application/json");
    };
  };
  api.server.Post("/api/senders", echo("", 400));
  api.server.Get("/api/user", echo("", 500));
  api.server.Post("/api/send/check", echo("DATA_QUALITY", 422));
  api.server.Get("/api/cloud/campaign", echo("", 403));
  api.server.Post("/api/token", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 400;
    // Quoted both decoded and as it came in the form.
    res.set_content(json{{"error_description", "grant " + req.get_param_value("refresh_token") + " in " + req.body}}.dump(),
                    "application/json");
  });
  const ApiAccess a{api.base(), token};
  std::vector<std::string> messages = {
      error_of(api_post(a, "/senders", {{"email", "a@b.fr"}})),
      error_of(api_get(a, "/user")),
      error_of(api_post_json(a, "/send/check", json::object())),
  };
  auto download = api_download(a, "/cloud/campaign", {});
  messages.push_back(download ? "<bytes>" : download.error().message);
  auto grant = token_request(fmt::format("http://127.0.0.1:{}/api", api.port),
                             {{"grant_type", "refresh_token"}, {"refresh_token", refresh}, {"client_id", "desk"}});
  messages.push_back(grant ? "<tokens>" : grant.error().message.message);
  for (const auto& m : messages) {
    EXPECT_EQ(m.find("echoed"), std::string::npos) << m;
    EXPECT_NE(m.find("•••"), std::string::npos) << m;
  }
  EXPECT_EQ(messages[0], "refusé : Bearer •••");
  EXPECT_EQ(messages[1], "L'API a refusé la demande /user (HTTP 500) : refusé : Bearer •••");
  const std::string log = logged.log();
  EXPECT_NE(log.find("API GET /user"), std::string::npos) << log;
  EXPECT_EQ(log.find("echoed"), std::string::npos) << log;
}

// A server that quotes only part of the token (its first half, its last 40 characters): any run of
// 16 of its characters is as good as the token and is masked too, shorter ones are left alone.
TEST_F(ApiClientTest, FragmentsOfATokenEchoedByTheServerAreMaskedInMessagesAndLog) {
  LoggedHome logged;
  const std::string token = "eyJhbGciOiJFUzI1NiJ9.eyJzdWIiOiJkZW1vIiwic2NvcGUiOiJhcGkifQ.c2lnbmF0dXJlLW9mLXRoZS10b2tlbg";
  api.server.Get("/api/user", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    json body = {{"Message", "début " + token.substr(0, token.size() / 2) + " fin " + token.substr(token.size() - 40) +
                                 " court " + token.substr(30, 15)}};
    res.set_content(body.dump(), "application/json");
  });
  const std::string message = error_of(api_get(ApiAccess{api.base(), token}, "/user"));
  EXPECT_EQ(message, "L'API a refusé la demande /user (HTTP 500) : début ••• fin ••• court " + token.substr(30, 15));
  const std::string log = logged.log();
  EXPECT_NE(log.find("API GET /user"), std::string::npos) << log;
  for (std::size_t at = 0; at + 16 <= token.size(); ++at) {
    EXPECT_EQ(message.find(token.substr(at, 16)), std::string::npos) << at;
    EXPECT_EQ(log.find(token.substr(at, 16)), std::string::npos) << at;
  }
}

TEST_F(ApiClientTest, DownloadReportsTheAnnouncedTotal) {
  LoggedHome logged;
  const std::string bytes(200'000, 'x');
  api.server.Get("/api/sized", [&](const auto&, auto& res) { res.set_content(bytes, "application/octet-stream"); });
  api.server.Get("/api/chunked", [&](const auto&, auto& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
      if (offset < bytes.size()) sink.write(bytes.data() + offset, std::min<size_t>(70'000, bytes.size() - offset));
      else sink.done();
      return true;
    });
  });
  api.server.Get("/api/missing", [](const auto&, auto& res) {
    res.status = 404;
    res.set_content(R"({"Message":"Fichier absent"})", "application/json");
  });
  for (const char* path : {"/sized", "/chunked"}) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    auto r = api_download(access(), path, {}, [&](std::uint64_t done, std::uint64_t total) { seen.emplace_back(done, total); });
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(*r, bytes);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().first, bytes.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].second, std::string_view(path) == "/sized" ? bytes.size() : 0u) << path;
      EXPECT_LE(seen[i].first - (i ? seen[i - 1].first : 0), 65'536u) << path;
    }
  }
  EXPECT_EQ(api_download(access(), "/missing", {}).error().message,
            "L'API a refusé la demande /missing (HTTP 404) : Fichier absent");
  auto text = logged.log();
  EXPECT_NE(text.find(" API GET /sized : OK, 200000 octet(s) ("), std::string::npos) << text;
  EXPECT_NE(text.find(" API GET /missing : \terreur : L'API a refusé la demande /missing (HTTP 404) : Fichier absent ("),
            std::string::npos)
      << text;
}

// Reads one whole request (head and the body its Content-Length announces) and answers "{}".
std::string capture_one_request(Listener& l) {
  int c = -1;
  for (int i = 0; i < 5000 && c < 0; ++i) {
    c = ::accept(l.fd, nullptr, nullptr);
    if (c < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::string in;
  char buf[65536];
  for (;;) {
    auto head_end = in.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      auto at = in.find("Content-Length: ");
      std::size_t length = at == std::string::npos ? 0 : std::stoul(in.substr(at + 16));
      if (in.size() >= head_end + 4 + length) break;
    }
    auto n = ::recv(c, buf, sizeof buf, 0);
    if (n <= 0) break;
    in.append(buf, std::size_t(n));
  }
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
  (void)!::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
  ::close(c);
  return in;
}

TEST(ApiClientRaw, UploadSendsTheFileBeforeTheFieldsAndReportsItsBytes) {
  testing::TempHome home;
  auto l = listen_loopback(0);
  ASSERT_TRUE(l);
  std::string request;
  std::thread server([&] { request = capture_one_request(*l); });
  const std::string bytes(300'000, 'b');
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  auto r = api_upload(ApiAccess{fmt::format("http://127.0.0.1:{}", l->port()), std::string("t")}, "/cloud/file",
                      {{"path", "/Campagnes"}, {"name", "été.ruvarivedo"}, {"z", "1"}}, "été.ruvarivedo", bytes,
                      [&](std::uint64_t done, std::uint64_t total) { seen.emplace_back(done, total); });
  server.join();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_NE(request.find("Content-Type: multipart/form-data; boundary="), std::string::npos);
  auto file_at = request.find("name=\"file\"; filename=\"été.ruvarivedo\"\r\n\r\n" + bytes + "\r\n");
  auto path_at = request.find("name=\"path\"\r\n\r\n/Campagnes\r\n");
  auto z_at = request.find("name=\"z\"\r\n\r\n1\r\n");
  ASSERT_NE(file_at, std::string::npos);
  EXPECT_LT(file_at, path_at);
  EXPECT_LT(path_at, z_at);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().first, bytes.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].second, bytes.size());
    if (i) {
      EXPECT_GE(seen[i].first, seen[i - 1].first);
    }
  }
}

// The provider stands for the session: a stale token first, a fresh one when forced.
std::atomic<int> g_forced{0};

TEST_F(ApiClientTest, ReauthRefreshesOnceThroughTheProvider) {
  LoggedHome logged;
  set_token_provider([](bool force) -> std::optional<std::string> {
    if (!force) return std::string("stale");
    ++g_forced;
    return std::string("fresh");
  });
  api.server.Post("/api/send", [](const auto& req, auto& res) {
    res.status = req.get_header_value("Authorization") == "Bearer fresh" ? 200 : 401;
    res.set_content(R"({"sent":1})", "application/json");
  });
  auto r = api_post_json_reauth(access(), "/send", json{{"n", 1}});
  ASSERT_TRUE(r) << r.error().error.message;
  EXPECT_EQ((*r)["sent"], 1);
  EXPECT_EQ(g_forced, 1);
  auto text = logged.log();
  EXPECT_NE(text.find(" API POST /send : 401 ("), std::string::npos) << text;
  EXPECT_NE(text.find(" API POST /send : OK ("), std::string::npos) << text;
}

// Only a refusal the service words itself (a JSON object naming a Reason) is its own: a gateway's
// page, or JSON of another shape, in front of it is not, whatever its status. A sending reposts a
// refused test only after the service's own 401.
TEST_F(ApiClientTest, OnlyARefusalNamingItsReasonIsTheServicesOwn) {
  set_token_provider([](bool force) -> std::optional<std::string> { return std::string(force ? "fresh" : "stale"); });
  struct Case {
    int status;
    std::string type, body;
    bool own;
  } cases[] = {
      {401, "application/json", R"({"Reason":"INVALID_TOKEN","Message":"Token expired"})", true},
      {401, "text/html", "<html><body><h1>401 Authorization Required</h1><hr>nginx</body></html>", false},
      {401, "application/json", R"({"message":"Unauthorized"})", false},
      {401, "application/json", R"({"Reason":401})", false},
      {401, "application/json", R"(["Reason"])", false},
      {429, "application/json", R"({"Reason":"TOO_MANY_REQUESTS"})", true},
      {429, "text/plain", "Too Many Requests", false},
  };
  std::mutex mutex;
  const Case* now = nullptr;
  api.server.Post("/api/send", [&](const auto&, auto& res) {
    std::lock_guard lock(mutex);
    res.status = now->status;
    res.set_content(now->body, now->type);
  });
  for (const auto& c : cases) {
    {
      std::lock_guard lock(mutex);
      now = &c;
    }
    std::vector<bool> asked;  // what the repost question was told, once per 401
    auto r = api_post_text_reauth(access(), "/send", "{}", [&](const std::string&, bool own) {
      asked.push_back(own);
      return own;
    });
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().own_refusal, c.own) << c.status << " " << c.body;
    EXPECT_EQ(r.error().status, c.status) << c.body;
    EXPECT_EQ(asked, c.status == 401 ? std::vector<bool>{c.own} : std::vector<bool>{}) << c.body;
  }
  set_token_provider({});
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
  EXPECT_EQ(id(jwt("eyJ0ZWNobmljYWxfaWQiOiAiwqDjgIAifQ")), unknown);  // no-break and ideographic spaces
  EXPECT_EQ(id(jwt("eyJ0ZWNobmljYWxfaWQiOiAi4oCDVDHCoCJ9")), "\u2003T1\u00a0");  // kept as it came
  EXPECT_EQ(id(jwt("WzFd")), unknown);                                 // [1]
  EXPECT_EQ(id(jwt("not base64!")), unknown);
}

}  // namespace
}  // namespace ruvarivedo::account
