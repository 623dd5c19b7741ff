#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "i18n/text.hpp"
#include "options/diagnosis.hpp"
#include "options/net_fixtures.hpp"
#include "options/options_home.hpp"
#include "support/self_signed_cert.hpp"

namespace ruvarivedo::options {
namespace {

using testing::LoopbackServer;

struct DiagnosisTest : ::testing::Test {
  void SetUp() override {
    testing::reset_options();
    for (auto v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
      ::unsetenv(v);
  }
};

Proxy mode(const char* m, std::uint16_t port = 8080) { return Proxy{m, "http", "127.0.0.1", port, false, ""}; }

TEST_F(DiagnosisTest, RowsFollowTheAnswers) {
  LoopbackServer<> srv;
  srv.server.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
  srv.server.Get("/auth", [](const httplib::Request&, httplib::Response& res) { res.status = 401; });
  srv.server.Get("/down", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
  srv.server.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok"); });
  srv.start();
  int closed = testing::closed_port();
  std::vector<Target> targets = {
      {"ok", srv.url("/ok")},
      {"auth", srv.url("/auth")},
      {"down", srv.url("/down")},
      {"moved", srv.url("/moved")},
      {"dns", "http://nosuchhost.invalid/"},
      {"closed", "http://127.0.0.1:" + std::to_string(closed) + "/"},
      {"junk", "not a url"},
  };
  auto rows = run_network_diagnosis(mode("direct"), targets, std::nullopt);
  ASSERT_EQ(rows.size(), targets.size());
  struct Want {
    bool ok;
    bool has_ms;
    std::string message;
  };
  const Want want[] = {
      {true, true, "Joignable."},
      {true, true, "Joignable (réponse HTTP 401, normale sans être connecté)."},
      {false, true, "Le serveur répond, mais signale une panne (HTTP 503)."},
      {true, true, "Joignable (réponse HTTP 302, normale sans être connecté)."},
      {false, false, "Nom introuvable (DNS) : pas d'accès à internet, ou adresse bloquée."},
      {false, false, "Connexion impossible : pare-feu, proxy ou accès à internet en cause."},
      {false, false, "Échec : "},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].name, targets[i].name);
    EXPECT_EQ(rows[i].url, targets[i].url);
    EXPECT_EQ(rows[i].ok, want[i].ok) << targets[i].name;
    EXPECT_EQ(rows[i].ms.has_value(), want[i].has_ms) << targets[i].name;
    EXPECT_TRUE(rows[i].message.starts_with(want[i].message)) << targets[i].name << ": " << rows[i].message;
  }
  EXPECT_GT(rows[6].message.size(), std::string("Échec : ").size());
}

TEST_F(DiagnosisTest, ClosedManualProxyIsNamed) {
  int closed = testing::closed_port();
  auto rows = run_network_diagnosis(mode("manual", std::uint16_t(closed)), {{"api", "http://service.invalid/"}},
                                    std::nullopt);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0].ok);
  EXPECT_EQ(rows[0].message,
            "Le proxy 127.0.0.1:" + std::to_string(closed) + " ne répond pas, ou refuse la connexion.");
}

TEST_F(DiagnosisTest, UntrustedCertificateIsReportedWithItsDetail) {
  testing::TempHome tmp;
  auto files = testing::write_self_signed_cert(tmp.root / "tls");
  LoopbackServer<httplib::SSLServer> srv(files.cert.c_str(), files.key.c_str());
  srv.server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
  srv.start();
  auto rows = run_network_diagnosis(mode("direct"), {{"tls", srv.url()}}, std::nullopt);
  EXPECT_FALSE(rows[0].ok);
  EXPECT_TRUE(rows[0].message.starts_with("Certificat refusé : un proxy ou un antivirus intercepte peut-être les "
                                          "connexions sécurisées ("))
      << rows[0].message;
  EXPECT_NE(rows[0].message.find("certificate"), std::string::npos);
}

TEST_F(DiagnosisTest, HangingTargetsWaitInParallel) {
  testing::HangingPort a, b, c, d;
  auto start = std::chrono::steady_clock::now();
  auto rows = run_network_diagnosis(mode("direct"), {{"a", a.url()}, {"b", b.url()}, {"c", c.url()}, {"d", d.url()}},
                                    std::nullopt, 1);
  auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(rows.size(), 4u);
  for (auto& r : rows) {
    EXPECT_EQ(r.message, "Pas de réponse (délai dépassé).");
    EXPECT_EQ(r.ms, std::nullopt);
  }
  // One after another they would take four time-outs.
  EXPECT_LT(elapsed, std::chrono::seconds(3));
}

TEST_F(DiagnosisTest, CallbackPortRow) {
  EXPECT_TRUE(run_network_diagnosis(mode("system"), {}, std::nullopt).empty());

  auto free_rows = run_network_diagnosis(mode("system"), {}, std::uint16_t(0));
  ASSERT_EQ(free_rows.size(), 1u);
  EXPECT_EQ(free_rows[0], (DiagnosticRow{"Retour de la connexion (port local)", "127.0.0.1:0", true, std::nullopt,
                                         "Libre : la connexion par le navigateur pourra revenir dans l'application."}));

  testing::HangingPort busy;
  auto row = check_loopback_port(std::uint16_t(busy.port));
  EXPECT_FALSE(row.ok);
  EXPECT_EQ(row.url, "127.0.0.1:" + std::to_string(busy.port));
  EXPECT_EQ(row.message, "Déjà pris par un autre programme (Address already in use) : la connexion par le "
                         "navigateur ne pourra pas revenir dans l'application.");

  i18n::set_ui_language(i18n::Language::English);
  EXPECT_EQ(check_loopback_port(0).name, "Sign-in return (local port)");
  i18n::set_ui_language(i18n::Language::French);
}

// The sign-in's server answers the browser and closes first, so its finished connections linger
// in TIME_WAIT on the port; the port is free for the next sign-in all the same.
TEST_F(DiagnosisTest, PortLeftByAFinishedSignInIsFree) {
  int server = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(server, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
  int browser = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(browser, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  int served = ::accept(server, nullptr, nullptr);
  ASSERT_GE(served, 0);
  ::close(served);  // the server's side closes first
  char c;
  EXPECT_EQ(::recv(browser, &c, 1, 0), 0);
  ::close(browser);
  ::close(server);

  auto row = check_loopback_port(ntohs(addr.sin_port));
  EXPECT_TRUE(row.ok) << row.message;
}

TEST_F(DiagnosisTest, RowsAsJson) {
  nlohmann::json j = DiagnosticRow{"n", "u", false, std::nullopt, "m"};
  EXPECT_EQ(j, nlohmann::json::parse(R"({"name":"n","url":"u","ok":false,"ms":null,"message":"m"})"));
}

}  // namespace
}  // namespace ruvarivedo::options
