// The account sub-commands against the sandbox service, through the states a real account goes
// through: a sender pending until its validation link is clicked, a domain whose records become
// valid once published and checked again, its tracking settings.
#include <gtest/gtest.h>

#include <ctime>

#include <fmt/format.h>

#include "base/cmd_error.hpp"
#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/lists/sandbox_session.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::testing {
namespace {

using json = nlohmann::json;

// Each test gets its own sandbox and signed-in session. The commands reach it through ctx.api,
// while control changes what the account's owner or a DNS host would change outside the
// application.
struct AccountApi : BodiesFixture {
  std::unique_ptr<SandboxSession> session;
  void SetUp() override {
    session = std::make_unique<SandboxSession>(home.root / "sandbox.db");
    ASSERT_FALSE(session->token.empty());
    ctx.api = session->api();
  }
  // The interface language is shared by the whole process, and one test switches it to English;
  // without this, later tests would compare French messages with English ones.
  void TearDown() override { i18n::set_ui_language(i18n::Language::French); }
  void control(const std::string& path, const json& body) {
    httplib::Client client("127.0.0.1", session->sandbox->port);
    auto r = client.Post(path, body.dump(), "application/json");
    ASSERT_TRUE(r && r->status / 100 == 2) << path;
  }
  // A sending scheduled on the server in `seconds`, as the sending would have asked; its number.
  std::int64_t schedule(const std::string& campaign, int mails, std::time_t seconds) {
    // The sender is validated first so that the sending comes from a confirmed address.
    session->validate_sender("contact@exemple.fr");
    std::time_t at = std::time(nullptr) + seconds;
    std::tm tm{};
    ::gmtime_r(&at, &tm);
    json recipients = json::array();
    for (int i = 0; i < mails; ++i) recipients.push_back({{"Email", fmt::format("r{}@exemple.fr", i)}});
    json body = {{"Recipients", recipients},
                 {"Message", {{"Subject", "Soldes"}, {"From", "contact@exemple.fr"}, {"Html", "<p>x</p>"}}},
                 {"Options", {{"CampaignName", campaign},
                              {"ScheduledDateTime", fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900,
                                                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec)}}}};
    httplib::Client client("127.0.0.1", session->sandbox->port);
    auto r = client.Post("/api/send", httplib::Headers{{"Authorization", "Bearer " + session->token}}, body.dump(),
                         "application/json");
    // EXPECT is used because ASSERT can't return from a function that gives a value. A failed
    // sending returns 0, which the cancellation test checks before it uses the numbers.
    EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
    return r && r->status == 200 ? json::parse(r->body)["SendingId"].get<std::int64_t>() : 0;
  }
  // Asks for the list of domains each time, so it shows the server's present state; null means
  // that the account doesn't have the domain.
  json domain(const std::string& name) {
    for (const auto& d : ok("api_domains"))
      if (d["Domain"] == name) return d;
    return nullptr;
  }
};

TEST_F(AccountApi, SenderIsPendingUntilItsLinkIsClickedThenRemoved) {
  // The spaces and the tab around the address are removed but its capitals stay. The second
  // attempt, in lower case, is still refused as the same sender.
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
  // The message quotes the text without its outer spaces but otherwise as typed, capitals and
  // final dot included.
  EXPECT_EQ(error("api_domain_add", {{"domain", " Mon Domaine.FR. "}}),
            "« Mon Domaine.FR. » n'est pas un nom de domaine valide (exemple : mon-entreprise.fr).");
  // The same absent access gives its own message here, which shows that the two refusals above
  // came from the check of the text.
  EXPECT_EQ(error("api_senders"), "Accès à l'API non configuré.");
  EXPECT_EQ(error("api_sender_add", {{"mail", "a@b.fr"}}).rfind("Paramètres invalides : ", 0), 0u);
}

TEST_F(AccountApi, DomainBecomesValidOnceItsRecordsArePublishedAndItsTrackingSet) {
  // Spaces and trailing dots are removed and the name put in lower case, so the domain is found as
  // "exemple.fr" from here on.
  ok("api_domain_add", {{"domain", "  Exemple.FR.. "}});
  json d = domain("exemple.fr");
  ASSERT_TRUE(d.is_object());
  EXPECT_EQ(d["SPF_valid"], false);
  EXPECT_EQ(d["TRCK_valid"], false);

  // The published tracking record is for the sub-domain "stats". It counts only once the tracking
  // settings name that same sub-domain, so "www" below stays invalid.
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
  // Setting the tracking is itself a check: TRCK_valid turns true without another
  // api_domain_refresh.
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
  // The list is put on the server by the session, not by a sub-command, so what api_lists answers
  // comes from the server.
  const auto id = session->add_list({{"name", "Adhérents"}, {"contacts", {{{"email", "a@exemple.fr"}}}}});
  json lists = ok("api_lists");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0]["ListId"], id);
  EXPECT_EQ(lists[0]["NbContacts"], 1);
}

TEST_F(AccountApi, CancellingSeveralScheduledSendingsReportsTheOneAlreadyGone) {
  // The third has no campaign name and leaves an hour after the others, so that a nameless sending
  // is cancelled too.
  const auto first = schedule("Soldes d'hiver", 3, 3600), gone = schedule("Relance", 2, 3600),
             third = schedule("", 1, 7200);
  ASSERT_TRUE(first && gone && third);
  json listed = ok("api_scheduled");
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0]["Campaign"], "Soldes d'hiver");
  EXPECT_EQ(listed[0]["NbMails"], 3);

  // One campaign open, whose sending of the first number the server is about to cancel.
  ok("doc_new");
  // The row ties the open campaign to the first number, so the test can see that cancelling on the
  // server also updates the local record.
  ASSERT_TRUE(open_doc().conn.run("INSERT INTO sendings (kind, campaign_name, api_sending_id, status, requested_at, "
                                  "scheduled_for, nb_requested) VALUES ('real', 'Soldes', ?1, 'scheduled', "
                                  "'2026-01-01T00:00:00Z', '2026-01-02T00:00:00Z', 3)",
                                  std::to_string(first)));
  ok("api_scheduled_cancel", {{"sendingIds", json::array({gone})}});  // gone elsewhere meanwhile
  // The refused number stands between two good ones: the failure is reported in "errors" and the
  // third is still cancelled.
  json r = ok("api_scheduled_cancel", {{"sendingIds", {first, gone, third}}});
  EXPECT_EQ(r["cancelled"], json({first, third}));
  EXPECT_EQ(r["errors"], json({fmt::format("Envoi {} : déjà parti ou déjà annulé.", gone)}));
  ASSERT_TRUE(r["info"].is_object());
  EXPECT_EQ(*open_doc().conn.query_text("SELECT status FROM sendings WHERE api_sending_id = ?1", std::to_string(first)),
            "cancelled");
  EXPECT_EQ(ok("api_scheduled"), json::array());

  // Nothing to cancel makes no request; no campaign open still cancels on the server.
  EXPECT_EQ(ok("api_scheduled_cancel", {{"sendingIds", json::array()}})["errors"], json::array());
  ok("doc_close");
  const auto later = schedule("Plus tard", 1, 3600);
  r = ok("api_scheduled_cancel", {{"sendingIds", json::array({later})}});
  EXPECT_EQ(r["cancelled"], json({later}));
  // With no campaign open there is no local record to update, hence no "info" to give back.
  EXPECT_TRUE(r["info"].is_null());
}

TEST_F(AccountApi, SessionExpiredAtTheFirstCancellationFailsTheWholeCall) {
  const auto id = schedule("Soldes", 1, 3600);
  control("/sandbox/refusals", {{"path", "/scheduled"}, {"status", 401}, {"body", nullptr}});
  // Unlike a sending already gone, which goes into "errors", an expired session fails the command
  // as a whole, so that it can be run again after signing in.
  auto r = run("api_scheduled_cancel", {{"sendingIds", {id, id}}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(is_auth_retry(r.error()));
  EXPECT_EQ(ok("api_scheduled").size(), 1u);  // nothing was cancelled: doc_call may run it again
}

TEST_F(AccountApi, CreditCheckAsksForEachBatchOfThePlan) {
  EXPECT_EQ(error("api_check", {{"nbMails", 10}}), "Aucune campagne ouverte.");
  ok("doc_new");
  // A blank date counts as none: the single batch has a null "at", meaning that it leaves at once.
  json r = ok("api_check", {{"nbMails", 0}, {"scheduledAt", "  "}});
  EXPECT_EQ(r["CanSend"], true);
  ASSERT_EQ(r["Details"].size(), 1u);
  EXPECT_EQ(r["Details"][0]["NbMails"], 1);  // at least one e-mail is checked
  EXPECT_EQ(r["Batches"], json::parse(R"([{"at":null,"count":1}])"));

  // 1200 e-mails in batches of 500 make 500, 500 and 200, and the credit check gives one detail
  // for each.
  ok("setting_set", {{"key", "batches"}, {"value", {{"enabled", true}, {"size", 500}, {"intervalMinutes", 60}}}});
  r = ok("api_check", {{"nbMails", 1200}, {"scheduledAt", nullptr}});
  ASSERT_EQ(r["Details"].size(), 3u);
  EXPECT_EQ(r["Details"][2]["NbMails"], 200);
  ASSERT_EQ(r["Batches"].size(), 3u);
  EXPECT_TRUE(r["Batches"][0]["at"].is_null());
  EXPECT_EQ(r["Batches"][1]["count"], 500);
  // The second and third batches leave an hour apart.
  auto minutes = [](const json& at) {
    // The times are read as UTC because of their "Z"; timegm does so whatever the machine's time
    // zone.
    std::tm tm{};
    ::strptime(at.get<std::string>().c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
    return ::timegm(&tm) / 60;
  };
  EXPECT_EQ(minutes(r["Batches"][2]["at"]) - minutes(r["Batches"][1]["at"]), 60);

  // The plan's refusal comes before any request.
  ok("setting_set", {{"key", "batches"}, {"value", {{"enabled", true}, {"size", 500}, {"intervalMinutes", 1}}}});
  // Without access, a request would give the message about the API; the one about the interval
  // shows that the plan is checked first.
  ctx.api.reset();
  EXPECT_EQ(error("api_check", {{"nbMails", 1200}}).rfind("Espacez les tranches d'au moins", 0), 0u);
}

}  // namespace
}  // namespace ruvarivedo::testing
