/*
 * Checks how lift_literals splits a logged statement into a shape, with a ? where each literal
 * stood, and the list of typed values in the same order. Statements it cannot take apart in full
 * give an empty result, so no half-read shape ever comes with them.
 */
#include "campaign/store/sqlite/logged_sql.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace ruvarivedo::store {
namespace {

TEST(LoggedSql, LiteralsBecomeParametersWithTheirValues) {
  auto s = lift_literals(
      "INSERT INTO recipients (id,c12,c3,c4,c5,c6,c7) VALUES (-42,'it''s ) VALUES (',NULL,1.5,9.0e+999,X'00FF',"
      "CAST(X'6100' AS TEXT))");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->shape, "INSERT INTO recipients (id,c12,c3,c4,c5,c6,c7) VALUES (?,?,?,?,?,?,?)");
  ASSERT_EQ(s->values.size(), 7u);
  EXPECT_EQ(std::get<std::int64_t>(s->values[0]), -42);
  EXPECT_EQ(std::get<std::string>(s->values[1]), "it's ) VALUES (");
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(s->values[2]));
  EXPECT_EQ(std::get<double>(s->values[3]), 1.5);
  // 9.0e+999 is past the range of a double, so it reads as infinity and the statement is still
  // accepted.
  EXPECT_TRUE(std::isinf(std::get<double>(s->values[4])));
  EXPECT_EQ(std::get<LoggedBlob>(s->values[5]).bytes, std::string("\0\xff", 2));
  EXPECT_EQ(std::get<std::string>(s->values[6]), std::string("a\0", 2));

  auto u = lift_literals("UPDATE recipients SET c1='',updated_at='2024' WHERE id=7");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->shape, "UPDATE recipients SET c1=?,updated_at=? WHERE id=?");
  auto d = lift_literals("DELETE FROM recipients WHERE id BETWEEN 3 AND 9");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->shape, "DELETE FROM recipients WHERE id BETWEEN ? AND ?");
}

TEST(LoggedSql, AnythingElseIsLeftToTheStatementAsWritten) {
  // In order: a string left open, a hex digit that is none, a second statement, a quoted name, a
  // number running into letters.
  for (const char* sql : {"UPDATE recipients SET c1='open", "UPDATE recipients SET c1=X'0G'", "SELECT 1; SELECT 2",
                          "UPDATE \"recipients\" SET c1=1", "UPDATE recipients SET c1=12abc"})
    EXPECT_FALSE(lift_literals(sql)) << sql;
}

}  // namespace
}  // namespace ruvarivedo::store
