// Batches left without a service id take the one the service holds them under: by campaign name
// and departure (however the service writes the time), or by name among the history's sendings;
// a batch with no sending, or with two, stays as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <limits>
#include <set>
#include <thread>

#include <httplib.h>

#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/bodies/sandbox_fixture.hpp"
#include "account/access_token.hpp"
#include "base/rfc3339.hpp"
#include "campaign/sending/batch_matching.hpp"
#include "campaign/store/file/schema.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "i18n/text.hpp"
#include "support/waiting.hpp"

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
      {"a count below zero", "/statistics",
       {{"data", {{{"SendingId", 7}, {"CampaignName", ours}, {"NbSent", -5}, {"CampaignCreatedOn", "2026-12-25 01:20:00"}}}}}},
      {"a count no sending reaches", "/statistics",
       {{"data", {{{"SendingId", 7}, {"CampaignName", ours}, {"NbSent", std::numeric_limits<std::int64_t>::max()},
                   {"CampaignCreatedOn", "2026-12-25 01:20:00"}}}}}},
      {"a count beyond any integer", "/statistics",
       {{"data", {{{"SendingId", 7}, {"CampaignName", ours}, {"NbSent", std::numeric_limits<std::uint64_t>::max()},
                   {"CampaignCreatedOn", "2026-12-25 01:20:00"}}}}}},
      {"a date in the year 9999", "/statistics",
       {{"data", {{{"SendingId", 7}, {"CampaignName", ours}, {"NbSent", 5}, {"CampaignCreatedOn", "9999-12-25 01:20:00"}}}}}},
      {"a date followed by digits", "/statistics",
       {{"data", {{{"SendingId", 7}, {"CampaignName", ours}, {"NbSent", 5},
                   {"CampaignCreatedOn", "2026-12-25 01:20:00" + std::string(10'000, '7')}}}}}},
      {"a name that is not a text", "/statistics",
       {{"data", {{{"SendingId", 7}, {"CampaignName", 12}, {"NbSent", 5}, {"CampaignCreatedOn", "2026-12-25 01:20:00"}}}}}},
      {"a waiting count below zero", "/scheduled",
       json::array({{{"SendingId", 8}, {"Campaign", ours}, {"NbMails", -1}, {"ScheduledDateTime", "2026-12-26 10:00:00"}}})},
      {"a waiting departure in the year 9999", "/scheduled",
       json::array({{{"SendingId", 8}, {"Campaign", ours}, {"NbMails", 5}, {"ScheduledDateTime", "9999-12-26T10:00:00Z"}}})},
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

TEST_F(ElsewhereOnTheService, AnEntryThatNamesNoCampaignOrAnotherIsNotThisOnesAndTheRealOneIsStillAskedAbout) {
  auto stats = [](int id, const json& name, int n) {
    json e = {{"SendingId", id}, {"NbSent", n}, {"CampaignCreatedOn", "2026-12-25 01:20:00"}};
    if (!name.is_discarded()) e["CampaignName"] = name;
    return e;
  };
  auto waiting = [](int id, const json& name) {
    json e = {{"SendingId", id}, {"NbMails", 20}, {"ScheduledDateTime", "2026-12-26 10:00:00"}};
    if (!name.is_discarded()) e["Campaign"] = name;
    return e;
  };
  const json missing = json(json::value_t::discarded);
  // A copy taken before the sending never learns of it.
  const fs::path copy = file("autre/Offre.ruvarivedo");
  fs::copy_file(path, copy);
  answer_next("/scheduled", json::array({waiting(11, nullptr), waiting(12, missing)}));
  answer_next("/statistics", {{"data", {stats(7, nullptr, 50), stats(8, missing, 40), stats(10, "Offre", 30)}}});
  EXPECT_EQ(accepted(ok("send_campaign", {{"mode", "real"}})), 3) << "unnamed sendings are other campaigns'";

  // The name is settled now: one it begins, or that begins with it, is another campaign's.
  const std::string stored = store::get_setting(open_doc(), "trackingCampaignName")->value().get<std::string>();
  answer_next("/statistics", {{"data", {stats(9, stored + " bis", 30), stats(13, stored.substr(0, stored.size() - 1), 30)}}});
  EXPECT_EQ(error("send_campaign", {{"mode", "real"}}), "Aucun destinataire à envoyer avec les filtres actuels.");

  // Beside this campaign's own sending, the nameless entries leave the question to the real one.
  ok("doc_open", {{"path", copy.string()}});
  answer_next("/scheduled", json::array({waiting(11, nullptr)}));
  auto e = error("send_campaign", {{"mode", "real"}});
  EXPECT_NE(e.find(asked), std::string::npos) << e;
  EXPECT_NE(e.find("à 3 destinataires"), std::string::npos) << e;
  EXPECT_EQ(received(), 3);
}

TEST_F(ElsewhereOnTheService, ASendingUnderEveryStampShapeEverWrittenIsAskedAbout) {
  // The campaign was never sent from this file: its copies' sendings go under its title and a minute.
  for (const char* name : {"Offre - 25.12.2026 01h20", "Offre - 2026-12-25 01:20"}) {
    SCOPED_TRACE(name);
    answer_next("/statistics", {{"data", {{{"SendingId", 7}, {"CampaignName", name}, {"NbSent", 4},
                                            {"CampaignCreatedOn", "2026-12-25 01:20:00"}}}}});
    auto e = error("send_campaign", {{"mode", "real"}});
    EXPECT_NE(e.find(std::string("Le service tient un envoi de « ") + name + " » du "), std::string::npos) << e;
    EXPECT_EQ(received(), 0);
  }
}

// The language of the interface is the process's: set for one test, French again after it.
struct InEnglish {
  InEnglish() { i18n::set_ui_language(i18n::Language::English); }
  ~InEnglish() { i18n::set_ui_language(i18n::Language::French); }
};

TEST_F(ElsewhereOnTheService, InEnglishTheNamesKeepTheirPatternsAndACopyIsAskedAboutTheSending) {
  InEnglish english;
  const fs::path copy = file("autre/Offre.ruvarivedo");
  fs::copy_file(path, copy);
  ok("test_addresses_set", {{"emails", {"t@x.fr"}}});
  ok("send_campaign", {{"mode", "test"}});
  EXPECT_EQ(accepted(ok("send_campaign", {{"mode", "real"}})), 3);
  auto names = names_sent();
  ASSERT_EQ(names.size(), 2u);
  auto digits = [](const std::string& s, std::string_view shape) {
    if (s.size() != shape.size()) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
      if (shape[i] == '0' ? !(s[i] >= '0' && s[i] <= '9') : s[i] != shape[i]) return false;
    return true;
  };
  EXPECT_TRUE(names[0].starts_with("Test - Offre - ") && digits(names[0].substr(15), "00.00.0000 00h00.00")) << names[0];
  EXPECT_TRUE(names[1].starts_with("Offre - ") && digits(names[1].substr(8), "00.00.0000 00h00")) << names[1];
  ok("doc_open", {{"path", copy.string()}});
  auto e = error("send_campaign", {{"mode", "real"}});
  EXPECT_NE(e.find("The service holds a sending of “Offre - "), std::string::npos) << e;
  EXPECT_EQ(received(), 4);
}

TEST_F(ElsewhereOnTheService, ASendingAnotherCampaignMadeHereUnderTheSameNameIsNotAskedAbout) {
  // Another campaign of the same title, never sent: its name would take the same shape.
  const fs::path other = campaign(file("autre/Offre.ruvarivedo"), {"d@x.fr", "e@x.fr"});
  ok("doc_open", {{"path", path.string()}});
  EXPECT_EQ(accepted(ok("send_campaign", {{"mode", "real"}})), 3);
  const fs::path journal = ctx.work_dir / "sent-here.jsonl";
  ASSERT_TRUE(fs::exists(journal));
  EXPECT_EQ(fs::status(journal).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
      << "it names the campaigns sent from here: the user's alone";
  ok("doc_open", {{"path", other.string()}});
  EXPECT_EQ(accepted(ok("send_campaign", {{"mode", "real"}})), 2) << "this computer made the first one for another campaign";
  EXPECT_EQ(received(), 5);
}

TEST_F(ElsewhereOnTheService, TheQuestionOffersOnlyTheOpenCampaignsRecoveryCopyThatHoldsWhatWasFound) {
  ok("options_set", {{"options", {{"autoSaveOnSend", false}}}});
  EXPECT_EQ(accepted(ok("send_campaign", {{"mode", "real"}})), 3);
  // Stopped before the sending's final record: its batch stays pending in the working copy.
  ASSERT_TRUE(open_doc().conn.run("UPDATE sendings SET status = 'pending'"));
  const std::string stopped = crash_open_campaign();

  // The file itself, saved before the sending, does not know it: the copy that does is offered.
  ok("doc_open_older", {{"path", path.string()}});
  // A copy whose making was cut short lies beside it: the question leaves it where it is.
  const fs::path stage = ctx.work_dir / "dddddddddddddddddddddd.db", making = fs::path(stage).replace_extension("pending");
  std::ofstream(stage).put('x');
  std::ofstream(making).put('x');
  EXPECT_NE(error("send_campaign", {{"mode", "real"}}).find(asked), std::string::npos);
  EXPECT_EQ(ok("send_state")["elsewhere"].value("recoveryCopy", std::string()), stopped);
  EXPECT_TRUE(fs::exists(stage) && fs::exists(making)) << "asking changes nothing in the working folder";

  // Another campaign saved over the same path, whose own copy sent: the stopped copy is of another
  // campaign and holds none of what the service found.
  ok("options_set", {{"options", {{"autoSaveOnSend", true}}}});
  campaign(path, {"v@x.fr", "w@x.fr"});
  const fs::path copy = file("autre/Offre.ruvarivedo");
  fs::copy_file(path, copy);
  ok("doc_open", {{"path", copy.string()}});
  EXPECT_EQ(accepted(ok("send_campaign", {{"mode", "real"}})), 2) << "the first sending is the other campaign's";
  ok("doc_open_older", {{"path", path.string()}});
  EXPECT_NE(error("send_campaign", {{"mode", "real"}}).find("à 2 destinataires"), std::string::npos);
  auto question = ok("send_state")["elsewhere"];
  ASSERT_TRUE(question.is_object()) << question.dump();
  EXPECT_TRUE(!question.contains("recoveryCopy") || question["recoveryCopy"].is_null()) << question.dump();
  EXPECT_EQ(received(), 5);
}

// The token a 401 renews, as the signed-in window gives it: the running test's session's, or none.
std::atomic<const std::string*> renewed_token = nullptr;
struct RenewsTokens {
  explicit RenewsTokens(const std::string& token) {
    static std::once_flag once;
    std::call_once(once, [] {
      account::set_token_provider([](bool) -> std::optional<std::string> {
        if (const std::string* t = renewed_token.load()) return *t;
        return std::nullopt;
      });
    });
    renewed_token = &token;
  }
  ~RenewsTokens() { renewed_token = nullptr; }
};

TEST_F(ElsewhereOnTheService, AFollowUpRefusedA401RightAfterItsParentMarksNobodyItDidNotPost) {
  RenewsTokens renews(session->token);
  EXPECT_EQ(accepted(ok("send_campaign", {{"mode", "real"}})), 3);
  ok("doc_save");
  ok("followup_create", {{"segments", {"unopened"}}, {"keepMessage", true}});
  // Sent from another computer: its record of who sent what says nothing of the parent.
  fs::remove(ctx.work_dir / "sent-here.jsonl");
  // A gateway refuses the first request: the service never had it.
  httplib::Client c("127.0.0.1", session->sandbox->port);
  ASSERT_TRUE(c.Post("/sandbox/refusals", json{{"path", "/send"}, {"status", 401}}.dump(), "application/json"));
  auto reply = run("send_campaign", {{"mode", "real"}});
  const auto requests = sandbox("/sandbox/send-requests");
  ASSERT_EQ(requests.size(), 2u) << "the follow-up's request is posted again: " << (reply ? reply->dump() : reply.error().message);
  EXPECT_EQ(received(), 6);
  EXPECT_EQ(accepted(*reply), 3);
}

// Two sendings of one name that start within the look-up's round trip: once the first request of
// each is answered, each sees the other; the one the service numbered first goes on.
struct SecondLook : ElsewhereOnTheService {
  static constexpr int size = 2100;  // two requests
  void prepare() override {
    session->validate_sender("demo@rovure.example");
    std::vector<std::string> emails;
    for (int i = 0; i < size; ++i) emails.push_back("r" + std::to_string(i) + "@x.fr");
    path = campaign(file("Offre.ruvarivedo"), emails);
    ASSERT_TRUE(store::set_setting(open_doc(), "trackingCampaignName", json(name)));
  }
  static constexpr const char* name = "Offre - 25.12.2026 08h00";
  void control(const std::string& route, const json& body) {
    httplib::Client c("127.0.0.1", session->sandbox->port);
    auto r = c.Post(route, body.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 204) << route;
  }
  bool held(int n) {
    return ruvarivedo::testing::wait_until([&] { return sandbox("/sandbox/holds").value("waiting", 0) == n; },
                                           std::chrono::seconds(60), std::chrono::milliseconds(10));
  }
  // Another copy's sending of the same name, to one address.
  void other_copy_sends() {
    json body = {{"Recipients", {{{"Email", "autre@x.fr"}}}},
                 {"Message", {{"From", "demo@rovure.example"}, {"Subject", "S"}, {"Html", "<p>x</p>"}}},
                 {"Options", {{"CampaignName", name}}}};
    ASSERT_TRUE(account::api_post_json(session->api(), "/send", body));
  }
};

TEST_F(SecondLook, TheSendingNumberedAfterTheOtherStopsAfterItsFirstRequest) {
  // The other copy's sending is numbered while this one's first request waits at the service.
  control("/sandbox/holds", {{"path", "/send"}});
  Result<json> sent = std::unexpected(CmdError{"not run"});
  std::thread sender([&] { sent = run("send_campaign", {{"mode", "real"}}); });
  ASSERT_TRUE(held(1));
  other_copy_sends();
  control("/sandbox/holds/release", json::object());
  sender.join();
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(accepted(*sent), 2000);
  const std::string error = (*sent)["result"].value("error", std::string());
  EXPECT_NE(error.find("a commencé en même temps sur le service et, numéroté avant celui-ci, il se poursuit"),
            std::string::npos)
      << error;
  EXPECT_EQ(received(), 2001);
  EXPECT_EQ(already_sent(), 2000) << "the rest is not marked";
}

TEST_F(SecondLook, TheSendingNumberedBeforeTheOtherGoesOn) {
  // The other copy's sending is numbered after this one's first request, before its second look.
  control("/sandbox/holds", {{"path", "/statistics"}, {"count", 2}});
  Result<json> sent = std::unexpected(CmdError{"not run"});
  std::thread sender([&] { sent = run("send_campaign", {{"mode", "real"}}); });
  ASSERT_TRUE(held(1));  // the look-up before the sending
  control("/sandbox/holds/release", json::object());
  // The second look, once the first request is in.
  ASSERT_TRUE(ruvarivedo::testing::wait_until(
      [&] { return sandbox("/sandbox/send-requests").size() == 1 && sandbox("/sandbox/holds").value("waiting", 0) == 1; },
      std::chrono::seconds(60), std::chrono::milliseconds(10)));
  other_copy_sends();
  control("/sandbox/holds/release", json::object());
  sender.join();
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ(accepted(*sent), size);
  EXPECT_EQ((*sent)["result"].value("error", json()), json()) << (*sent)["result"].dump();
  EXPECT_EQ(received(), size + 1);
}

}  // namespace
}  // namespace ruvarivedo::sending
