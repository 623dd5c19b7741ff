// A campaign sent from one place at a time: the lock file beside the campaign file stops a real
// sending when another instance holds it, a document that found it held at its opening sends only
// once reopened free, closing gives the lock back, and a save over a file that gained another
// instance's sendings (under any path that leads to it) refuses to drop them unless told to
// replace them.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include <httplib.h>

#include "campaign/bodies/sandbox_fixture.hpp"
#include "campaign/store/file/lock_file.hpp"
#include "campaign/store/sqlite/sqlite.hpp"
#include "platform/file_lock.hpp"
#include "support/files.hpp"
#include "support/waiting.hpp"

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
      {"marc (17, poste-2)", "marc"},           // our user name on another machine: another instance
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
  json sandbox_get(const std::string& path) {
    httplib::Client c("127.0.0.1", session->sandbox->port);
    auto r = c.Get(path);
    return r && r->status == 200 ? json::parse(r->body) : json();
  }
  void sandbox_post(const std::string& path, const json& body) {
    httplib::Client c("127.0.0.1", session->sandbox->port);
    auto r = c.Post(path, body.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 204) << path;
  }
  std::int64_t real_sendings_on_disk() {
    auto conn = store::sqlite::Connection::open_read_only(path);
    return conn->query_int64("SELECT COUNT(*) FROM sendings WHERE kind = 'real'")->value_or(-1);
  }
};

TEST_F(OnePlace, ARealSendingWaitsForTheFileToBeClosedElsewhereATestDoesNot) {
  // Another person, and the same user name on another computer (a shared folder reached from two
  // machines), each open the file after this window saved it.
  const std::string me = store::current_user_name();
  for (const auto& [line, holder] : {std::pair{std::string("Claire (17, poste-2)"), std::string("Claire")},
                                     std::pair{me + " (17, poste-distant)", me}}) {
    SCOPED_TRACE(line);
    std::ofstream(lock()) << line;
    EXPECT_EQ(error("send_campaign", {{"mode", "real"}}),
              "Cette campagne est ouverte par " + holder +
                  " (sur ce poste ou un autre) : fermez-la là-bas avant d'envoyer, pour que personne ne reçoive le "
                  "message deux fois.");
    EXPECT_TRUE(ok("send_state")["sendings"].empty()) << "refused before anything was prepared or posted";
  }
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
  EXPECT_EQ(ok("doc_save_conflict"), json({{"sendings", 1}, {"marks", 0}, {"replaced", false}}));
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
  EXPECT_EQ(ok("doc_save_conflict"), json({{"sendings", 0}, {"marks", 4}, {"replaced", false}}));
  ok("doc_save_replace");
  EXPECT_TRUE(ok("doc_save_conflict").is_null());
}

TEST_F(OnePlace, AFileHeldAtItsOpeningSendsOnlyOnceReopenedWhileNobodyElseHoldsIt) {
  const std::string held =
      "Cette campagne était déjà ouverte par Claire (sur ce poste ou un autre) quand vous l'avez ouverte ici : "
      "fermez-la là-bas, puis fermez-la et rouvrez-la ici avant d'envoyer, pour que personne ne reçoive le message "
      "deux fois.";
  ok("doc_close");
  // Claire's instance has the file open: its line, and its mark on the lock file.
  std::ofstream(lock()) << "Claire (17, poste-2)";
  auto claire = platform::mark_presence(lock());
  ASSERT_TRUE(claire);
  EXPECT_NE(ok("doc_open", {{"path", path.string()}})["warning"].get<std::string>().find("Claire"), std::string::npos);
  EXPECT_NE(testing::slurp(lock()).find(store::current_user_name()), std::string::npos) << "the line is ours now";
  EXPECT_EQ(error("send_campaign", {{"mode", "real"}}), held) << "our own line does not make us the holder";
  EXPECT_TRUE(ok("send_state")["sendings"].empty());
  ok("send_campaign", {{"mode", "test"}});
  // Moved to another file, it still misses what Claire may have sent; the lock went back to her.
  ok("doc_save", {{"path", file("Ailleurs.ruvarivedo").string()}});
  EXPECT_EQ(error("send_campaign", {{"mode", "real"}}), held);
  EXPECT_EQ(testing::slurp(lock()), "Claire (17, poste-2)");
  // Opened again, again in place, and closed and opened again, while Claire is still there.
  ok("doc_open", {{"path", path.string()}});
  EXPECT_EQ(error("send_campaign", {{"mode", "real"}}), held);
  ok("doc_open", {{"path", path.string()}});
  EXPECT_EQ(error("send_campaign", {{"mode", "real"}}), held);
  ok("doc_close");
  EXPECT_EQ(testing::slurp(lock()), "Claire (17, poste-2)") << "closing gives the lock back";
  ok("doc_open", {{"path", path.string()}});
  EXPECT_EQ(error("send_campaign", {{"mode", "real"}}), held);
  // Claire's mark goes: from here her closing cannot be told from her instance stopping during a
  // sending, so her line goes back to the lock file for the next opening to be told of it.
  claire.close();
  ok("doc_close");
  EXPECT_EQ(testing::slurp(lock()), "Claire (17, poste-2)");
  auto info = ok("doc_open", {{"path", path.string()}});
  EXPECT_NE(info["warning"].get<std::string>().find("L'instance de Claire qui avait ce fichier ouvert"), std::string::npos)
      << info["warning"];
  // The sending looks on the service first, finds nothing of this campaign sent elsewhere, and goes;
  // saved, the file no longer needs her line.
  EXPECT_EQ(ok("send_campaign", {{"mode", "real"}})["result"]["ok"], 3);
  ok("doc_close");
  EXPECT_FALSE(fs::exists(lock()));
}

// Another instance may open the file while a plan in batches is being sent: the batches left wait
// for it to close, as a new sending would.
TEST_F(OnePlace, APlanInBatchesStopsBeforeItsNextBatchOnceAnotherInstanceOpensTheFile) {
  ok("setting_set", {{"key", "batches"}, {"value", {{"enabled", true}, {"size", 1}, {"intervalMinutes", 15}}}});
  // The first batch's answer waits until the other instance has opened the file.
  sandbox_post("/sandbox/send-faults", {{"kind", "hold"}, {"ms", 300000}, {"count", 1}});
  Result<json> sent = std::unexpected(CmdError{"not run"});
  std::atomic<bool> over{false};
  std::thread sender([&, own = ctx] {
    sent = run_apart(own, "send_campaign", {{"mode", "real"}});
    over = true;
  });
  bool held = false;
  (void)ruvarivedo::testing::wait_until(
      [&] {
        auto count = sandbox_get("/sandbox/send-count");
        held = count.is_object() && count["requests"] == 1 && count["running"] == 1;
        return held || over;
      },
      ruvarivedo::testing::default_wait, std::chrono::milliseconds(10));
  EXPECT_TRUE(held) << "the sending ended, or never posted its first batch, within the wait";
  std::ofstream(lock()) << "Claire (17, poste-2)";
  sandbox_post("/sandbox/send-release", json::object());
  sender.join();
  ASSERT_TRUE(sent) << sent.error().message;
  EXPECT_EQ((*sent)["result"]["batches"], 3);
  EXPECT_EQ((*sent)["result"]["batchesSent"], 1);
  EXPECT_EQ((*sent)["result"]["error"],
            "Envoi interrompu après 1 destinataire accepté : Cette campagne est ouverte par Claire (sur ce poste ou un "
            "autre) : fermez-la là-bas avant d'envoyer, pour que personne ne reçoive le message deux fois.");
  EXPECT_EQ(sandbox_get("/sandbox/send-count")["requests"], 1) << "nothing posted after the first batch";
}

// A line of our user name written on another computer is another instance's at the opening too.
TEST_F(OnePlace, OurUserNameOnAnotherComputerHoldsTheFileAtItsOpening) {
  const std::string me = store::current_user_name();
  ok("doc_close");
  std::ofstream(lock()) << me << " (17, poste-distant)";
  auto there = platform::mark_presence(lock());
  ASSERT_TRUE(there);
  EXPECT_EQ(ok("doc_open", {{"path", path.string()}})["warning"],
            "Ce fichier semble déjà ouvert par " + me +
                " (sur ce poste ou un autre). Si vous enregistrez tous les deux, les dernières modifications "
                "enregistrées remplaceront les autres.");
  EXPECT_EQ(error("send_campaign", {{"mode", "real"}}),
            "Cette campagne était déjà ouverte par " + me +
                " (sur ce poste ou un autre) quand vous l'avez ouverte ici : fermez-la là-bas, puis fermez-la et "
                "rouvrez-la ici avant d'envoyer, pour que personne ne reçoive le message deux fois.");
  EXPECT_TRUE(ok("send_state")["sendings"].empty());
}

TEST_F(OnePlace, ASaveThroughALinkedFolderIsASaveOfTheOwnFile) {
  const fs::path linked = file("lien");
  fs::create_directory_symlink(path.parent_path(), linked);
  const std::string through = (linked / path.filename()).string();
  saved_elsewhere(
      "INSERT INTO sendings (kind, campaign_name, status, requested_at, nb_requested, api_sending_id) VALUES ('real', "
      "'Offre', 'sent', '2026-01-01T00:00:00Z', 3, '999')");
  ok("rows_insert", {{"rows", {{{"email", "d@x.fr"}}}}, {"source", nullptr}});
  for (const char* cmd : {"doc_save", "doc_save_as"}) {
    auto e = error(cmd, {{"path", through}});
    EXPECT_NE(e.find("avec 1 envoi que cette fenêtre ne connaît pas"), std::string::npos) << cmd << ": " << e;
    EXPECT_EQ(real_sendings_on_disk(), 1) << cmd;
  }
  EXPECT_EQ(ok("doc_info")["path"], path.string()) << "the document keeps its file";
  // Told to replace, the save through the link is a save in place: the document keeps its history.
  ok("doc_save_replace", {{"path", through}});
  EXPECT_EQ(ok("doc_info")["path"], path.string());
}

TEST_F(OnePlace, ASendingNotYetInTheFileIsCountedUntilSaved) {
  ok("options_set", {{"options", {{"autoSaveOnSend", false}}}});
  EXPECT_EQ(ok("doc_unsaved_sent"), 0);
  ok("send_campaign", {{"mode", "test"}});
  EXPECT_EQ(ok("doc_unsaved_sent"), 0) << "a test reaches nobody of the list";
  EXPECT_EQ(ok("send_campaign", {{"mode", "real"}})["result"]["ok"], 3);
  EXPECT_EQ(ok("doc_unsaved_sent"), 3);
  EXPECT_TRUE(ok("doc_info")["dirty"].get<bool>());
  ok("doc_save");
  EXPECT_EQ(ok("doc_unsaved_sent"), 0);
  // An unconfirmed request marks its recipients sent: the file does not know those either.
  insert({"e@x.fr", "f@x.fr"});
  httplib::Client control("127.0.0.1", session->sandbox->port);
  ASSERT_TRUE(control.Post("/sandbox/send-faults", json{{"kind", "break"}, {"count", 1}}.dump(), "application/json"));
  auto e = error("send_campaign", {{"mode", "real"}});
  // The sandbox took the request before the connection broke: said as received.
  EXPECT_NE(e.find("sans en donner de réponse lisible"), std::string::npos) << e;
  EXPECT_NE(e.find("ses 2 destinataires sont marqués « envoyé »"), std::string::npos) << e;
  EXPECT_EQ(ok("doc_unsaved_sent"), 2);
  ok("options_set", {{"options", json::object()}});
}

}  // namespace
}  // namespace ruvarivedo::sending
