// Batches left without a service id take the one the service holds them under: by campaign name
// and departure (however the service writes the time), or by name among the history's sendings;
// a batch with no sending, or with two, stays as it was.
#include <gtest/gtest.h>

#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/sending/batch_matching.hpp"

namespace ruvarivedo::sending {
namespace {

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

}  // namespace
}  // namespace ruvarivedo::sending
