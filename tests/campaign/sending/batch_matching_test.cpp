// Batches left without a service id take the one the service holds them under: by campaign name
// and departure (however the service writes the time), or by name among the history's sendings;
// a batch with no sending, or with two, stays as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include <httplib.h>

#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/bodies/sandbox_fixture.hpp"
#include "base/rfc3339.hpp"
#include "campaign/sending/batch_matching.hpp"
#include "campaign/store/file/schema.hpp"
#include "campaign/store/file/settings_and_message.hpp"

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


// Before a real sending the service is asked what it holds of the campaign, by its tracking name
// and the service ids it knows. A sending it does not know stops the sending, marks nobody and
// waits for the user's answer; a campaign saved as a new one and a follow-up keep only their own.
struct ElsewhereOnTheService : testing::SandboxBodiesFixture {
  static constexpr std::string_view asked = "Le service tient un envoi de « Offre - ";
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
  json sandbox(const std::string& route) {
    httplib::Client c("127.0.0.1", session->sandbox->port);
    auto r = c.Get(route);
    return r && r->status == 200 ? json::parse(r->body) : json();
  }
  std::int64_t received() { return std::int64_t(sandbox("/sandbox/send-received?after=0").size()); }
  // The campaign names the service was sent, one per request.
  std::vector<std::string> names_sent() {
    std::vector<std::string> out;
    for (const auto& r : sandbox("/sandbox/send-requests"))
      out.push_back(r["body"]["Options"].value("CampaignName", std::string()));
    return out;
  }
  void answer_next(const std::string& route, const json& body) {
    httplib::Client c("127.0.0.1", session->sandbox->port);
    ASSERT_TRUE(c.Post("/sandbox/refusals", json{{"path", route}, {"status", 200}, {"body", body}}.dump(),
                       "application/json"));
  }
  std::int64_t accepted(const json& reply) {
    return reply.is_object() && reply.contains("result") ? reply["result"].value("ok", std::int64_t(-1)) : -1;
  }
  std::int64_t already_sent() { return ok("send_state")["selection"].value("alreadySent", std::int64_t(-1)); }
};

TEST_F(ElsewhereOnTheService, ACopyThatDoesNotKnowTheSendingMarksNobodyAndSendsOnlyOnceAnswered) {
  // A copy taken before the sending, in another folder: the file never learns of the sending.
  const fs::path copy = file("autre/Offre.ruvarivedo");
  fs::copy_file(path, copy);
  EXPECT_EQ(accepted(ok("send_campaign", {{"mode", "real"}})), 3);

  ok("doc_open", {{"path", copy.string()}});
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto e = error("send_campaign", {{"mode", "real"}});
    EXPECT_NE(e.find(asked), std::string::npos) << e;
    EXPECT_NE(e.find("à 3 destinataires que ce fichier ne connaît pas, sans pouvoir dire lesquels"), std::string::npos)
        << e;
  }
  auto state = ok("send_state");
  EXPECT_EQ(state["elsewhere"]["count"], 3);
  EXPECT_EQ(state["elsewhere"]["selected"], 3);
  EXPECT_TRUE(state["sendings"].empty()) << "nothing recorded before the answer";
  EXPECT_EQ(state["selection"]["alreadySent"], 0) << "nobody marked by inference";
  EXPECT_EQ(received(), 3);

  // Sent anyway: the service's sending goes into the history with the choice, asked once.
  auto answered = ok("send_elsewhere_answer", {{"choice", "send"}});
  ASSERT_EQ(answered["send"]["sendings"].size(), 1u);
  EXPECT_EQ(answered["send"]["sendings"][0]["nbOk"], 3);
  EXPECT_EQ(answered["send"]["sendings"][0]["error"], "Trouvé sur le service, destinataires inconnus : envoyé quand même");
  EXPECT_FALSE(answered["send"].contains("elsewhere") && !answered["send"]["elsewhere"].is_null());
  EXPECT_EQ(already_sent(), 0);
  EXPECT_EQ(accepted(ok("send_campaign", {{"mode", "real"}})), 3);
  EXPECT_EQ(received(), 6);
  EXPECT_NE(error("send_elsewhere_answer", {{"choice", "send"}}).find("Aucun envoi trouvé sur le service"),
            std::string::npos);
}

TEST_F(ElsewhereOnTheService, MarkedByHandTheRestIsSentAndTheSaveQuestionCountsEachOnce) {
  const fs::path copy = file("autre/Offre.ruvarivedo"), other = file("Offre-2/Offre.ruvarivedo");
  fs::create_directories(other.parent_path());
  fs::copy_file(path, copy);
  fs::copy_file(path, other);
  ASSERT_EQ(accepted(ok("send_campaign", {{"mode", "real"}})), 3);

  // With the automatic save on, the answer is saved at once, as a sending is.
  ok("doc_open", {{"path", copy.string()}});
  EXPECT_NE(error("send_campaign", {{"mode", "real"}}).find(asked), std::string::npos);
  ok("send_elsewhere_answer", {{"choice", "marked"}});
  EXPECT_EQ(ok("doc_unsaved_sent"), 0);
  EXPECT_EQ(ok("doc_info").value("dirty", true), false);

  // With it off, the save question counts the service's sending once, also once the user marked
  // the three they know got it.
  ok("options_set", {{"options", {{"autoSaveOnSend", false}}}});
  ok("doc_open", {{"path", other.string()}});
  insert({"d@x.fr", "e@x.fr"});
  EXPECT_NE(error("send_campaign", {{"mode", "real"}}).find(asked), std::string::npos);
  ok("send_elsewhere_answer", {{"choice", "marked"}});
  EXPECT_EQ(ok("doc_unsaved_sent"), 3) << "the service's sending, once";
  ASSERT_TRUE(open_doc().conn.run(
      "UPDATE recipients SET sent_marked_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '+1 second') WHERE email IN "
      "('a@x.fr', 'b@x.fr', 'c@x.fr')"));
  EXPECT_EQ(ok("doc_unsaved_sent"), 3) << "the same three, not six";
  EXPECT_EQ(accepted(ok("send_campaign", {{"mode", "real"}})), 2);
  EXPECT_EQ(received(), 5);
  ok("options_set", {{"options", {{"autoSaveOnSend", true}}}});
}

TEST_F(ElsewhereOnTheService, AScheduledSendingThatOnlyTheWaitingListShowsIsAskedAbout) {
  const fs::path copy = file("autre/Offre.ruvarivedo");
  fs::copy_file(path, copy);
  const auto tomorrow = base::utc_text(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()) +
                                       std::chrono::hours(26));
  EXPECT_EQ(accepted(ok("send_campaign", {{"mode", "real"}, {"scheduledAt", tomorrow}})), 3);
  ok("doc_open", {{"path", copy.string()}});
  auto e = error("send_campaign", {{"mode", "real"}});
  EXPECT_NE(e.find(asked), std::string::npos) << e;
  EXPECT_EQ(ok("send_state")["elsewhere"]["sendings"][0]["scheduled"], true);
  EXPECT_EQ(received(), 3);
}

TEST_F(ElsewhereOnTheService, TheNameStaysTheCampaignsOwnAndAFollowUpSendsUnderItAskingNothing) {
  // A file of an earlier version stored its name with a code: it stays as stored.
  const std::string stored = "ancienne " + store::new_token().substr(0, 6) + " - 25.12.2026 00h34 #9c8d5f17";
  ASSERT_TRUE(store::set_setting(open_doc(), "trackingCampaignName", json(stored)));
  ok("doc_save");
  EXPECT_EQ(accepted(ok("send_campaign", {{"mode", "real"}})), 3);
  ok("doc_save");
  // Saved as a new campaign: a name of its own, made by the rule, without a code.
  ok("doc_save_as", {{"path", file("Relance.ruvarivedo").string()}});
  EXPECT_EQ(accepted(ok("send_campaign", {{"mode", "real"}})), 3);
  ok("doc_open", {{"path", path.string()}});
  ok("followup_create", {{"segments", {"unopened"}}, {"keepMessage", true}});
  EXPECT_EQ(accepted(ok("send_campaign", {{"mode", "real"}})), 3) << "the follow-up knows its parent's sending";
  auto names = names_sent();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], stored);
  EXPECT_TRUE(names[1].starts_with("Relance - ") && names[1].size() == std::string("Relance - 25.12.2026 00h34").size())
      << names[1];
  EXPECT_EQ(names[2], stored);
}

TEST_F(ElsewhereOnTheService, AnAnswerOfAnotherShapeRefusesTheSendingAsAServiceThatCannotBeAsked) {
  // Entries under the name the campaign would take: its title and a minute.
  const json ours = "Offre - 25.12.2026 01h20";
  const struct {
    const char* what;
    const char* route;
    json body;
  } cases[] = {
      {"statistics without a list", "/statistics", {{"data", 5}}},
      {"a count that is not a number", "/statistics",
       {{"data", {{{"SendingId", 7}, {"CampaignName", ours}, {"NbSent", "50"}, {"CampaignCreatedOn", "2026-12-25 01:20:00"}}}}}},
      {"a sending without a date", "/statistics", {{"data", {{{"SendingId", 7}, {"CampaignName", ours}, {"NbSent", 50}}}}}},
      {"an entry without a name", "/statistics", {{"data", {{{"SendingId", 7}, {"NbSent", 50}}}}}},
      {"a waiting list that is no list", "/scheduled", json::object()},
      {"a waiting sending without a count", "/scheduled",
       json::array({{{"SendingId", 8}, {"Campaign", ours}, {"ScheduledDateTime", "2026-12-26 10:00:00"}}})},
      {"a history without a list", "/history", {{"data", "none"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    answer_next(c.route, c.body);
    auto e = error("send_campaign", {{"mode", "real"}});
    EXPECT_TRUE(e.starts_with("Envoi refusé : le service n'a pas pu dire ce qu'il a déjà reçu de cette campagne ("))
        << e;
    EXPECT_EQ(received(), 0);
  }
  EXPECT_EQ(accepted(ok("send_campaign", {{"mode", "real"}})), 3);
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
