// What a stopped sending left marked without results: the service's count of what its sending
// holds tells how many of the marked requests it received, whole, and which it never got (their
// marks lifted); where it says nothing certain, they stay marked, are counted apart as
// unconfirmed, never among those delivered, and are asked about again.
#include <gtest/gtest.h>

#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/results/results_queries.hpp"
#include "campaign/sending/send_loop.hpp"
#include "campaign/sending/unrecorded_results.hpp"
#include "i18n/text.hpp"
#include "options/net_fixtures.hpp"

namespace ruvarivedo::sending {
namespace {

using json = nlohmann::json;

UnrecordedBatch batch_of(std::int64_t requested, std::int64_t recorded, std::int64_t accepted, std::size_t marked) {
  UnrecordedBatch b;
  b.sending_id = 1;
  b.api_id = "90";
  b.requested = requested;
  b.recorded = recorded;
  b.accepted = accepted;
  for (std::size_t i = 0; i < marked; ++i) b.marked.push_back({"t" + std::to_string(i), "a@b.fr"});
  return b;
}

TEST(ReceivedByCount, TheCountFallsOnARequestsEndOrSaysNothingCertain) {
  struct Case {
    const char* what;
    UnrecordedBatch batch;
    std::optional<std::int64_t> held;
    std::size_t received, absent;
  };
  auto no_id = batch_of(24000, 4000, 4000, 6000);
  no_id.api_id.reset();
  auto with_files = batch_of(24000, 4000, 4000, 6000);
  with_files.with_files = true;
  const Case cases[] = {
      {"all three marked requests received", batch_of(24000, 4000, 4000, 6000), 10000, 6000, 0},
      {"two received, the one marked after never left", batch_of(24000, 4000, 4000, 6000), 8000, 4000, 2000},
      {"none received", batch_of(24000, 4000, 4000, 6000), 4000, 0, 6000},
      {"the batch's short last request counts whole", batch_of(5000, 4000, 4000, 1000), 5000, 1000, 0},
      {"refusals inside a request", batch_of(24000, 4000, 3990, 6000), 9000, 0, 0},
      {"more than was marked", batch_of(24000, 4000, 4000, 6000), 12000, 0, 0},
      {"less than recorded", batch_of(24000, 4000, 4000, 6000), 3000, 0, 0},
      {"the service named no count", batch_of(24000, 4000, 4000, 6000), std::nullopt, 0, 0},
      {"marks that end inside a request", batch_of(24000, 4000, 4000, 5000), 9000, 0, 0},
      {"recorded rows not on a request's end", batch_of(24000, 3000, 3000, 6000), 9000, 0, 0},
      {"no service id", no_id, 10000, 0, 0},
      {"requests cut by their files", with_files, 10000, 0, 0},
  };
  for (const auto& c : cases) {
    const Received r = received_by_count(c.batch, c.held);
    EXPECT_EQ(r.received, c.received) << c.what;
    EXPECT_EQ(r.absent, c.absent) << c.what;
  }
}

struct UnrecordedResults : testing::BodiesFixture {
  void SetUp() override {
    ok("doc_new");
    for (int i = 0; i < 6; ++i) add("tok" + std::to_string(i), i < 2 ? nullptr : "2026-03-02T08:00:05Z");
    add_sending(7, "pending", "2026-03-02T08:00:00Z", 6, "90");
    for (int i = 0; i < 2; ++i) add_row(7, "tok" + std::to_string(i));
  }
  void add(const std::string& token, const char* marked_at) {
    ASSERT_TRUE(open_doc().conn.run(
        "INSERT INTO recipients (email, email_key, domain, syntax_ok, created_at, updated_at, token, sent_marked_at) "
        "VALUES (?1, ?1, 'x.fr', 1, '2026-03-01T00:00:00Z', '2026-03-01T00:00:00Z', ?2, ?3)",
        token + "@x.fr", token, marked_at ? std::optional<std::string>(marked_at) : std::nullopt));
  }
  void add_sending(int id, const char* status, const char* at, int requested, const char* api_id) {
    ASSERT_TRUE(open_doc().conn.run("INSERT INTO sendings (id, kind, campaign_name, status, requested_at, "
                                    "nb_requested, nb_ok, api_sending_id) VALUES (?1, 'real', 'Avril', ?2, ?3, ?4, 0, ?5)",
                                    id, status, at, requested, api_id));
  }
  void add_row(int sending, const std::string& token) {
    ASSERT_TRUE(open_doc().conn.run("INSERT INTO sending_recipients (sending_id, token, email, result) VALUES (?1, ?2, "
                                    "?3, 'ok')",
                                    sending, token, token + "@x.fr"));
    ASSERT_TRUE(open_doc().conn.run("UPDATE sendings SET nb_ok = nb_ok + 1 WHERE id = ?1", sending));
  }
  std::int64_t count(const char* sql) { return open_doc().conn.query_int64(sql)->value_or(-1); }
  std::int64_t unconfirmed(std::optional<std::int64_t> sending) {
    auto counts = results::segment_counts(open_doc(), sending);
    EXPECT_TRUE(counts);
    return counts ? counts->unconfirmed : -1;
  }
  std::vector<std::string> marked_of(const UnrecordedBatch& b) {
    std::vector<std::string> out;
    for (const auto& m : b.marked) out.push_back(m.token);
    return out;
  }
};

TEST_F(UnrecordedResults, ReceivedOnesGetTheirRowsAbsentOnesTheirMarksLiftedTheRestStayUnconfirmed) {
  auto found = unrecorded_batches(open_doc());
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].marked.size(), 4u);
  EXPECT_EQ((*found)[0].recorded, 2);
  // Of the four marked, the service took the first; the second never reached it; two it cannot say.
  ASSERT_TRUE(write_recovered_results(open_doc(), (*found)[0], Received{1, 1}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM sending_recipients WHERE sending_id = 7 AND result = 'ok'"), 3);
  EXPECT_EQ(count("SELECT nb_ok FROM sendings WHERE id = 7"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM recipients WHERE sent_marked_at IS NOT NULL"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM recipients WHERE token IN ('tok2', 'tok3') AND sent_marked_at IS NULL"), 2);
  EXPECT_EQ(unconfirmed(std::nullopt), 2);
  EXPECT_EQ(unconfirmed(7), 2);
  // A mark made by hand since is no part of the batch, which is asked about again for its two.
  add("tok6", "2026-03-02T09:00:00Z");
  found = unrecorded_batches(open_doc());
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(marked_of((*found)[0]), (std::vector<std::string>{"tok4", "tok5"}));
  // Once the service counts them, nothing is left to ask.
  ASSERT_TRUE(write_recovered_results(open_doc(), (*found)[0], Received{2, 0}));
  EXPECT_EQ(unconfirmed(7), 0);
  EXPECT_EQ(count("SELECT nb_ok FROM sendings WHERE id = 7"), 5);
  found = unrecorded_batches(open_doc());
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->empty());
}

TEST_F(UnrecordedResults, AnOlderBatchTheServiceCouldNotBeAskedAboutIsAskedAgainBesideANewerSending) {
  // The service cannot be reached at the reopening: the batch's people count as unconfirmed.
  account::ApiAccess unreachable{"http://127.0.0.1:" + std::to_string(testing::closed_port()), "jeton"};
  recover_unrecorded_results(ctx.doc, unreachable);
  EXPECT_EQ(unconfirmed(7), 4);
  // The rest is sent by a newer sending, which a stop interrupts in turn.
  for (int i = 10; i < 14; ++i) add("tok" + std::to_string(i), "2026-03-03T08:00:05Z");
  add_sending(8, "pending", "2026-03-03T08:00:00Z", 5, "91");
  add("tok14", nullptr);
  add_row(8, "tok14");
  recover_unrecorded_results(ctx.doc, unreachable);
  EXPECT_EQ(unconfirmed(7), 4);
  EXPECT_EQ(unconfirmed(8), 4);
  EXPECT_EQ(unconfirmed(std::nullopt), 8);
  // Both are found, the older first, each with its own marks.
  auto found = unrecorded_batches(open_doc());
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0].sending_id, 7);
  EXPECT_EQ(marked_of((*found)[0]), (std::vector<std::string>{"tok2", "tok3", "tok4", "tok5"}));
  EXPECT_EQ((*found)[1].sending_id, 8);
  EXPECT_EQ(marked_of((*found)[1]), (std::vector<std::string>{"tok10", "tok11", "tok12", "tok13"}));
}

TEST_F(UnrecordedResults, ABatchEndedSentWithoutItsResultsIsFoundAStoppedOneIsNot) {
  // Its results could not be written when it ended (the disk full): its people are still marked.
  ASSERT_TRUE(open_doc().conn.run("UPDATE sendings SET status = 'sent' WHERE id = 7"));
  auto found = unrecorded_batches(open_doc());
  ASSERT_TRUE(found);
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(marked_of((*found)[0]), (std::vector<std::string>{"tok2", "tok3", "tok4", "tok5"}));
  // Stopped by an error the service gave, its unsent rest was never posted: nothing to ask.
  ASSERT_TRUE(open_doc().conn.run("UPDATE sendings SET status = 'partial', error = 'Quota dépassé' WHERE id = 7"));
  found = unrecorded_batches(open_doc());
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->empty());
}

TEST_F(UnrecordedResults, ABatchClosedWithTheSentenceInEitherLanguageIsFound) {
  // The sentence is stored in the language of the window that closed the batch; the recovery may
  // run later in the other one.
  for (const auto closed_in : {i18n::Language::French, i18n::Language::English}) {
    i18n::set_ui_language(closed_in);
    ASSERT_TRUE(open_doc().conn.run("UPDATE sendings SET status = 'partial', error = ?1 WHERE id = 7",
                                    stopped_during_sending_text()));
    for (const auto now : {i18n::Language::French, i18n::Language::English}) {
      i18n::set_ui_language(now);
      auto found = unrecorded_batches(open_doc());
      ASSERT_TRUE(found);
      EXPECT_EQ(found->size(), 1u) << "closed in " << int(closed_in) << ", read in " << int(now);
    }
  }
  i18n::set_ui_language(i18n::Language::French);
}

}  // namespace
}  // namespace ruvarivedo::sending
