// A request's flight marks are found by row and token, and by token alone where the row's id no
// longer holds that token (an undo moved it, or the rows were never known): set, lifted when the
// request never left, and lifted by the fold of the answers' log only for the request's own stamp.
#include <gtest/gtest.h>

#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/sending/answer_log.hpp"
#include "campaign/sending/flight_marks.hpp"

namespace ruvarivedo::sending {
namespace {

struct FlightMarks : testing::BodiesFixture {
  std::vector<std::int64_t> ids;
  void SetUp() override {
    ok("doc_new");
    ids = insert({"a@x.fr", "b@x.fr", "c@x.fr", "d@x.fr"});
    ASSERT_EQ(ids.size(), 4u);
    ASSERT_TRUE(open_doc().conn.run("INSERT INTO sendings (id, kind, campaign_name, status, requested_at, "
                                    "nb_requested) VALUES (7, 'real', 'Avril', 'pending', '2026-03-02T08:00:00Z', 2)"));
  }
  std::string token(std::size_t i) {
    return open_doc().conn.query_text("SELECT token FROM recipients WHERE id = ?1", ids[i])->value_or("");
  }
  std::optional<std::string> mark(std::size_t i) {
    auto st = open_doc().conn.prepare("SELECT sent_marked_at FROM recipients WHERE id = ?1");
    st->bind(1, ids[i]);
    EXPECT_TRUE(*st->step());
    return st->opt_text(0);
  }
  std::vector<std::optional<std::string>> marks() { return {mark(0), mark(1), mark(2), mark(3)}; }
};

TEST_F(FlightMarks, ARowKnownByAnotherIdIsMarkedAndLiftedByItsTokenAndOnlyItsRequestsStampIsLifted) {
  const std::string stamp = "2026-03-02T08:00:01.000Z", other = "2026-03-02T08:00:02.000Z";
  using Marks = std::vector<std::optional<std::string>>;
  const std::optional<std::string> none;
  struct Case {
    const char* what;
    FlightKeys keys;
  } cases[] = {
      // b's row is named by c's id: c must not be marked, b must be.
      {"rows known, one by another id", flight_keys({token(0), token(1), token(3)})},
      {"rows not known", flight_keys({token(0), token(1), token(3)})},
  };
  cases[0].keys.rows = {{ids[0], token(0)}, {ids[2], token(1)}, {ids[3], token(3)}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // d, among the request's recipients, carries another request's mark, which nothing here may
    // change.
    ASSERT_TRUE(open_doc().conn.run("UPDATE recipients SET sent_marked_at = ?2 WHERE id = ?1", ids[3], other));
    ASSERT_TRUE(set_flight_marks(open_doc(), c.keys, stamp, true));
    EXPECT_EQ(marks(), (Marks{stamp, stamp, none, other}));
    ASSERT_TRUE(set_flight_marks(open_doc(), c.keys, stamp, false)) << "the request never left";
    EXPECT_EQ(marks(), (Marks{none, none, none, other}));

    // Answered: logged, then folded into the results with the marks lifted.
    ASSERT_TRUE(set_flight_marks(open_doc(), c.keys, stamp, true));
    SendOutcome answered;
    answered.ok = {{token(0), "a@x.fr"}, {token(1), "b@x.fr"}};
    ASSERT_TRUE(log_answer(open_doc(), 7, answered, c.keys, stamp, true));
    EXPECT_EQ(marks(), (Marks{stamp, stamp, none, other})) << "no mark lifted before its result is written";
    SendOutcome totals;
    totals.written.ok = 2;
    ASSERT_TRUE(fold_answer_log(open_doc(), 7, totals));
    EXPECT_EQ(marks(), (Marks{none, none, none, other}));
    EXPECT_EQ(open_doc().conn.query_int64("SELECT COUNT(*) FROM sending_recipients WHERE sending_id = 7 AND token IN "
                                          "(?1, ?2)",
                                          token(0), token(1))
                  ->value_or(-1),
              2);
    ASSERT_TRUE(open_doc().conn.run("DELETE FROM sending_recipients WHERE sending_id = 7"));
  }
}

}  // namespace
}  // namespace ruvarivedo::sending
