// The account sub-commands against the sandbox service, through the states a real account goes
// through: a sender pending until its validation link is clicked, a domain whose records become
// valid once published and checked again, its tracking settings.
#include <gtest/gtest.h>

#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/lists/sandbox_session.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::testing {
namespace {

using json = nlohmann::json;

struct AccountApi : BodiesFixture {
  std::unique_ptr<SandboxSession> session;
  void SetUp() override {
    session = std::make_unique<SandboxSession>(home.root / "sandbox.db");
    ASSERT_FALSE(session->token.empty());
    ctx.api = session->api();
  }
  void TearDown() override { i18n::set_ui_language(i18n::Language::French); }
  void control(const std::string& path, const json& body) {
    httplib::Client client("127.0.0.1", session->sandbox->port);
    auto r = client.Post(path, body.dump(), "application/json");
    ASSERT_TRUE(r && r->status / 100 == 2) << path;
  }
  json domain(const std::string& name) {
    for (const auto& d : ok("api_domains"))
      if (d["Domain"] == name) return d;
    return nullptr;
  }
};

TEST_F(AccountApi, SenderIsPendingUntilItsLinkIsClickedThenRemoved) {
  ok("api_sender_add", {{"email", "  Marie.Durand@Exemple.FR \t"}});
  EXPECT_EQ(ok("api_senders"), json::parse(R"({"OK":[],"PENDING":["Marie.Durand@Exemple.FR"]})"));
  // The API's own refusal reaches the page as it wrote it.
  EXPECT_EQ(error("api_sender_add", {{"email", "marie.durand@exemple.fr"}}), "Cet expéditeur est déjà sur votre compte.");

  control("/sandbox/senders/confirm", {{"email", "marie.durand@exemple.fr"}});
  EXPECT_EQ(ok("api_senders"), json::parse(R"({"OK":["Marie.Durand@Exemple.FR"],"PENDING":[]})"));

  ok("api_sender_remove", {{"email", "Marie.Durand@Exemple.FR"}});
  EXPECT_EQ(ok("api_senders"), json::parse(R"({"OK":[],"PENDING":[]})"));
  EXPECT_EQ(error("api_sender_remove", {{"email", "Marie.Durand@Exemple.FR"}}), "Expéditeur inconnu sur ce compte.");
}

TEST_F(AccountApi, BadAddressOrDomainIsRefusedBeforeAnyRequest) {
  ctx.api.reset();  // no request could be made: the check comes first
  EXPECT_EQ(error("api_sender_add", {{"email", " marie@ "}}), "« marie@ » n'est pas une adresse e‑mail valide.");
  EXPECT_EQ(error("api_domain_add", {{"domain", " Mon Domaine.FR. "}}),
            "« Mon Domaine.FR. » n'est pas un nom de domaine valide (exemple : mon-entreprise.fr).");
  EXPECT_EQ(error("api_senders"), "Accès à l'API non configuré.");
  EXPECT_EQ(error("api_sender_add", {{"mail", "a@b.fr"}}).rfind("Paramètres invalides : ", 0), 0u);
}

TEST_F(AccountApi, DomainBecomesValidOnceItsRecordsArePublishedAndItsTrackingSet) {
  ok("api_domain_add", {{"domain", "  Exemple.FR.. "}});
  json d = domain("exemple.fr");
  ASSERT_TRUE(d.is_object());
  EXPECT_EQ(d["SPF_valid"], false);
  EXPECT_EQ(d["TRCK_valid"], false);

  control("/sandbox/domains/publish", {{"domain", "exemple.fr"}, {"records", {"SPF", "DKIM", "DMARC", "TRCK:stats.exemple.fr"}}});
  EXPECT_EQ(domain("exemple.fr")["DKIM_valid"], false);  // nothing changes until it is checked again
  json checked = ok("api_domain_refresh", {{"domain", "exemple.fr"}});
  EXPECT_EQ(checked["SPF_valid"], true);
  EXPECT_EQ(checked["DKIM_valid"], true);
  EXPECT_EQ(checked["DMARC_valid"], true);
  EXPECT_EQ(checked["TRCK_valid"], false);  // no tracking set yet

  // A sub-domain other than the published one leaves the links inactive.
  json files = {{"method", "files"}, {"https", true}, {"subdomain", "www"}, {"path_open", "/o.php"},
                {"path_click", "/c.php"}, {"path_unsub", "/d.php"}};
  EXPECT_EQ(ok("api_domain_tracking", {{"domain", "exemple.fr"}, {"settings", files}})["TRCK_valid"], false);
  json dns = {{"method", "dns"}, {"https", false}, {"subdomain", "stats"}};
  ok("api_domain_tracking", {{"domain", "exemple.fr"}, {"settings", dns}});
  d = domain("exemple.fr");
  EXPECT_EQ(d["TRCK_valid"], true);
  EXPECT_EQ(d["Auth_detail"]["TRCK"]["TRCK_dns_mode"], "1");
  EXPECT_EQ(d["Auth_detail"]["TRCK"]["TRCK_dns_subdomain"], "stats");
  EXPECT_EQ(error("api_domain_tracking", {{"domain", "exemple.fr"}, {"settings", {{"method", "dns"}, {"subdomain", "-x"}}}}),
            "Sous-domaine invalide.");

  // The API speaks the language of the application.
  i18n::set_ui_language(i18n::Language::English);
  EXPECT_EQ(error("api_domain_add", {{"domain", "exemple.fr"}}), "This domain is already on your account.");
  ok("api_domain_remove", {{"domain", "exemple.fr"}});
  EXPECT_EQ(error("api_domain_remove", {{"domain", "exemple.fr"}}), "Unknown domain on this account.");
  EXPECT_TRUE(domain("exemple.fr").is_null());
}

TEST_F(AccountApi, ReservedDomainsAndListsAreAnsweredAsTheApiGivesThem) {
  control("/sandbox/domains/reserved",
          {{"owner", "demo@rovure.example"}, {"domain", "demo.ruvarivedo-mail.example"}, {"ready", false}});
  EXPECT_EQ(ok("api_domains_reserved"),
            json::parse(R"([{"Domain":"demo.ruvarivedo-mail.example","Ready":false,"ExpirationDate":null}])"));
  const auto id = session->add_list({{"name", "Adhérents"}, {"contacts", {{{"email", "a@exemple.fr"}}}}});
  json lists = ok("api_lists");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0]["ListId"], id);
  EXPECT_EQ(lists[0]["NbContacts"], 1);
}

}  // namespace
}  // namespace ruvarivedo::testing
