/*
 * Checks the rows that sendings leave in the campaign file: the sending and its snapshot, the
 * results hung on its id, the test addresses and the date of the last real sending. Each test
 * opens its own document, writes through the store's functions or the fixture, then mostly reads
 * the tables back with plain SQL.
 */
#include "campaign/store/recipients/sending_tables.hpp"

#include <gtest/gtest.h>

#include "campaign/store/recipient_fixture.hpp"

namespace ruvarivedo::store {
namespace {

using testing::RecipientDoc;

TEST(SendingsRows, SendingAndResults) {
  RecipientDoc d;
  NewSending s{"real", "Printemps", "done", "2026-03-01T09:00:00Z", std::nullopt, 3, 2, std::nullopt,
               nlohmann::json{{"subject", "Bonjour"}, {"htmlSha256", "ab"}}};
  auto id = insert_sending(d.doc.conn, s).value();
  // The JSON object keeps its keys sorted, so htmlSha256 comes out before subject although it was
  // given second.
  EXPECT_EQ(d.text(fmt::format("SELECT snapshot FROM sendings WHERE id = {}", id)),
            R"({"htmlSha256":"ab","subject":"Bonjour"})");
  EXPECT_EQ(d.text(fmt::format("SELECT scheduled_for IS NULL AND error IS NULL FROM sendings WHERE id = {}", id)), "1");

  ASSERT_TRUE(insert_sending_recipients(d.doc.conn, id, {{"d1", "a@x.fr", "ok"}, {"d1", "a@x.fr", "filtered"}}));
  EXPECT_EQ(d.text("SELECT group_concat(result) FROM sending_recipients"), "ok");  // the first result stays
  // The same within a batch written in another order than given.
  std::vector<SendingRecipient> repeats;
  // Tokens run r9 down to r0, six times over. Only the first round says "filtered": r9 gets it at
  // i = 0, then "invalid" at i = 10, so a later result winning would show.
  for (int i = 0; i < 60; ++i)
    repeats.push_back({fmt::format("r{}", 9 - i % 10), "r@x.fr", i < 10 ? "filtered" : i % 2 ? "ok" : "invalid"});
  ASSERT_TRUE(insert_sending_recipients(d.doc.conn, id, repeats));
  EXPECT_EQ(d.text("SELECT group_concat(result, ' ') FROM (SELECT result FROM sending_recipients WHERE token LIKE 'r%' "
                   "ORDER BY token)"),
            "filtered filtered filtered filtered filtered filtered filtered filtered filtered filtered");
  // Leaves d1 alone in the table, which the count of 1 below relies on.
  d.exec("DELETE FROM sending_recipients WHERE token LIKE 'r%'");

  // A result outside the schema's values fails the whole batch; it is not silently dropped.
  auto bad = insert_sending_recipients(d.doc.conn, id, {{"d2", "b@x.fr", "ok"}, {"d3", "c@x.fr", "bounced"}});
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message.starts_with("Erreur du fichier de campagne : ")) << bad.error().message;
  EXPECT_EQ(d.count("SELECT COUNT(*) FROM sending_recipients"), 1);

  auto unknown_kind = insert_sending(d.doc.conn, NewSending{"draft", "x", "done", "2026-03-01T09:00:00Z"});
  EXPECT_FALSE(unknown_kind);
}

TEST(SendingsRows, TestAddresses) {
  RecipientDoc d;
  ASSERT_TRUE(add_test_addresses(d.doc.conn, {"  Moi@Example.com\u00A0", "autre@example.com"}));
  // Differs from the stored address only by case: the call succeeds, adds no row and leaves the
  // first spelling.
  ASSERT_TRUE(add_test_addresses(d.doc.conn, {"moi@example.COM"}));
  EXPECT_EQ(d.text("SELECT group_concat(email, '|') FROM (SELECT email FROM test_addresses ORDER BY email)"),
            "autre@example.com|Moi@Example.com");
}

TEST(SendingsRows, LastRealSendingDate) {
  RecipientDoc d;
  EXPECT_EQ(last_real_sending_date(d.doc.conn).value(), std::nullopt);
  d.sending("test", "done", "2026-05-01T00:00:00Z");
  // An empty date counts as none, even on a real sending.
  d.sending("real", "done", "");
  EXPECT_EQ(last_real_sending_date(d.doc.conn).value(), std::nullopt);
  d.sending("legacy", "done", "2026-01-01T00:00:00Z");
  // Cancelled, yet its date still counts; the later test sending of May does not.
  d.sending("real", "cancelled", "2026-02-01T00:00:00Z");
  EXPECT_EQ(last_real_sending_date(d.doc.conn).value(), std::optional<std::string>("2026-02-01T00:00:00Z"));
}

}  // namespace
}  // namespace ruvarivedo::store
