// The harness killed outright while it works on a campaign of a million recipients: while it
// copies the file at opening, while it undoes a step over every row, and while it inserts a
// million rows read from one request or from a CSV file. The user's file stays as it was, and the working copy comes
// back as it was before the interrupted work.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "campaign/store/document/recents.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/file/schema.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "live_harness.hpp"
#include "support/files.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::app {
namespace {

namespace fs = std::filesystem;
using namespace ruvarivedo::store;

constexpr int million = 1'000'000;

std::string file_bytes(const fs::path& file) { return ruvarivedo::testing::slurp(file); }

// Where the harness keeps its working copies, once it has made one.
std::optional<fs::path> copy_being_made(const fs::path& root) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".db" && it->path().parent_path().filename() == "work" &&
        fs::file_size(it->path(), ec) > 0)
      return it->path();
  return std::nullopt;
}

struct KilledHarness : ::testing::Test {
  static inline std::unique_ptr<ruvarivedo::testing::TempHome> shared;
  static inline fs::path file;
  static inline std::string original;

  // One saved campaign of a million rows for both cases.
  static void SetUpTestSuite() {
    shared = std::make_unique<ruvarivedo::testing::TempHome>();
    file = shared->root / "docs" / "million.ruvarivedo";
    fs::create_directories(file.parent_path());
    auto doc = create_campaign_document(shared->root / "maker");
    ASSERT_TRUE(doc) << doc.error().message;
    ASSERT_TRUE(doc->conn.exec(fmt::format(
        "WITH RECURSIVE k(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM k WHERE i < {}) INSERT INTO recipients (token, "
        "email, email_key, domain, syntax_ok, created_at, updated_at, c1) SELECT lower(hex(randomblob(10))), 'r' || i "
        "|| '@example.org', 'r' || i || '@example.org', 'example.org', 1, 'now', 'now', 'Nom ' || i FROM k",
        million - 1)));
    ASSERT_TRUE(save_document_to(*doc, file));
    close_document(std::move(*doc));
    original = file_bytes(file);
  }
  static void TearDownTestSuite() { shared.reset(); }

  ruvarivedo::testing::TempHome home;
  fs::path work = home.root / "config" / "com.rovure.ruvarivedo" / "work";

  void kill_and_reap(LiveHarness& h) {
    ::kill(h.pid, SIGKILL);
    int status = 0;
    ::waitpid(h.pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    ::close(h.to);
    ::close(h.from);
    h.to = h.from = -1;
  }
  void expect_file_untouched() {
    EXPECT_TRUE(file_bytes(file) == original) << "the campaign file changed";
    auto conn = sqlite::Connection::open_read_only(file);
    EXPECT_EQ(**conn->query_text("PRAGMA integrity_check"), "ok");
  }
  // The rows land together with their undo step or not at all: the working copy recovers as it was
  // opened, sound, without any new row (their addresses begin with "n"). An insert as large as the
  // table works without its secondary indexes: they are back too.
  void expect_copy_as_opened() {
    auto orphans = work_orphans(work);
    ASSERT_EQ(orphans.size(), 1u);
    EXPECT_EQ(orphans[0].rows, million);
    auto recovered = recover_work_copy(work, orphans[0].id);
    ASSERT_TRUE(recovered) << recovered.error().message;
    EXPECT_EQ(**recovered->conn.query_text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(**recovered->conn.query_int64("SELECT COUNT(*) FROM recipients WHERE email LIKE 'n%'"), 0);
    EXPECT_EQ(**recovered->conn.query_text("SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_schema "
                                           "WHERE type = 'index' AND tbl_name = 'recipients' ORDER BY name)"),
              "recipients_domain,recipients_email_key,recipients_highlight,sqlite_autoindex_recipients_1");
    close_document(std::move(*recovered));
  }
  std::string open_request() const { return nlohmann::json{{"cmd", "doc_open"}, {"args", {{"path", file}}}}.dump(); }
};

TEST_F(KilledHarness, DuringTheOpeningCopy) {
  LiveHarness h({});
  h.send(open_request());
  std::optional<fs::path> copy;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(copy = copy_being_made(home.root)) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  ASSERT_TRUE(copy) << "no working copy under way";
  EXPECT_FALSE(h.reply_within(0)) << "the opening ended before the kill";
  kill_and_reap(h);

  expect_file_untouched();
  // A copy cut short is nobody's campaign: it is not offered, and it goes.
  EXPECT_TRUE(work_orphans(work).empty());
  EXPECT_FALSE(fs::exists(*copy));
  auto reopened = open_campaign_path(work, file);
  ASSERT_TRUE(reopened) << reopened.error().message;
  EXPECT_EQ(**reopened->conn.query_int64("SELECT COUNT(*) FROM recipients"), million);
  close_document(std::move(*reopened));
}

TEST_F(KilledHarness, DuringTheUndoOfAStepOverEveryRow) {
  LiveHarness h({});
  h.send(open_request());
  ASSERT_NE(h.reply_within(120'000).value_or("").find("\"ok\""), std::string::npos);
  h.send(R"({"cmd":"rows_set_value","args":{"target":{"kind":"all"},"column":1,"value":"changé"}})");
  auto changed = h.reply_within(300'000).value_or("<no reply>");
  ASSERT_NE(changed.find("\"changed\":1000000"), std::string::npos) << changed.substr(0, 300);
  h.send(R"({"cmd":"undo"})");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(h.reply_within(0)) << "the undo ended before the kill";
  kill_and_reap(h);

  expect_file_untouched();
  // The step stays done: the undo was one transaction, and the kill rolled all of it back.
  auto orphans = work_orphans(work);
  ASSERT_EQ(orphans.size(), 1u);
  EXPECT_EQ(orphans[0].source, file.string());
  EXPECT_EQ(orphans[0].rows, million);
  auto recovered = recover_work_copy(work, orphans[0].id);
  ASSERT_TRUE(recovered) << recovered.error().message;
  EXPECT_TRUE(is_dirty(*recovered));
  EXPECT_EQ(**recovered->conn.query_text("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(**recovered->conn.query_int64("SELECT COUNT(*) FROM recipients WHERE c1 = 'changé'"), million);
  close_document(std::move(*recovered));
}


TEST_F(KilledHarness, DuringTheInsertOfAMillionRowsReadFromTheRequest) {
  LiveHarness h({});
  h.send(open_request());
  ASSERT_NE(h.reply_within(120'000).value_or("").find("\"ok\""), std::string::npos);
  std::string request = R"({"cmd":"rows_insert","args":{"rows":[)";
  for (int i = 0; i < million; ++i)
    request += fmt::format(R"({}{{"email":"n{}@exemple.fr","values":[[1,"Nouveau {}"]]}})", i ? "," : "", i, i);
  request += "]}}";
  h.send(request);
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_FALSE(h.reply_within(0)) << "the insert ended before the kill";
  kill_and_reap(h);

  expect_file_untouched();
  expect_copy_as_opened();
}

TEST_F(KilledHarness, DuringTheImportOfALargerCsvFile) {
  // More rows than the campaign holds: the import makes the secondary indexes once, after its
  // last slice, and a kill before then must leave them as they were.
  const fs::path csv = home.root / "large.csv";
  {
    std::string text = "email;nom\n";
    for (int i = 0; i < million + million / 2; ++i) text += fmt::format("n{}@exemple.fr;Nouveau {}\n", i, i);
    ruvarivedo::testing::put(csv, text);
  }
  LiveHarness h({});
  h.send(open_request());
  ASSERT_NE(h.reply_within(120'000).value_or("").find("\"ok\""), std::string::npos);
  nlohmann::json source = {{"kind", "csv"}, {"path", csv}};
  h.send(nlohmann::json{{"cmd", "import_preview"}, {"args", {{"source", source}}}}.dump());
  auto preview = nlohmann::json::parse(h.reply_within(120'000).value_or("{}"));
  ASSERT_TRUE(preview.contains("ok")) << preview.dump();
  for (const char* k : {"delimiter", "encoding", "header"}) source[k] = preview["ok"][k];
  h.send(nlohmann::json{{"cmd", "import_commit"},
                        {"args", {{"source", source}, {"mapping", preview["ok"]["mapping"]}, {"headers", preview["ok"]["headers"]}}}}
             .dump());
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_FALSE(h.reply_within(0)) << "the import ended before the kill";
  kill_and_reap(h);

  expect_file_untouched();
  expect_copy_as_opened();
}

}  // namespace
}  // namespace ruvarivedo::app
