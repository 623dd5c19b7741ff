// Batches left without a service id take the one the service holds them under: by campaign name
// and departure (however the service writes the time), or by name among the history's sendings;
// a batch with no sending, or with two, stays as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include <httplib.h>

#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/bodies/sandbox_fixture.hpp"
#include "campaign/sending/batch_matching.hpp"

namespace ruvarivedo::sending {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

struct BatchMatching : testing::BodiesFixture {
  void SetUp() override { ok("doc_new"); }
  // A real batch row of the campaign `name` as a stopped process leaves it.
  std::int64_t row(const std::string& name, std::optional<std::string> at, const std::string& status = "pending",
                   std::optional<std::string> api_id = std::nullopt) {
    auto& conn = open_doc().conn;
    EXPECT_TRUE(conn.run("INSERT INTO sendings (kind, campaign_name, status, requested_at, scheduled_for, nb_requested, "
                         "api_sending_id) VALUES ('real', ?1, ?2, '2026-03-02T08:00:00Z', ?3, 10, ?4)",
                         name, status, at, api_id));
    return conn.last_insert_rowid();
  }
  std::pair<std::optional<std::string>, std::string> of(std::int64_t id) {
    auto st = open_doc().conn.prepare("SELECT api_sending_id, status FROM sendings WHERE id = ?1");
    st->bind(1, id);
    EXPECT_TRUE(*st->step());
    return {st->opt_text(0), st->text(1)};
  }
};

TEST_F(BatchMatching, EachBatchTakesTheOneSendingThatStandsForIt) {
  const auto written_z = row("Avril", "2026-03-02T09:30:00Z");
  const auto paris_time = row("Avril", "2026-03-02T10:30:00Z");  // 11:30 in Paris
  const auto two_alike = row("Mai", "2026-03-02T12:00:00Z");  // 73 and 74 leave at that instant
  const auto nothing = row("Avril", "2026-03-02T13:00:00Z");
  const auto at_once = row("Avril", std::nullopt);
  row("Avril", std::nullopt, "sent", "70");  // known: never taken by another row
  json scheduled = json::array({
      {{"SendingId", 71}, {"Campaign", "Avril"}, {"ScheduledDateTime", "2026-03-02T10:30:00+01:00"}},
      {{"SendingId", 72}, {"Campaign", "Avril"}, {"ScheduledDateTime", "2026-03-02T11:30:00"}},
      {{"SendingId", 73}, {"Campaign", "Mai"}, {"ScheduledDateTime", "2026-03-02T12:00:00Z"}},
      {{"SendingId", 74}, {"Campaign", "Mai"}, {"ScheduledDateTime", "2026-03-02T13:00:00+01:00"}},
      {{"SendingId", "75"}, {"Campaign", "Juin"}, {"ScheduledDateTime", "2026-03-02T13:00:00Z"}},
  });
  auto found = unanswered_batches(open_doc(), false);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->batches.size(), 5u);
  EXPECT_EQ(found->known_ids, std::vector<std::string>{"70"});
  // The history lists the known sending, one still scheduled, and the batch sent at once.
  json history = {{"data", json::array({{{"SendingId", 70}}, {{"SendingId", 72}}, {{"SendingId", 76}}})}};
  EXPECT_EQ(history_candidates(*found, history, scheduled), std::vector<std::string>{"76"});
  json statistics = {{"data", json::array({{{"SendingId", 76}, {"CampaignName", "Avril"}}})}};
  ASSERT_EQ(adopt_service_ids(open_doc(), *found, ServiceAnswers{scheduled, {statistics}}), 3u);
  EXPECT_EQ(of(written_z), std::make_pair(std::optional<std::string>("71"), std::string("scheduled")));
  EXPECT_EQ(of(paris_time), std::make_pair(std::optional<std::string>("72"), std::string("scheduled")));
  EXPECT_EQ(of(two_alike), std::make_pair(std::optional<std::string>(), std::string("pending")));
  EXPECT_EQ(of(nothing), std::make_pair(std::optional<std::string>(), std::string("pending")));
  EXPECT_EQ(of(at_once), std::make_pair(std::optional<std::string>("76"), std::string("sent")));
}

TEST_F(BatchMatching, TwoSendingsAlikeInAnyWritingLeaveTheBatchAsItWas) {
  const auto id = row("Avril", "2026-03-02T09:30:00Z");
  json scheduled = json::array({
      {{"SendingId", 81}, {"Campaign", "Avril"}, {"ScheduledDateTime", "2026-03-02T09:30:00Z"}},
      {{"SendingId", 82}, {"Campaign", "Avril"}, {"ScheduledDateTime", "2026-03-02T10:30:00+01:00"}},
  });
  auto found = unanswered_batches(open_doc(), false);
  EXPECT_EQ(adopt_service_ids(open_doc(), *found, ServiceAnswers{scheduled, {}}), 0u);
  EXPECT_EQ(of(id).first, std::nullopt);
}

TEST_F(BatchMatching, ClosedBatchesAreLookedForOnlyBeforeASendingAndWhenSomebodyIsMarked) {
  row("Avril", "2026-03-02T09:30:00Z", "error");
  EXPECT_TRUE(unanswered_batches(open_doc(), true)->batches.empty()) << "nobody marked sent";
  insert({"a@x.fr"});
  ASSERT_TRUE(open_doc().conn.run("UPDATE recipients SET sent_marked_at = '2026-03-02T08:00:00Z'"));
  EXPECT_EQ(unanswered_batches(open_doc(), true)->batches.size(), 1u);
  EXPECT_TRUE(unanswered_batches(open_doc(), false)->batches.empty());
}


// Before a real sending the service is asked what it holds of the campaign. A copy of the file
// that went its own way finds the other's sending and posts nothing; a campaign saved as a new
// one, a follow-up and another campaign of the same name each keep only their own sendings.
struct ElsewhereOnTheService : testing::SandboxBodiesFixture {
  static constexpr std::string_view found =
      "Ce fichier ne connaissait pas un envoi de cette campagne fait ailleurs le ";
  fs::path path;
  void prepare() override {
    session->validate_sender("demo@rovure.example");
    fs::create_directories(file("autre"));
    path = campaign(file("Offre.ruvarivedo"), {"a@x.fr", "b@x.fr", "c@x.fr"});
  }
  // A campaign of `emails` saved at `where`, left open.
  fs::path campaign(const fs::path& where, const std::vector<std::string>& emails) {
    ok("doc_new");
    insert(emails);
    ok("message_set", {{"message", {{"fromEmail", "demo@rovure.example"}, {"fromName", "D"}, {"replyTo", nullptr},
                                    {"subject", "S"}, {"html", "<p>x</p>"}}}});
    ok("doc_save_as", {{"path", where.string()}});
    return where;
  }
  std::int64_t received() {
    httplib::Client c("127.0.0.1", session->sandbox->port);
    auto r = c.Get("/sandbox/send-received?after=0");
    return r && r->status == 200 ? std::int64_t(json::parse(r->body).size()) : -1;
  }
  std::int64_t accepted(const json& reply) {
    return reply.is_object() && reply.contains("result") ? reply["result"].value("ok", std::int64_t(-1)) : -1;
  }
};

TEST_F(ElsewhereOnTheService, EachCampaignKeepsOnlyItsOwnSendingsAndACopyOfTheFileFindsItsOwn) {
  // A copy of the file, taken before the sending: the same campaign, gone its own way.
  const fs::path copy = file("autre/Offre-copie.ruvarivedo");
  fs::copy_file(path, copy);
  EXPECT_EQ(accepted(ok("send_campaign", {{"mode", "real"}})), 3);

  // Saved as a new campaign: it forgets the sending and sends on its own.
  ok("doc_save_as", {{"path", file("Relance.ruvarivedo").string()}});
  EXPECT_EQ(accepted(ok("send_campaign", {{"mode", "real"}})), 3) << "saved as new";

  // A follow-up keeps the campaign's name on the service, yet not its sendings.
  ok("doc_open", {{"path", path.string()}});
  ok("followup_create", {{"segments", {"unopened"}}, {"keepMessage", true}});
  EXPECT_EQ(accepted(ok("send_campaign", {{"mode", "real"}})), 3) << "follow-up";

  // Another campaign of the same name, in another folder.
  campaign(file("autre/Offre.ruvarivedo"), {"a@x.fr", "b@x.fr", "c@x.fr"});
  EXPECT_EQ(accepted(ok("send_campaign", {{"mode", "real"}})), 3) << "same name";

  // The campaign itself takes neither the follow-up's nor the others' sendings: a row added later
  // is sent to.
  ok("doc_open", {{"path", path.string()}});
  insert({"d@x.fr"});
  EXPECT_EQ(accepted(ok("send_campaign", {{"mode", "real"}})), 1);
  ASSERT_EQ(received(), 13);

  // The copy finds the campaign's two sendings on the service: recorded, its rows marked sent,
  // nothing posted; its next sending has nobody left.
  ok("doc_open", {{"path", copy.string()}});
  auto e = error("send_campaign", {{"mode", "real"}});
  EXPECT_NE(e.find("Ce fichier ne connaissait pas des envois de cette campagne faits ailleurs"), std::string::npos) << e;
  EXPECT_NE(e.find("à 4 destinataires en tout"), std::string::npos) << e;
  auto state = ok("send_state");
  EXPECT_EQ(state["sendings"].size(), 2u);
  EXPECT_EQ(state["selection"]["alreadySent"], 3);
  EXPECT_EQ(error("send_campaign", {{"mode", "real"}}), "Aucun destinataire à envoyer avec les filtres actuels.");
  EXPECT_EQ(received(), 13);
  // A test sending asks nothing of the kind.
  ok("test_addresses_set", {{"emails", {"t@x.fr"}}});
  ok("send_campaign", {{"mode", "test"}});
}

TEST_F(ElsewhereOnTheService, ASendingThatCannotAskTheServiceIsRefused) {
  httplib::Client c("127.0.0.1", session->sandbox->port);
  for (const char* route : {"/scheduled", "/statistics", "/history"}) {
    SCOPED_TRACE(route);
    ASSERT_TRUE(c.Post("/sandbox/refusals", json{{"path", route}, {"status", 503}}.dump(), "application/json"));
    auto e = error("send_campaign", {{"mode", "real"}});
    EXPECT_TRUE(e.starts_with("Envoi refusé : le service n'a pas pu dire ce qu'il a déjà reçu de cette campagne ("))
        << e;
    EXPECT_EQ(received(), 0);
  }
  EXPECT_EQ(accepted(ok("send_campaign", {{"mode", "real"}})), 3);
}

}  // namespace
}  // namespace ruvarivedo::sending
