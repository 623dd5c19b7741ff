// The log of a large write copied back into the campaign's file on a thread of its own: once the
// copy is over the file alone holds what was committed before it began, writers and readers went
// on meanwhile, and a copy cut short loses nothing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "campaign/store/file/log_copy.hpp"
#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::store {
namespace {

namespace fs = std::filesystem;

std::int64_t rows_in(sqlite::Connection& conn) {
  return conn.query_int64("SELECT COUNT(*) FROM t").value_or(std::nullopt).value_or(-1);
}

// The rows the database file holds by itself, its log left aside.
std::int64_t rows_of_file_alone(const fs::path& db, const fs::path& dir) {
  const fs::path alone = dir / "alone.db";
  for (const char* part : {"", "-wal", "-shm"}) fs::remove(alone.string() + part);
  fs::copy_file(db, alone);
  auto conn = sqlite::Connection::open_read_write(alone);
  if (!conn) return -2;
  return conn->query_int64("SELECT COUNT(*) FROM t").value_or(std::nullopt).value_or(-1);
}

TEST(LogCopy, TheFileAloneHoldsTheWriteOnceOverAndACopyCutShortLosesNothing) {
  const fs::path dir = fs::temp_directory_path() / ("log_copy_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path db = dir / "work.db";
  auto conn = *sqlite::Connection::open_read_write(db);
  ASSERT_TRUE(conn.exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE t (id INTEGER "
                        "PRIMARY KEY, v TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                        "i < 20000) INSERT INTO t (v) SELECT hex(randomblob(100)) FROM n"));
  ASSERT_EQ(rows_of_file_alone(db, dir), -1) << "the write is in the log only";

  auto copy = LogCopy::start(db);
  ASSERT_TRUE(copy);
  // The campaign's connection writes and reads while the copy runs.
  ASSERT_TRUE(conn.exec("INSERT INTO t (v) VALUES ('written beside the copy')"));
  EXPECT_EQ(rows_in(conn), 20001);
  copy->wait();
  EXPECT_GE(rows_of_file_alone(db, dir), 20000) << "the rows committed before the copy began are in the file";

  // A large write whose copy is cut short as soon as it began: every row still reads, and the
  // campaign's own copy folds the rest of the log.
  ASSERT_TRUE(conn.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) INSERT INTO "
                        "t (v) SELECT hex(randomblob(100)) FROM n"));
  LogCopy::start(db).reset();
  EXPECT_EQ(rows_in(conn), 220001);
  EXPECT_EQ(conn.query_text("PRAGMA integrity_check").value_or(std::nullopt), "ok");
  ASSERT_TRUE(conn.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  EXPECT_EQ(rows_of_file_alone(db, dir), 220001);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace ruvarivedo::store
