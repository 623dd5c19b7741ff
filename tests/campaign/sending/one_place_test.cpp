// A campaign sent from one place at a time: the lock file beside the campaign file stops a real
// sending when another instance holds it, and a save over a file that gained another instance's
// sendings refuses to drop them unless told to replace them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "campaign/bodies/sandbox_fixture.hpp"
#include "campaign/store/file/lock_file.hpp"
#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::sending {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

TEST(LockHolder, OnlyALineOfAnotherInstanceNamesAHolder) {
  const fs::path dir = fs::temp_directory_path() / ("ruvarivedo-lock-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "Offre.ruvarivedo";
  const store::LockIdentity me{"marc", 4242, "poste-1"};
  EXPECT_EQ(store::foreign_lock_holder(file, me), std::nullopt) << "no lock file";
  struct Case {
    const char* line;
    std::optional<std::string> holder;
  } cases[] = {
      {"marc (4242, poste-1)", std::nullopt},   // this very process
      {"marc (17, poste-1)", std::nullopt},     // an earlier run on this machine, as a crash leaves it
      {"Claire (4242, poste-2)", "Claire"},     // the same number on another machine is somebody else
      {"Claire (17, poste-2)", "Claire"},
      {"marc", std::nullopt},                   // no machine: the same user
      {"", "un autre utilisateur"},             // an empty file names nobody we know
  };
  for (const auto& c : cases) {
    std::ofstream(dir / ".~lock.Offre.ruvarivedo#") << c.line;
    EXPECT_EQ(store::foreign_lock_holder(file, me), c.holder) << c.line;
  }
  fs::remove_all(dir);
}

struct OnePlace : testing::SandboxBodiesFixture {
  fs::path path;
  void prepare() override {
    session->validate_sender("demo@rovure.example");
    ok("doc_new");
    insert({"a@x.fr", "b@x.fr", "c@x.fr"});
    ok("message_set", {{"message", {{"fromEmail", "demo@rovure.example"}, {"fromName", "D"}, {"replyTo", nullptr},
                                    {"subject", "S"}, {"html", "<p>x</p>"}}}});
    ok("test_addresses_set", {{"emails", {"t@x.fr"}}});
    fs::create_directories(file(""));
    path = file("Offre.ruvarivedo");
    ok("doc_save_as", {{"path", path.string()}});
  }
  fs::path lock() const { return path.parent_path() / ".~lock.Offre.ruvarivedo#"; }
  // What another instance does: it saves the file anew (a new file renamed into place) with `sql` run on it.
  void saved_elsewhere(const std::string& sql) {
    const fs::path copy = path.parent_path() / "autre.tmp";
    fs::copy_file(path, copy);
    {
      auto conn = store::sqlite::Connection::open_read_write(copy);
      ASSERT_TRUE(conn);
      ASSERT_TRUE(conn->exec(sql)) << sql;
    }
    fs::rename(copy, path);
  }
  std::int64_t real_sendings_on_disk() {
    auto conn = store::sqlite::Connection::open_read_only(path);
    return conn->query_int64("SELECT COUNT(*) FROM sendings WHERE kind = 'real'")->value_or(-1);
  }
};

TEST_F(OnePlace, ARealSendingWaitsForTheFileToBeClosedElsewhereATestDoesNot) {
  std::ofstream(lock()) << "Claire (17, poste-2)";
  auto refused = error("send_campaign", {{"mode", "real"}});
  EXPECT_EQ(refused,
            "Cette campagne est ouverte par Claire (sur ce poste ou un autre) : fermez-la là-bas avant d'envoyer, pour "
            "que personne ne reçoive le message deux fois.");
  auto s = ok("send_state");
  EXPECT_TRUE(s["sendings"].empty()) << "refused before anything was prepared or posted";
  ok("send_campaign", {{"mode", "test"}});
  fs::remove(lock());
  EXPECT_EQ(ok("send_campaign", {{"mode", "real"}})["result"]["ok"], 3);
}

TEST_F(OnePlace, ASaveOverAFileThatGainedAnotherInstancesSendingAsksEditsAloneDoNot) {
  // Edits saved elsewhere: the last save wins, as before.
  saved_elsewhere("UPDATE recipients SET email = 'z@x.fr' WHERE email = 'a@x.fr'");
  ok("rows_insert", {{"rows", {{{"email", "d@x.fr"}}}}, {"source", nullptr}});
  EXPECT_TRUE(ok("doc_save_conflict").is_null());
  ok("doc_save");
  // A sending saved elsewhere is not dropped silently.
  saved_elsewhere(
      "INSERT INTO sendings (kind, campaign_name, status, requested_at, nb_requested, api_sending_id) VALUES ('real', "
      "'Offre', 'sent', '2026-01-01T00:00:00Z', 3, '999')");
  EXPECT_EQ(ok("doc_save_conflict"), json({{"sendings", 1}, {"marks", 0}}));
  auto e = error("doc_save");
  EXPECT_NE(e.find("avec 1 envoi que cette fenêtre ne connaît pas"), std::string::npos) << e;
  EXPECT_EQ(real_sendings_on_disk(), 1);
  // Saved under another name, each file keeps its own history; the document now lives there.
  const fs::path other = file("Offre-bis.ruvarivedo");
  ok("doc_save", {{"path", other.string()}});
  EXPECT_EQ(real_sendings_on_disk(), 1);
  EXPECT_EQ(ok("doc_info")["path"], other.string());
  // Replacing is the user's choice, once asked.
  ok("doc_close");
  ok("doc_open", {{"path", other.string()}});
  auto conn = store::sqlite::Connection::open_read_write(other);
  ASSERT_TRUE(conn->exec("UPDATE recipients SET sent_marked_at = '2026-01-01T00:00:00Z'"));
  conn->close();
  fs::copy_file(other, file("x.tmp"));
  fs::rename(file("x.tmp"), other);
  EXPECT_EQ(ok("doc_save_conflict"), json({{"sendings", 0}, {"marks", 4}}));
  ok("doc_save", {{"replace", true}});
  EXPECT_TRUE(ok("doc_save_conflict").is_null());
}

}  // namespace
}  // namespace ruvarivedo::sending
