// The SQLite layer every store module uses.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "campaign/store/sqlite/sqlite.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::store::sqlite {
namespace {

// conn is declared after home, so it is destroyed first: the database is closed while home still
// exists.
struct Sqlite : ::testing::Test {
  ruvarivedo::testing::TempHome home;
  Connection conn;
  void SetUp() override {
    auto c = Connection::open_read_write(home.root / "t.db");
    ASSERT_TRUE(c);
    conn = std::move(*c);
    ASSERT_TRUE(conn.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT, b BLOB, r REAL)"));
  }
  std::int64_t rows() { return conn.query_int64("SELECT COUNT(*) FROM t")->value(); }
};

TEST(QuoteIdentifier, DoublesQuotes) {
  EXPECT_EQ(quote_identifier("c1"), "\"c1\"");
  EXPECT_EQ(quote_identifier("a\"b"), "\"a\"\"b\"");
  // The quote after x is doubled, so the name runs on to the last quote and the DROP stays part of
  // it.
  EXPECT_EQ(quote_identifier("x\"; DROP TABLE t; --"), "\"x\"\"; DROP TABLE t; --\"");
  EXPECT_EQ(quote_identifier(""), "\"\"");
}

TEST_F(Sqlite, QuotedNamesStayNames) {
  std::string evil = "x\"; DROP TABLE t; --";
  ASSERT_TRUE(conn.exec("ALTER TABLE t ADD COLUMN " + quote_identifier(evil) + " TEXT"));
  EXPECT_TRUE(conn.run("INSERT INTO t (" + quote_identifier(evil) + ") VALUES (?1)", "ok"));
  EXPECT_EQ(rows(), 1);
}

TEST_F(Sqlite, BindsEveryKindAndReadsItBack) {
  std::optional<std::string> none;
  std::string owned = "référence";
  const std::uint8_t bytes[] = {0, 1, 255};
  auto st = conn.prepare("INSERT INTO t (id, v, b, r) VALUES (?1, ?2, ?3, ?4)");
  // 1 << 40 needs more than 32 bits, so an id narrowed to int on the way in or out would fail the
  // comparison below.
  ASSERT_TRUE(st->bind(1, std::int64_t{1} << 40).bind_ref(2, owned).bind_blob(3, bytes).bind(4, 2.5).run());
  // The four arguments go to ?1 to ?4: id 2, then an empty optional and a nullptr, both stored as
  // NULL, then a number. The statement is used again with no reset in between, so run must leave
  // it ready for new binds.
  ASSERT_TRUE(st->bind_all(2, none, nullptr, std::optional<double>(1.0)).run());
  // Descending ids put the row numbered 1 << 40 first and row 2, with the NULLs, second.
  auto q = conn.prepare("SELECT id, v, b, r FROM t ORDER BY id DESC");
  ASSERT_TRUE(*q->step());
  EXPECT_EQ(q->int64(0), std::int64_t{1} << 40);
  EXPECT_EQ(q->text(1), "référence");
  EXPECT_EQ(std::vector<std::uint8_t>(q->blob(2).begin(), q->blob(2).end()), std::vector<std::uint8_t>({0, 1, 255}));
  EXPECT_EQ(q->real(3), 2.5);
  ASSERT_TRUE(*q->step());
  EXPECT_EQ(q->opt_text(1), std::nullopt);
  EXPECT_TRUE(q->is_null(2));
  EXPECT_FALSE(*q->step());
  EXPECT_EQ(*conn.query_text("SELECT v FROM t WHERE id = ?1", 99), std::nullopt);  // no row
}

TEST_F(Sqlite, ErrorsCarrySqliteText) {
  auto bad = conn.prepare("SELECT nope FROM t");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "no such column: nope");
  ASSERT_TRUE(conn.run("INSERT INTO t (id) VALUES (1)"));
  auto dup = conn.run("INSERT INTO t (id) VALUES (1)");
  ASSERT_FALSE(dup);
  EXPECT_NE(dup.error().message.find("UNIQUE constraint failed"), std::string::npos);
  // This is the extended code; the primary one, SQLITE_CONSTRAINT, would not tell a duplicate key
  // from other broken constraints.
  EXPECT_EQ(dup.error().code, SQLITE_CONSTRAINT_PRIMARYKEY);
}

// A refused bind must fail the statement: left alone, SQLite runs it with the parameter NULL.
TEST_F(Sqlite, RefusedBindsFailTheStatement) {
  ASSERT_TRUE(conn.run("INSERT INTO t (id, v) VALUES (1, 'a'), (2, 'b')"));
  // The limit holds for this connection's texts and blobs, so the 17-byte values below are one
  // byte too long. It is lowered once the two starting rows are in.
  sqlite3_limit(conn.handle(), SQLITE_LIMIT_LENGTH, 16);
  struct Case {
    const char* what;
    std::function<void(Statement&)> bind;
    int code;
  };
  // In the cases "number 0" and "negative" a valid bind of ?1 follows the refused one: the first
  // refusal must be kept, not wiped by a later success.
  const std::vector<Case> cases = {
      {"number 0", [](Statement& st) { st.bind(0, 5).bind(1, 3); }, SQLITE_RANGE},
      {"past the last", [](Statement& st) { st.bind(1, 3).bind(2, "x"); }, SQLITE_RANGE},
      {"negative", [](Statement& st) { st.bind(-1, nullptr).bind(1, 3); }, SQLITE_RANGE},
      {"text past the length limit", [](Statement& st) { st.bind(1, std::string(17, 'x')); }, SQLITE_TOOBIG},
      {"blob past the length limit", [](Statement& st) { st.bind_blob(1, std::vector<std::uint8_t>(17)); },
       SQLITE_TOOBIG},
  };
  for (const auto& c : cases) {
    auto st = conn.prepare("INSERT INTO t (id) VALUES (?1)");
    ASSERT_TRUE(st);
    c.bind(*st);
    auto r = st->run();
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().code, c.code) << c.what;
    EXPECT_EQ(r.error().message, sqlite3_errstr(c.code)) << c.what;
  }
  // SQLite picks the next free id when an INTEGER PRIMARY KEY is given NULL, so a lost refusal
  // would show as a third row and not as an error.
  EXPECT_EQ(rows(), 2);  // no row with a NULL id slipped in

  // Binding while the statement is still giving rows is a misuse, reported at the next step.
  auto q = conn.prepare("SELECT v FROM t WHERE id >= ?1 ORDER BY id");
  // Row 1 has been read and row 2 is still to come, so the statement is in mid-run when the next
  // line binds again.
  ASSERT_TRUE(*q->bind(1, 1).step());
  auto misuse = q->bind(1, 2).step();
  ASSERT_FALSE(misuse);
  EXPECT_EQ(misuse.error().code, SQLITE_MISUSE);

  // A reset forgets the refusal: the statement works again once bound correctly.
  q->reset();
  ASSERT_TRUE(*q->bind(1, 2).step());
  EXPECT_EQ(q->text(0), "b");
  EXPECT_TRUE(conn.run("INSERT INTO t (id, v) VALUES (?1, ?2)", 3, "c"));
  EXPECT_EQ(rows(), 3);
}

TEST_F(Sqlite, TransactionRollsBackUnlessCommitted) {
  {
    // Nothing commits tx, so its destructor at the closing brace rolls the insert back and ends
    // the transaction.
    auto tx = Transaction::begin(conn);
    ASSERT_TRUE(conn.run("INSERT INTO t (v) VALUES ('lost')"));
  }
  EXPECT_EQ(rows(), 0);
  EXPECT_FALSE(conn.in_transaction());
  {
    auto tx = Transaction::begin(conn);
    ASSERT_TRUE(conn.run("INSERT INTO t (v) VALUES ('kept')"));
    ASSERT_TRUE(tx->commit());
    // The first commit ended the transaction, so a second one must report failure.
    EXPECT_FALSE(tx->commit());
  }
  EXPECT_EQ(rows(), 1);
  // The counter runs for the whole life of the connection, so only the difference means something:
  // one kept row updated, one change more.
  std::int64_t before = conn.total_changes();
  ASSERT_TRUE(conn.run("UPDATE t SET v = 'x'"));
  EXPECT_EQ(conn.total_changes(), before + 1);
}

TEST_F(Sqlite, AFileWrittenUnjournaledKeepsNoJournalWhileDefensiveModeStaysOn) {
  // A plain journal_mode OFF is refused without a word on our defensive connections.
  ASSERT_TRUE(conn.exec("PRAGMA journal_mode = OFF"));
  // The exec above returned success and yet the mode is still "delete": only reading the mode back
  // shows whether the change was taken.
  EXPECT_EQ(conn.query_text("PRAGMA journal_mode")->value_or(""), "delete");
  ASSERT_TRUE(conn.write_unjournaled());
  EXPECT_EQ(conn.query_text("PRAGMA journal_mode")->value_or(""), "off");
  // Defensive mode is back: the schema still cannot be written by hand.
  EXPECT_FALSE(conn.exec("PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = sql"));
}

TEST_F(Sqlite, UserFunctions) {
  auto twice = [](sqlite3_context* ctx, int, sqlite3_value** argv) {
    sqlite3_result_int64(ctx, 2 * sqlite3_value_int64(argv[0]));
  };
  ASSERT_TRUE(conn.create_function("twice", 1, SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, twice));
  // The first * takes the value out of the result, the second out of the optional that stands for
  // a missing row or NULL.
  EXPECT_EQ(**conn.query_int64("SELECT twice(?1)", 21), 42);
}

}  // namespace
}  // namespace ruvarivedo::store::sqlite
