// Working copies, their sidecars and the document lifecycle; recents and recovery after a crash.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "campaign/store/document/build_doc_info.hpp"
#include "campaign/store/file/file_records.hpp"
#include "campaign/store/file/lock_file.hpp"
#include "campaign/store/document/recents.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/file/schema.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "platform/file_lock.hpp"
#include "support/files.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::store {
namespace {
namespace fs = std::filesystem;

using ruvarivedo::testing::slurp;
using ruvarivedo::testing::put;

using ruvarivedo::testing::names_in;

// Whether another descriptor (of this process, or of a child process) can lock the file.
bool lockable_here(const fs::path& p) {
  // A file that cannot be opened answers false just like one whose lock is held, so a false result
  // alone does not tell the two apart. The tests therefore ask this about sidecars of documents
  // they have just opened.
  auto f = platform::open_read_write(p, false);
  return f && platform::try_lock_exclusive(*f);
}
bool lockable_by_another_process(const fs::path& p) {
  // The lock attempt runs in a forked child, whose exit status carries the answer: 0 when the lock
  // was obtained, 1 when not. Asking from a second process shows that the lock holds across
  // processes and not just between descriptors of this one.
  pid_t child = ::fork();
  // _exit ends the child at once, without running the exit handlers or flushing the stdio buffers
  // it inherited from the test process. A plain return would let the child carry on with the rest
  // of the test.
  if (child == 0) _exit(lockable_here(p) ? 0 : 1);
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal has no exit status of its own and counts as unable to lock.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void add_recipients(CampaignDoc& doc, int n, std::string_view prefix = "r") {
  auto tx = sqlite::Transaction::begin(doc.conn);
  auto st = doc.conn.prepare(
      "INSERT INTO recipients (token, email, email_key, domain, syntax_ok, created_at, updated_at, c1) "
      "VALUES (?1, ?2, ?2, 'example.org', 1, 'now', 'now', ?3)");
  for (int i = 0; i < n; ++i) {
    std::string email = fmt::format("{}{}@example.org", prefix, i);
    // A failed ASSERT returns from this helper alone; the calling test goes on unless it checks
    // for the failure itself.
    ASSERT_TRUE(st->bind_all(new_token(), email, fmt::format("Nom numéro {}", i)).run());
  }
  ASSERT_TRUE(tx->commit());
}

std::int64_t count_in(const fs::path& file, const char* sql = "SELECT COUNT(*) FROM recipients") {
  auto conn = sqlite::Connection::open_read_only(file);
  return conn->query_int64(sql)->value();
}

// GoogleTest builds a new fixture for each test, so no test sees another's files. Working copies
// and their sidecars live in work, saved campaigns and their lock files in docs; listing the names
// in these folders is how the tests find anything left behind.
struct Lifecycle : ::testing::Test {
  ruvarivedo::testing::TempHome home;
  fs::path work = home.root / "config" / "work";
  fs::path docs = home.root / "docs";
  void SetUp() override { fs::create_directories(docs); }
  // Hands over a new unsaved document, which the caller owns and ends with close_document. The
  // check is an EXPECT because a fatal ASSERT needs a function returning void.
  CampaignDoc fresh() {
    auto d = create_campaign_document(work);
    EXPECT_TRUE(d) << d.error().message;
    return std::move(*d);
  }
  // A saved campaign of `n` rows: row i is r{i}@exemple.fr, token t{i}, "Nom {i}" in its first column.
  void save_numbered_rows(const fs::path& file, int n) {
    auto doc = fresh();
    // The recursive query counts from 1 up to n: with n = 3000 the last step takes 2999 and yields
    // 3000. The first SELECT has no condition, so n = 0 would still give one row. Inserted in this
    // order into an empty table, the rows get ids equal to their numbers, which the opening test
    // relies on.
    ASSERT_TRUE(doc.conn.exec(fmt::format(
        "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < {}) INSERT INTO recipients (token, "
        "email, email_key, domain, syntax_ok, created_at, updated_at, c1) SELECT 't' || i, 'r' || i || '@exemple.fr', "
        "'r' || i || '@exemple.fr', 'exemple.fr', 1, 'now', 'now', 'Nom ' || i FROM k",
        n)));
    ASSERT_TRUE(save_document_to(doc, file));
    close_document(std::move(doc));
  }
  // The sidecar has the working copy's path with the extension json. The extension is changed on a
  // local copy of the path, since replace_extension modifies its object and the document must keep
  // its own work_path.
  fs::path sidecar_of(const CampaignDoc& d) {
    fs::path p = d.work_path;
    return p.replace_extension("json");
  }
};

TEST_F(Lifecycle, NewDocumentHoldsItsSidecarAgainstEveryOtherDescriptor) {
  CampaignDoc doc = fresh();
  EXPECT_EQ(doc_title(doc), "Sans titre.ruvarivedo");
  EXPECT_EQ(**doc.conn.query_text("SELECT group_concat(label, ',') FROM columns"), "Nom,Prénom");
  // A document never saved has neither a source file nor a Cloud place, so its sidecar carries
  // just the process id.
  auto info = parse_work_info(slurp(sidecar_of(doc)));
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, (WorkInfo{std::nullopt, std::nullopt, platform::process_id()}));
  // Compares the raw text too, which fixes the order of the keys and the explicit nulls. In the
  // format string doubled braces stand for single ones: process 42 would give
  // {"source":null,"cloud":null,"pid":42}.
  EXPECT_EQ(slurp(sidecar_of(doc)), fmt::format(R"({{"source":null,"cloud":null,"pid":{}}})", ::getpid()));

  // The first check comes from this very process: the lock has to refuse a second descriptor even
  // here, because two documents may be open in one process.
  EXPECT_FALSE(lockable_here(sidecar_of(doc)));
  EXPECT_FALSE(lockable_by_another_process(sidecar_of(doc)));
  // A working copy whose sidecar is still locked belongs to a live document and must not be
  // offered for recovery.
  EXPECT_TRUE(work_orphans(work).empty());

  fs::path db = doc.work_path;
  close_document(std::move(doc));
  // Closing has to take away the database, its sidecar and any log files beside them. Whatever
  // stayed would look like the remains of a crash at the next start.
  EXPECT_TRUE(names_in(work).empty()) << fmt::format("{}", fmt::join(names_in(work), " "));
  (void)db;
}

TEST_F(Lifecycle, OpeningTwiceFindsTheSidecarsLocked) {
  fs::path file = docs / "Offre.ruvarivedo";
  // This document stays open on the file as well, so three working copies refer to it by the time
  // both openings have succeeded.
  CampaignDoc doc = fresh();
  ASSERT_TRUE(save_document_to(doc, file));
  auto a = open_campaign_path(work, file);
  auto b = open_campaign_path(work, file);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->work_path, b->work_path);
  for (auto* d : {&*a, &*b}) {
    // The probe opens the sidecar and lets go of it again, and the child must still find it locked
    // afterwards. A kind of lock that is dropped when any descriptor of the process closes the
    // file would fail here.
    EXPECT_FALSE(lockable_here(sidecar_of(*d)));
    EXPECT_FALSE(lockable_by_another_process(sidecar_of(*d)));
  }
  EXPECT_FALSE(a->warning);  // our own process wrote the lock line
  EXPECT_TRUE(work_orphans(work).empty());
  // Closing one of them does not release the other's lock (the locks belong to the descriptors).
  close_document(std::move(*a));
  EXPECT_FALSE(lockable_here(sidecar_of(*b)));
  close_document(std::move(*b));
  close_document(std::move(doc));
}

TEST_F(Lifecycle, OpenRefusalsLeaveNothingBehind) {
  // The refusals come at three different depths: no file at all, a file that is not a campaign,
  // and a real campaign whose schema is not accepted. The check at the end covers what any of them
  // might have left in the work folder.
  auto missing = open_campaign_path(work, docs / "absent.ruvarivedo");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, fmt::format("Le fichier « {} » est introuvable.", (docs / "absent.ruvarivedo").string()));

  put(docs / "notes.ruvarivedo", "just some text");
  auto bad = open_campaign_path(work, docs / "notes.ruvarivedo");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Ce fichier n'est pas un fichier de campagne Ruvarivedo.");

  // A campaign with a foreign column is copied, then refused: the copy must not stay behind.
  CampaignDoc doc = fresh();
  // Saving accepts a table with an extra column; the refusal comes when the file is opened, and
  // its message names the column.
  ASSERT_TRUE(doc.conn.exec("ALTER TABLE recipients ADD COLUMN evil TEXT"));
  ASSERT_TRUE(save_document_to(doc, docs / "evil.ruvarivedo"));
  close_document(std::move(doc));
  auto evil = open_campaign_path(work, docs / "evil.ruvarivedo");
  ASSERT_FALSE(evil);
  EXPECT_NE(evil.error().message.find("« evil »"), std::string::npos);
  // The document that produced the file was closed before, so an empty folder shows that the
  // refused openings removed whatever they had written.
  EXPECT_TRUE(names_in(work).empty()) << fmt::format("{}", fmt::join(names_in(work), " "));
}

TEST_F(Lifecycle, OlderFileOpensMigratedAndStaysOldOnDisk) {
  fs::path file = docs / "old.ruvarivedo";
  {
    // Builds a version 1 campaign by hand: the base schema, the application id that marks a
    // campaign, and the old user_version, committed together. The block closes the connection
    // before the file is opened as a campaign.
    auto conn = sqlite::Connection::open_read_write(file);
    ASSERT_TRUE(conn->exec(fmt::format("BEGIN;{} PRAGMA application_id = {}; PRAGMA user_version = 1; COMMIT;",
                                       base_schema_text(), campaign_application_id)));
  }
  auto doc = open_campaign_path(work, file);
  ASSERT_TRUE(doc) << doc.error().message;
  // The migration to version 5 is applied to the working copy. The file on disk keeps version 1
  // until the user saves, so opening an old campaign just to look at it does not convert it.
  EXPECT_EQ(**doc->conn.query_int64("PRAGMA user_version"), 5);
  EXPECT_EQ(count_in(file, "PRAGMA user_version"), 1);
  // Without a path the save goes to the document's own file, and it is this step that brings
  // version 5 to disk.
  ASSERT_TRUE(save_document_to(*doc, std::nullopt));
  EXPECT_EQ(count_in(file, "PRAGMA user_version"), 5);
  close_document(std::move(*doc));
}

TEST_F(Lifecycle, OpeningCopiesTheRowsWithoutWritingTheFileAndLeavesNoStagedCopy) {
  fs::path file = docs / "rows.ruvarivedo";
  // An ASSERT failing inside the helper would end the helper but not this test; this wrapper stops
  // the test as well.
  ASSERT_NO_FATAL_FAILURE(save_numbered_rows(file, 3000));
  const std::string before = ruvarivedo::testing::slurp(file);
  auto doc = open_campaign_path(work, file);
  ASSERT_TRUE(doc) << doc.error().message;
  // Compares each row's name with its id, so a lost, shifted or renumbered row lowers the count
  // below 3000.
  EXPECT_EQ(**doc->conn.query_int64("SELECT COUNT(*) FROM recipients WHERE c1 = 'Nom ' || id"), 3000);
  EXPECT_EQ(**doc->conn.query_text("PRAGMA integrity_check"), "ok");
  // The comparison sits inside EXPECT_TRUE because EXPECT_EQ would print the bytes of both
  // database files on a mismatch.
  EXPECT_TRUE(ruvarivedo::testing::slurp(file) == before) << "the opened file changed";
  for (const auto& entry : fs::directory_iterator(work))
    EXPECT_NE(entry.path().extension(), ".stage") << entry.path();
  close_document(std::move(*doc));
}

// The states and the view an opened campaign starts with are read from the file while its
// working copy is written: they are those the copy's own rows give, whatever form the file is in.
TEST_F(Lifecycle, OpenedCampaignStartsWithTheStatesAndViewOfItsRows) {
  fs::path file = docs / "states.ruvarivedo";
  // Four rounds: the file in rollback or write-ahead-log form, with the default view or one sorted
  // by state in descending order. The sorted view depends on the states, so wrong states would
  // also show up as a wrong order of ids.
  for (bool wal : {false, true}) {
    for (const char* grid : {"{}", "{\"sortBy\":\"state\",\"sortAsc\":false}"}) {
      SCOPED_TRACE(fmt::format("{}, grid {}", wal ? "write-ahead-log form" : "rollback form", grid));
      {
        CampaignDoc doc = fresh();
        // Duplicates, an invalid address, a blocked row, a row filtered by a sending, plain ones.
        ASSERT_TRUE(doc.conn.exec(
            "INSERT INTO recipients (token, email, email_key, domain, syntax_ok, block_reason, created_at, updated_at) "
            "VALUES ('d1', 'dup@example.org', 'dup@example.org', 'example.org', 1, NULL, 'now', 'now'), "
            "('d2', 'DUP@example.org', 'dup@example.org', 'example.org', 1, NULL, 'now', 'now'), "
            "('d3', 'solo@example.org', 'solo@example.org', 'example.org', 1, NULL, 'now', 'now'), "
            "('d4', 'nope', 'nope', '', 0, NULL, 'now', 'now'), "
            "('d5', 'gone@example.org', 'gone@example.org', 'example.org', 1, 'bounced', 'now', 'now'), "
            "('d6', 'other@example.org', 'other@example.org', 'example.org', 1, NULL, 'now', 'now');"
            "INSERT INTO sendings (id, kind, campaign_name, status, requested_at, nb_requested) VALUES (1, 'real', "
            "'c', 'done', '2024-01-01T00:00:00Z', 2); INSERT INTO sending_recipients (sending_id, token, email, "
            "result) VALUES (1, 'd3', 'solo@example.org', 'filtered'), (1, 'd6', 'other@example.org', 'ok');"));
        // The view settings are saved with the campaign, so opening has to build view_ids
        // according to them and not in the default order.
        ASSERT_TRUE(set_setting(doc, "grid", nlohmann::json::parse(grid)));
        ASSERT_TRUE(save_document_to(doc, file));
        close_document(std::move(doc));
      }
      if (wal) {
        // The journal mode is recorded in the database header, so the file stays in
        // write-ahead-log form after this connection closes and is in that form when it is opened
        // below.
        auto conn = sqlite::Connection::open_read_write(file);
        ASSERT_TRUE(conn->exec("PRAGMA journal_mode = WAL"));
      }
      auto doc = open_campaign_path(work, file);
      ASSERT_TRUE(doc) << doc.error().message;
      auto counts = doc_state_counts(*doc);
      ASSERT_TRUE(counts) << counts.error().message;
      // Both figures must agree: the counts the document holds and those computed afresh by a
      // query on the working copy. Of the rows above, d3 is the filtered one, and of d1 and d2,
      // which share a key, one counts as a duplicate.
      EXPECT_EQ(*counts, *count_states_by_query(doc->conn));
      EXPECT_EQ(counts->filtered, 1);
      EXPECT_EQ(counts->duplicate, 1);
      EXPECT_EQ(doc->state_cache->full_scans, 0u);  // taken over, not read again from the copy
      EXPECT_EQ(doc->view_ids, *query_view_ids(doc->conn, current_view(*doc)));
      EXPECT_EQ(doc->view_ids.size(), 6u);
      // The states taken over follow the copy's own edits.
      ASSERT_TRUE(doc->conn.exec("UPDATE recipients SET email_key = 'solo2@example.org' WHERE token = 'd1'"));
      EXPECT_EQ(*doc_state_counts(*doc), *count_states_by_query(doc->conn));
      for (const auto& entry : fs::directory_iterator(work))
        EXPECT_NE(entry.path().extension(), ".stage") << entry.path();
      close_document(std::move(*doc));
      // The next round saves to the same path, so the log files that the write-ahead-log form may
      // leave go too. Removing a name that does not exist is no error.
      for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix);
    }
  }
}

TEST_F(Lifecycle, SaveWritesTheTargetAndRetargets) {
  CampaignDoc doc = fresh();
  // Without a path the save means "to the document's own file". A new document has none, so the
  // user is asked to choose.
  auto none = save_document_to(doc, std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "Choisissez où enregistrer la campagne.");

  add_recipients(doc, 3);
  EXPECT_TRUE(is_dirty(doc));
  // The name has no extension, so the campaign extension is added and the document's path is the
  // completed name.
  ASSERT_TRUE(save_document_to(doc, docs / "Offre"));
  fs::path file = docs / "Offre.ruvarivedo";
  EXPECT_EQ(doc.path, file);
  EXPECT_FALSE(is_dirty(doc));
  EXPECT_EQ(count_in(file), 3);
  // Comparing the whole set of names also shows that no temporary file of the save stayed in the
  // folder.
  EXPECT_EQ(names_in(docs), (std::set<std::string>{"Offre.ruvarivedo", ".~lock.Offre.ruvarivedo#"}));
  EXPECT_EQ(parse_work_info(slurp(sidecar_of(doc)))->source, file);
  EXPECT_EQ(doc_title(doc), "Offre.ruvarivedo");

  // Saving again to the same file touches neither the lock file nor the sidecar.
  fs::remove(docs / ".~lock.Offre.ruvarivedo#");
  put(sidecar_of(doc), "marker");
  add_recipients(doc, 1, "again");
  ASSERT_TRUE(save_document_to(doc, std::nullopt));
  EXPECT_EQ(count_in(file), 4);
  EXPECT_FALSE(fs::exists(docs / ".~lock.Offre.ruvarivedo#"));
  EXPECT_EQ(slurp(sidecar_of(doc)), "marker");

  // Another extension is kept; the old file's lock goes, the new one's comes.
  ASSERT_TRUE(save_document_to(doc, docs / ".."/ "docs" / "copie.db"));
  EXPECT_TRUE(fs::exists(docs / "copie.db"));
  EXPECT_TRUE(fs::exists(docs / ".~lock.copie.db#"));
  EXPECT_FALSE(fs::exists(docs / ".~lock.Offre.ruvarivedo#"));
  EXPECT_EQ(parse_work_info(slurp(sidecar_of(doc)))->source, docs / ".." / "docs" / "copie.db");
  close_document(std::move(doc));
  // The lock file lives as long as the document is open on the file, so closing removes it while
  // the campaign itself stays.
  EXPECT_FALSE(fs::exists(docs / ".~lock.copie.db#"));
}

TEST_F(Lifecycle, FailedSaveKeepsTargetAndDocumentAsTheyWere) {
  CampaignDoc doc = fresh();
  add_recipients(doc, 2);
  fs::path target = docs / "busy.ruvarivedo";
  fs::create_directories(target / "inside");  // a folder in the way: the rename cannot replace it
  auto r = save_document_to(doc, target);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with(
      "Enregistrement impossible (le fichier est peut-être ouvert dans un autre programme) : "))
      << r.error().message;
  // The save writes beside the target and then renames, so a rename that fails has to remove what
  // was written.
  EXPECT_EQ(names_in(docs), std::set<std::string>{"busy.ruvarivedo"});  // no temporary file left
  // The document must not believe it was saved: it stays dirty and gets no path, otherwise the
  // user could close it and lose the rows.
  EXPECT_TRUE(is_dirty(doc));
  EXPECT_FALSE(doc.path);

  // A missing folder is not created by the save. The message names the folder and not the file,
  // since that is what the user has to deal with.
  auto nowhere = save_document_to(doc, home.root / "no" / "such" / "folder.ruvarivedo");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().message, "Le dossier « " + (home.root / "no" / "such").string() +
                                         " » n'existe plus : enregistrez la campagne ailleurs.");

  // The byte FF cannot occur in UTF-8, so this path cannot be turned into text. The hex escape
  // ends at the dot, which is not a hex digit.
  auto not_text = save_document_to(doc, docs / "bad\xff.ruvarivedo");
  ASSERT_FALSE(not_text);
  EXPECT_EQ(not_text.error().message, "Chemin de fichier non pris en charge.");
  close_document(std::move(doc));
}

TEST_F(Lifecycle, SaveAsNewCampaignForgetsTheSendingHistory) {
  CampaignDoc doc = fresh();
  add_recipients(doc, 4);
  // Each mark on a row of its own, one row unmarked: every kind of mark is lifted.
  ASSERT_TRUE(doc.conn.exec(
      "INSERT INTO sendings (id, kind, campaign_name, status, requested_at, nb_requested) VALUES (1, 'real', 'c', "
      "'sent', '2024-01-01T00:00:00Z', 2);"
      "INSERT INTO settings VALUES ('tracking', '{\"accountId\":\"a\"}'), ('stats', '[]'), ('batches', '{}');"
      "UPDATE recipients SET sent_marked_at = 'x' WHERE id = (SELECT id FROM recipients ORDER BY id LIMIT 1);"
      "UPDATE recipients SET block_seen_at = 'x' WHERE id = (SELECT id FROM recipients ORDER BY id LIMIT 1 OFFSET 1);"
      "UPDATE recipients SET sent_reset = 1 WHERE id = (SELECT id FROM recipients ORDER BY id LIMIT 1 OFFSET 2);"));
  fs::path source = docs / "source.ruvarivedo";
  ASSERT_TRUE(save_document_to(doc, source));
  std::string uuid = **doc.conn.query_text("SELECT value FROM meta WHERE key = 'file_uuid'");

  // The result holds a new open document beside the source, which stays open, plus a flag telling
  // whether sending history was dropped. Both documents have to be closed.
  auto made = save_as_new_campaign(doc, work, docs / "copy.ruvarivedo");
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_TRUE(made->cleared);
  fs::path copy = docs / "copy.ruvarivedo";
  EXPECT_EQ(count_in(copy, "SELECT COUNT(*) FROM sendings"), 0);
  // Of the three settings added above, tracking and stats go with the history while batches is an
  // ordinary preference and stays.
  EXPECT_EQ(count_in(copy, "SELECT COUNT(*) FROM settings"), 1);
  // All four rows must satisfy the three conditions at once, so a single surviving mark of any
  // kind lowers the count.
  EXPECT_EQ(count_in(copy, "SELECT COUNT(*) FROM recipients WHERE sent_marked_at IS NULL AND block_seen_at IS NULL "
                           "AND sent_reset IS NULL"),
            4);
  // The history is forgotten in the new campaign alone; the source file keeps its sending.
  EXPECT_EQ(count_in(source, "SELECT COUNT(*) FROM sendings"), 1);
  auto conn = sqlite::Connection::open_read_only(copy);
  // The new campaign needs an identity of its own, otherwise it would pass for the same campaign
  // as its source.
  EXPECT_NE(**conn->query_text("SELECT value FROM meta WHERE key = 'file_uuid'"), uuid);
  EXPECT_EQ(made->doc.path, copy);
  EXPECT_FALSE(is_dirty(made->doc));
  // The source's connection, copied from unflushed, writes as flushed as before; the new
  // campaign's working copy is in write-ahead-log form like every other.
  EXPECT_EQ(**doc.conn.query_int64("PRAGMA synchronous"), 1);
  EXPECT_EQ(**made->doc.conn.query_text("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(**made->doc.conn.query_int64("PRAGMA synchronous"), 1);

  // A copy without history reports nothing cleared; a failing save closes the copy.
  auto again = save_as_new_campaign(made->doc, work, docs / "third.ruvarivedo");
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->cleared);
  // Either way the saved file is whole, in rollback mode with no log beside it, and keeps no free
  // page where the forgotten history could linger.
  for (const fs::path& saved : {copy, docs / "third.ruvarivedo"}) {
    SCOPED_TRACE(saved.string());
    const std::string head = slurp(saved).substr(0, 100);
    // In the SQLite header, bytes 18 and 19 are the write and read versions of the format: 1 means
    // a rollback journal, 2 a write-ahead log.
    EXPECT_EQ(head[18], 1);
    EXPECT_EQ(head[19], 1);
    EXPECT_FALSE(fs::exists(saved.string() + "-wal"));
    EXPECT_EQ(count_in(saved, "SELECT COUNT(*) FROM pragma_freelist_count WHERE freelist_count = 0"), 1);
    EXPECT_EQ(count_in(saved, "SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'"), 1);
    EXPECT_EQ(count_in(saved, "SELECT COUNT(*) FROM recipients"), 4);
    // Campaign files hold people's addresses, so the mode has to be exactly read and write for the
    // owner, with nothing for the group or others.
    EXPECT_EQ(fs::status(saved).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_FALSE(is_dirty(again->doc));
  auto third = sqlite::Connection::open_read_only(docs / "third.ruvarivedo");
  // The saved file and the open working copy must carry the same identity, even though it was
  // newly made for this campaign.
  EXPECT_EQ(**third->query_text("SELECT value FROM meta WHERE key = 'file_uuid'"),
            **again->doc.conn.query_text("SELECT value FROM meta WHERE key = 'file_uuid'"));
  third->close();
  auto before = names_in(work);
  // A folder that is not empty stands where the file should go, so the save fails at the end,
  // after a working copy may have been made. The names in the work folder must then be the same as
  // before the attempt.
  fs::create_directories(docs / "blocked.ruvarivedo" / "x");
  EXPECT_FALSE(save_as_new_campaign(doc, work, docs / "blocked.ruvarivedo"));
  EXPECT_EQ(names_in(work), before);
  close_document(std::move(again->doc));
  close_document(std::move(made->doc));
  close_document(std::move(doc));
}

// A new campaign without history holds the rows as they are now, edits not yet folded from the
// log included, and nothing of the rows deleted or the cells changed before it was saved: neither
// in its file nor in its working copy, whether the library overwrites freed space or not, and
// whether or not another reader holds the working copy's log open.
TEST_F(Lifecycle, ANewCampaignHoldsNoByteOfWhatWasDeletedOrChangedBeforeIt) {
  // Four rounds, because the two conditions change where old bytes can survive: without
  // secure_delete they stay in the freed space of pages, and with a reader the log keeps versions
  // that cannot be folded away.
  for (bool overwrites : {true, false}) {
    for (bool reader : {false, true}) {
      SCOPED_TRACE(fmt::format("freed space {}, {}", overwrites ? "overwritten" : "kept", reader ? "a reader" : "no reader"));
      CampaignDoc doc = fresh();
      add_recipients(doc, 300);
      ASSERT_TRUE(save_document_to(doc, docs / "source.ruvarivedo"));
      ASSERT_TRUE(doc.conn.exec(fmt::format("PRAGMA secure_delete = {}", overwrites ? 1 : 0)));
      // A reader of the rows as they were: the log cannot be folded past what it reads.
      std::optional<sqlite::Connection> held;
      if (reader) {
        held.emplace(*sqlite::Connection::open_read_only(doc.work_path));
        // In SQLite a plain BEGIN takes no snapshot yet; the first read does. The count that
        // follows is therefore what pins the old rows for this reader.
        ASSERT_TRUE(held->exec("BEGIN"));
        ASSERT_TRUE(held->query_int64("SELECT COUNT(*) FROM recipients"));
      }
      // A few rows gone and cells rewritten (no page freed), a mark set by hand, all in the log.
      ASSERT_TRUE(doc.conn.exec(
          "PRAGMA wal_autocheckpoint = 0;"
          "UPDATE recipients SET c1 = 'Ancienvaleurunique' || id WHERE id % 7 = 0;"
          "UPDATE recipients SET email = 'effaceunique' || id || '@example.org' WHERE id % 11 = 0;"
          "DELETE FROM recipients WHERE id % 11 = 0;"
          "UPDATE recipients SET c1 = 'Nouveau' || id WHERE id % 7 = 0;"
          "UPDATE recipients SET sent_marked_at = 'x' WHERE id % 5 = 0;"));
      fs::path copy = docs / "copy.ruvarivedo";
      auto made = save_as_new_campaign(doc, work, copy);
      ASSERT_TRUE(made) << made.error().message;
      // The reader was needed just while the new campaign was being made; it lets go before the
      // source is closed.
      if (held) held->close();
      // Ids run from 1 to 300, and 27 of them are multiples of 11, so 273 rows remain.
      EXPECT_EQ(count_in(copy), 300 - 300 / 11);
      // There are 42 multiples of 7 up to 300. Three of them, 77, 154 and 231, are also multiples
      // of 11 and were deleted, which leaves 39 renamed rows.
      EXPECT_EQ(count_in(copy, "SELECT COUNT(*) FROM recipients WHERE c1 LIKE 'Nouveau%'"), 300 / 7 - 300 / 77);
      EXPECT_EQ(count_in(copy, "SELECT COUNT(*) FROM recipients WHERE sent_marked_at IS NOT NULL"), 0);
      EXPECT_EQ(count_in(copy, "SELECT COUNT(*) FROM pragma_freelist_count WHERE freelist_count = 0"), 1);
      EXPECT_EQ(count_in(copy, "SELECT COUNT(*) FROM pragma_integrity_check WHERE integrity_check = 'ok'"), 1);
      const std::string saved = slurp(copy);
      EXPECT_EQ(saved[18], 1);
      EXPECT_EQ(saved[19], 1);
      EXPECT_FALSE(fs::exists(copy.string() + "-wal"));
      (void)made->doc.conn.exec("PRAGMA wal_checkpoint(TRUNCATE)");
      // The checkpoint just before folds the new working copy's log into its database file, so
      // that reading this one file shows its content. The two searched words occur in nothing but
      // values overwritten or deleted before the save, so finding either means old bytes were
      // copied along.
      for (const std::string& bytes : {saved, slurp(made->doc.work_path)}) {
        EXPECT_EQ(bytes.find("Ancienvaleurunique"), std::string::npos);
        EXPECT_EQ(bytes.find("effaceunique"), std::string::npos);
      }
      EXPECT_EQ(**made->doc.conn.query_int64("SELECT COUNT(*) FROM recipients"), 300 - 300 / 11);
      close_document(std::move(made->doc));
      close_document(std::move(doc));
      // Removes the new campaign's file so that the next round starts without it; the source is
      // simply saved over.
      fs::remove(copy);
    }
  }
}

// Each kind of sending history alone on the source, with what a campaign keeps beside it: the
// new campaign's file holds none of that history and all the rest, with or without the planner's
// statistics, and no free page even where forgetting shrank a row off pages of its own.
TEST_F(Lifecycle, SaveAsNewCampaignLeavesEachKindOfHistoryBehind) {
  // Results and events refer to a sending by its id, so their cases put this row in first.
  constexpr const char* sending =
      "INSERT INTO sendings (id, kind, campaign_name, status, requested_at, nb_requested) VALUES (1, 'real', 'c', "
      "'sent', '2024-01-01T00:00:00Z', 2);";
  // The query in left is run on both sides: it must find something in the source and nothing in
  // the new campaign. The flag cleared is the answer expected from save_as_new_campaign, not
  // whether anything was removed.
  struct Case {
    const char* name;
    std::string history;  // SQL run on the source
    const char* left;     // counts what must not be in the new campaign
    bool cleared;
  };
  // The flag is true for a sending, its results and events, and the tracking account. Statistics,
  // the tracked name, marks and the editor's reference are dropped as well but leave it false. The
  // cases with thousands of characters exist to push a value onto pages of its own, which become
  // free when it is forgotten.
  const Case cases[] = {
      {"a sending", sending, "SELECT COUNT(*) FROM sendings", true},
      {"a result",
       std::string(sending) + "INSERT INTO sending_recipients (sending_id, token, email, result) SELECT 1, token, "
                              "email, 'filtered' FROM recipients WHERE id = (SELECT MAX(id) FROM recipients);",
       "SELECT COUNT(*) FROM sending_recipients", true},
      {"an event",
       std::string(sending) + "INSERT INTO events (sending_id, token, type, at) SELECT 1, token, 'open', 'now' FROM "
                              "recipients WHERE id = (SELECT MIN(id) FROM recipients);",
       "SELECT COUNT(*) FROM events", true},
      {"the tracking account", "INSERT INTO settings VALUES ('tracking', '{\"accountId\":\"a\"}');",
       "SELECT COUNT(*) FROM settings WHERE key = 'tracking'", true},
      {"the tracking statistics", "INSERT INTO settings VALUES ('stats', '[]');", "SELECT COUNT(*) FROM settings WHERE key = 'stats'",
       false},
      // Spread over pages of its own, which forgetting it frees: the file is written again compact.
      {"long tracking statistics", "INSERT INTO settings VALUES ('stats', printf('[%.*c]', 20000, '0'));",
       "SELECT COUNT(*) FROM settings WHERE key = 'stats'", false},
      {"the tracked name", "INSERT INTO settings VALUES ('trackingCampaignName', 'c');",
       "SELECT COUNT(*) FROM settings WHERE key = 'trackingCampaignName'", false},
      {"a sent mark", "UPDATE recipients SET sent_marked_at = 'x' WHERE id % 2 = 0;",
       "SELECT COUNT(*) FROM recipients WHERE sent_marked_at IS NOT NULL", false},
      {"a block seen", "UPDATE recipients SET block_seen_at = 'x' WHERE id % 2 = 1;",
       "SELECT COUNT(*) FROM recipients WHERE block_seen_at IS NOT NULL", false},
      {"a sent reset", "UPDATE recipients SET sent_reset = 1;", "SELECT COUNT(*) FROM recipients WHERE sent_reset IS NOT NULL",
       false},
      {"the editor's reference", "UPDATE message SET editor_ref = 'e1';",
       "SELECT COUNT(*) FROM message WHERE editor_ref IS NOT NULL", false},
      {"a long editor's reference", "UPDATE message SET editor_ref = printf('%.*c', 20000, 'e');",
       "SELECT COUNT(*) FROM message WHERE editor_ref IS NOT NULL", false},
      {"long sent marks", "UPDATE recipients SET sent_marked_at = printf('%.*c', 9000, 'x');",
       "SELECT COUNT(*) FROM recipients WHERE sent_marked_at IS NOT NULL", false},
  };
  // Everything a new campaign keeps, as one text.
  constexpr const char* kept =
      "SELECT (SELECT group_concat(id || token || email || email_key || ifnull(c1, '-') || ifnull(highlight, '-') || "
      "ifnull(block_reason, '-'), '|') FROM (SELECT * FROM recipients ORDER BY id)) || '#' || "
      "(SELECT group_concat(key || value, '|') FROM (SELECT * FROM settings WHERE key NOT IN ('stats', 'tracking', "
      "'trackingCampaignName') ORDER BY key)) || '#' || "
      "(SELECT group_concat(key || value, '|') FROM (SELECT * FROM meta WHERE key <> 'file_uuid' ORDER BY key)) || '#' || "
      "(SELECT group_concat(id || label || merge_key || position, '|') FROM (SELECT * FROM columns ORDER BY id)) || '#' || "
      "(SELECT group_concat(code || label, '|') FROM highlight_labels) || '#' || "
      "(SELECT group_concat(email, '|') FROM test_addresses) || '#' || "
      "(SELECT group_concat(file_name || hex(data), '|') FROM attachments) || '#' || "
      "(SELECT subject || html FROM message)";
  // The second pass runs ANALYZE on the source, which adds SQLite's own statistics tables; these
  // must be carried over without upsetting the copy.
  for (bool statistics : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(fmt::format("{}{}", c.name, statistics ? ", with the planner's statistics" : ""));
      CampaignDoc doc = fresh();
      add_recipients(doc, 4);
      // Puts at least one row in each table that the text of kept reads. It joins them with ||,
      // and group_concat over no rows gives NULL, so one empty table would turn the whole text
      // into NULL and leave nothing to compare.
      ASSERT_TRUE(doc.conn.exec(
          "UPDATE recipients SET highlight = 2 WHERE id = (SELECT MAX(id) FROM recipients);"
          "UPDATE recipients SET block_reason = 'redlist' WHERE id = (SELECT MIN(id) FROM recipients);"
          "INSERT INTO settings VALUES ('batches', '{}');"
          "INSERT INTO highlight_labels VALUES (2, 'VIP');"
          "INSERT INTO test_addresses VALUES ('moi@example.org');"
          "INSERT INTO attachments (file_name, content_type, data, added_at) VALUES ('a.pdf', 'application/pdf', "
          "x'255044462d', 'now');"
          "UPDATE message SET subject = 'Soldes', html = '<p>Bonjour</p>';"));
      ASSERT_TRUE(doc.conn.exec(c.history));
      if (statistics) { ASSERT_TRUE(doc.conn.exec("ANALYZE")); }
      fs::path source = docs / "source.ruvarivedo";
      ASSERT_TRUE(save_document_to(doc, source));
      // Guards the checks below: if the history were not in the source in the first place, finding
      // none in the copy would prove nothing.
      ASSERT_GT(count_in(source, c.left), 0);

      fs::path copy = docs / "copy.ruvarivedo";
      auto made = save_as_new_campaign(doc, work, copy);
      ASSERT_TRUE(made) << made.error().message;
      EXPECT_EQ(made->cleared, c.cleared);
      EXPECT_EQ(count_in(copy, c.left), 0);
      // The working copy is checked beside the file, because a later save would bring back any
      // history that was still in it.
      EXPECT_EQ(**made->doc.conn.query_int64(c.left), 0);
      EXPECT_GT(**doc.conn.query_int64(c.left), 0);  // the source keeps its history
      auto from = sqlite::Connection::open_read_only(source);
      auto to = sqlite::Connection::open_read_only(copy);
      // The nullable columns in this text are wrapped in ifnull, since a single NULL makes the
      // joined value of a row NULL and group_concat skips it, hiding the row from the comparison.
      // The file_uuid is left out because it must differ, as the next check requires.
      EXPECT_EQ(**to->query_text(kept), **from->query_text(kept));
      EXPECT_NE(**to->query_text("SELECT value FROM meta WHERE key = 'file_uuid'"),
                **from->query_text("SELECT value FROM meta WHERE key = 'file_uuid'"));
      // The file and the working copy, each written from the source, are one campaign.
      EXPECT_EQ(**to->query_text("SELECT value FROM meta WHERE key = 'file_uuid'"),
                **made->doc.conn.query_text("SELECT value FROM meta WHERE key = 'file_uuid'"));
      EXPECT_EQ(**to->query_text(kept), **made->doc.conn.query_text(kept));
      EXPECT_EQ(**to->query_int64("PRAGMA user_version"), **from->query_int64("PRAGMA user_version"));
      EXPECT_EQ(**to->query_int64("PRAGMA application_id"), **from->query_int64("PRAGMA application_id"));
      // The same schema; its rows' order is the copy's (a copy of the pages keeps the working copy's).
      constexpr const char* schema =
          "SELECT group_concat(type || name || ifnull(sql, ''), '|') FROM (SELECT * FROM sqlite_schema ORDER BY name)";
      // Ordered by name, because the order in which the schema rows are stored may differ between
      // the two files. In the second pass the comparison covers the statistics tables too.
      EXPECT_EQ(**to->query_text(schema), **from->query_text(schema));
      // Forgetting a long value frees its pages, and free pages still hold the old bytes, so the
      // file has to be written compact.
      EXPECT_EQ(**to->query_int64("PRAGMA freelist_count"), 0);
      EXPECT_EQ(**to->query_text("PRAGMA integrity_check"), "ok");
      from->close();
      to->close();
      auto counts = doc_state_counts(made->doc);
      ASSERT_TRUE(counts) << counts.error().message;
      // The new document's counts were not necessarily read from its rows, so they are compared
      // with a fresh query on its own connection.
      EXPECT_EQ(*counts, *count_states_by_query(made->doc.conn));
      EXPECT_EQ(made->doc.view_ids, *query_view_ids(made->doc.conn, current_view(made->doc)));
      close_document(std::move(made->doc));
      close_document(std::move(doc));
      // Both files go, since each case saves to the same two names.
      fs::remove(copy);
      fs::remove(source);
    }
  }
}

// A new campaign's states and view are those its own rows give, taken over from the source: the
// rows filtered by a sending become ok or duplicates once their sending is forgotten (the first
// of a key and a later one of the same key are filtered in the last case).
TEST_F(Lifecycle, NewCampaignStatesAndViewAreThoseOfItsRows) {
  struct Case {
    const char* name;
    const char* history;  // SQL run on the source
  };
  // In the last case d1, d3 and d6 are filtered. d2 is not, because its address is written DUP and
  // IN compares with case, although it shares their key. Once the sending is forgotten, d1 and d3
  // have to stop being filtered and d1, d2 and d6 are again three rows of one key.
  const Case cases[] = {
      {"no history", ""},
      {"ok results only",
       "INSERT INTO sendings (id, kind, campaign_name, status, requested_at, nb_requested) VALUES (1, 'real', 'c', "
       "'done', '2024-01-01T00:00:00Z', 2); INSERT INTO sending_recipients (sending_id, token, email, result) SELECT "
       "1, token, email, 'ok' FROM recipients WHERE id % 2 = 0;"},
      {"a filtered result",
       "INSERT INTO sendings (id, kind, campaign_name, status, requested_at, nb_requested) VALUES (1, 'real', 'c', "
       "'done', '2024-01-01T00:00:00Z', 2); INSERT INTO sending_recipients (sending_id, token, email, result) SELECT "
       "1, token, email, 'filtered' FROM recipients WHERE email IN ('dup@example.org', 'solo@example.org');"},
  };
  for (const auto& c : cases) {
    for (const char* grid : {"{}", "{\"sortBy\":\"state\",\"sortAsc\":false}"}) {
      SCOPED_TRACE(fmt::format("{}, grid {}", c.name, grid));
      CampaignDoc doc = fresh();
      // Duplicates, an invalid address, a blocked row, a plain one.
      ASSERT_TRUE(doc.conn.exec(
          "INSERT INTO recipients (token, email, email_key, domain, syntax_ok, block_reason, created_at, updated_at) "
          "VALUES ('d1', 'dup@example.org', 'dup@example.org', 'example.org', 1, NULL, 'now', 'now'), "
          "('d2', 'DUP@example.org', 'dup@example.org', 'example.org', 1, NULL, 'now', 'now'), "
          "('d3', 'solo@example.org', 'solo@example.org', 'example.org', 1, NULL, 'now', 'now'), "
          "('d4', 'nope', 'nope', '', 0, NULL, 'now', 'now'), "
          "('d5', 'gone@example.org', 'gone@example.org', 'example.org', 1, 'bounced', 'now', 'now'), "
          "('d6', 'dup@example.org', 'dup@example.org', 'example.org', 1, NULL, 'now', 'now');"));
      ASSERT_TRUE(doc.conn.exec(c.history));
      ASSERT_TRUE(set_setting(doc, "grid", nlohmann::json::parse(grid)));
      ASSERT_TRUE(save_document_to(doc, docs / "source.ruvarivedo"));
      // Computing the source's counts first fills its state cache, which is what the new campaign
      // can take over.
      ASSERT_TRUE(doc_state_counts(doc));  // the source's states, as an open campaign has them
      auto made = save_as_new_campaign(doc, work, docs / "copy.ruvarivedo");
      ASSERT_TRUE(made) << made.error().message;
      auto& copy = made->doc;

      auto counts = doc_state_counts(copy);
      ASSERT_TRUE(counts) << counts.error().message;
      EXPECT_EQ(*counts, *count_states_by_query(copy.conn));
      // A filtered state comes from the results of a sending, and those are gone. A count copied
      // unchanged from the source would still give 3 in the last case.
      EXPECT_EQ(counts->filtered, 0);
      // No full scan means the counts were derived from the source's and then adjusted, not read
      // again from the copy's rows.
      EXPECT_EQ(copy.state_cache->full_scans, 0u);
      EXPECT_EQ(copy.view_ids, *query_view_ids(copy.conn, current_view(copy)));
      EXPECT_EQ(copy.view_ids.size(), 6u);
      // The states taken over follow the copy's own edits.
      ASSERT_TRUE(copy.conn.exec("UPDATE recipients SET email_key = 'other@example.org' WHERE token = 'd1'"));
      EXPECT_EQ(*doc_state_counts(copy), *count_states_by_query(copy.conn));
      close_document(std::move(copy));
      close_document(std::move(doc));
      fs::remove(docs / "copy.ruvarivedo");
      fs::remove(docs / "source.ruvarivedo");
    }
  }
}

TEST_F(Lifecycle, ForeignLockWarnsOnceAndGoesWithItsLastHolder) {
  CampaignDoc doc = fresh();
  fs::path file = docs / "shared.ruvarivedo";
  ASSERT_TRUE(save_document_to(doc, file));
  close_document(std::move(doc));
  fs::path lock = docs / ".~lock.shared.ruvarivedo#";
  // Plays another user's program: a lock line with a foreign name and machine, and a presence
  // mark, held as long as bob lives, which shows that its holder is still there.
  put(lock, "bob (4242, dothermachine00000000000)");
  auto bob = platform::mark_presence(lock);

  auto opened = open_campaign_path(work, file);
  ASSERT_TRUE(opened);
  ASSERT_TRUE(opened->warning);
  EXPECT_NE(opened->warning->find("par bob (sur ce poste"), std::string::npos);
  EXPECT_NE(slurp(lock), "bob (4242, dothermachine00000000000)");  // we hold it while open
  // Shown once: the next document information takes it, the one after has none.
  const std::string warning = *opened->warning;
  auto first = build_doc_info(*opened);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->warning, warning);
  auto second = build_doc_info(*opened);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->warning);
  // Bob closes, leaving our line there, which he touches on his way out.
  auto bob_leaves = [&] {
    // The turn is held while the file is touched and the presence mark released, and ends with the
    // lambda. Bob's leaving is thus one step for another program that waits for its turn.
    auto turn = platform::take_turn(lock);
    ASSERT_TRUE(turn);
    platform::touch(*turn);
    bob.close();
  };
  // Bob goes first, which makes our document the last holder, and so it falls to its closing to
  // remove the lock file.
  bob_leaves();
  close_document(std::move(*opened));
  EXPECT_FALSE(fs::exists(lock));  // the holder that closes last takes the lock file with it

  // A save onto a file somebody else holds takes the lock over without a warning; closing
  // removes it too.
  put(lock, "bob (4242, dothermachine00000000000)");
  // Assigning a new mark makes bob present again, and the same lambda serves for his second
  // departure.
  bob = platform::mark_presence(lock);
  CampaignDoc other = fresh();
  ASSERT_TRUE(save_document_to(other, file));
  // Saving here was the user's own choice, so the document takes over the lock line silently. The
  // warning belongs to opening.
  EXPECT_FALSE(other.warning);
  EXPECT_NE(slurp(lock), "bob (4242, dothermachine00000000000)");
  bob_leaves();
  close_document(std::move(other));
  EXPECT_FALSE(fs::exists(lock));

  // Opening again after both have closed: no stale warning.
  auto again = open_campaign_path(work, file);
  // The lock file went with its last holder, so this opening finds no trace of bob to warn about.
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->warning);
  close_document(std::move(*again));
}

TEST_F(Lifecycle, ReplacingByTheSameFileKeepsTheLockFile) {
  CampaignDoc doc = fresh();
  fs::path file = docs / "same.ruvarivedo";
  ASSERT_TRUE(save_document_to(doc, file));
  DocSlot slot;
  install_document(slot, std::move(doc));
  // Noted before the replacement, because the slot will then hold another document and the old
  // path would be out of reach.
  fs::path first_work = slot.doc->work_path;
  auto reopened = open_campaign_path(work, file);
  ASSERT_TRUE(reopened);
  // Both documents have the same file, so the one going out must not remove the lock file that the
  // one coming in relies on. Its own working copy does go.
  install_document(slot, std::move(*reopened));
  EXPECT_TRUE(fs::exists(docs / ".~lock.same.ruvarivedo#"));
  EXPECT_FALSE(fs::exists(first_work));
  // The new document has no file, so nothing holds the old lock any longer and it is removed with
  // the outgoing document.
  install_document(slot, fresh());  // another document: the file's lock goes
  EXPECT_FALSE(fs::exists(docs / ".~lock.same.ruvarivedo#"));
  close_document(std::move(*slot.doc));
}

TEST_F(Lifecycle, CloudHooks) {
  CampaignDoc doc = fresh();
  add_recipients(doc, 2);
  // Returns the campaign as bytes ready to send. They must form a complete database on their own,
  // as the download below opens them again.
  auto bytes = prepare_upload_copy(doc);
  ASSERT_TRUE(bytes);
  // The SQLite signature is 16 bytes long including a final zero byte, so the length is given; a
  // plain C string would stop before that byte.
  EXPECT_TRUE(bytes->starts_with(std::string("SQLite format 3\0", 16)));
  EXPECT_FALSE(fs::exists(fs::path(doc.work_path).replace_extension("upload")));
  CloudRef ref = new_cloud_ref("A12", "Clients", "Offre.ruvarivedo");
  // The key is made of the account, the folder and the name. An empty folder still leaves its
  // slash, giving cloud:A:/x, and the label shown to the user ignores a slash at the end of the
  // folder.
  EXPECT_EQ(cloud_doc_key(ref), "cloud:A12:Clients/Offre.ruvarivedo");
  EXPECT_EQ(cloud_doc_key(new_cloud_ref("A", "", "x")), "cloud:A:/x");
  EXPECT_EQ(cloud_folder_label(new_cloud_ref("A", "Clients/2024/", "x")), "Cloud › Clients › 2024");
  // Has the effect of a save without writing a local file: the document is no longer dirty, its
  // title is the Cloud name, and the sidecar records the place so that a recovery can find it
  // again.
  mark_saved_to_cloud(doc, ref);
  EXPECT_FALSE(is_dirty(doc));
  EXPECT_EQ(doc_title(doc), "Offre.ruvarivedo");
  EXPECT_EQ(parse_work_info(slurp(sidecar_of(doc)))->cloud, ref);

  auto downloaded = open_downloaded_campaign(work, *bytes, ref);
  ASSERT_TRUE(downloaded);
  EXPECT_EQ(downloaded->cloud, ref);
  EXPECT_EQ(**downloaded->conn.query_int64("SELECT COUNT(*) FROM recipients"), 2);
  auto junk = open_downloaded_campaign(work, "not a campaign", ref);
  ASSERT_FALSE(junk);
  // Covers both downloads, the one that opened and the refused one: the temporary file holding the
  // bytes must go in either case.
  for (const auto& n : names_in(work)) EXPECT_FALSE(n.ends_with(".download")) << n;
  close_document(std::move(*downloaded));
  close_document(std::move(doc));
}

TEST(Paths, SameFileAndExtensions) {
  // None of these files need exist: the paths are compared after resolving "." and ".." as text.
  // Case matters, and a backslash is an ordinary character of a name, not a separator.
  EXPECT_TRUE(same_path("/a/b/../c.ruvarivedo", "/a/./c.ruvarivedo"));
  EXPECT_FALSE(same_path("/a/C.ruvarivedo", "/a/c.ruvarivedo"));
  EXPECT_FALSE(same_path("/a/b\\c.ruvarivedo", "/a/b/c.ruvarivedo"));
  EXPECT_EQ(with_campaign_extension("/x/Offre"), "/x/Offre.ruvarivedo");
  // A leading dot does not begin an extension, so .profile counts as having none and gets one
  // added, while Offre.db keeps its own.
  EXPECT_EQ(with_campaign_extension("/x/.profile"), "/x/.profile.ruvarivedo");
  EXPECT_EQ(with_campaign_extension("/x/Offre.db"), "/x/Offre.db");
}

TEST(Names, CheckedNamesForFilesAndTheCloud) {
  struct Case {
    std::string name;
    bool cloud;
    std::string result;  // the checked name, or the refusal
  };
  // The limit counts the added extension: 190 letters plus the 11 characters of .ruvarivedo make
  // 201, one too many, while 189 make exactly 200.
  const std::string long_name(190, 'a');
  // The campaign extension is recognised in any case and kept as typed, but any other is treated
  // as part of the name: Offre.db becomes Offre.db.ruvarivedo here, unlike in
  // with_campaign_extension. The part before the extension may not end in a space either. The last
  // two rows show one name accepted locally and refused for the Cloud.
  const Case cases[] = {
      {"  Offre  ", false, "Offre.ruvarivedo"},
      {"Offre.RUVARIVEDO", false, "Offre.RUVARIVEDO"},
      {"Offre.db", false, "Offre.db.ruvarivedo"},
      {"Été €", true, "Été €.ruvarivedo"},
      {"   ", false, "Donnez un nom."},
      {long_name, false, "Ce nom est trop long (200 caractères au plus)."},
      {std::string(189, 'a'), false, std::string(189, 'a') + ".ruvarivedo"},
      {"a/b", false, "Le caractère « / » n'est pas permis dans un nom."},
      {"a\\b", false, "Le caractère « \\ » n'est pas permis dans un nom."},
      {"a:b", false, "Le caractère « : » n'est pas permis dans un nom."},
      {"a\tb", false, "Le caractère « \t » n'est pas permis dans un nom."},
      {"Offre.ruvarivedo.", false, "Un nom ne peut pas finir par un point ou une espace."},
      {"Offre .ruvarivedo", false, "Un nom ne peut pas finir par un point ou une espace."},
      {"con", false, "« con » est un nom réservé par Windows."},
      {"LPT1.ruvarivedo", false, "« LPT1 » est un nom réservé par Windows."},
      {"COM0", false, "« COM0 » est un nom réservé par Windows."},
      {"Ωmega", false, "Ωmega.ruvarivedo"},
      {"Ωmega", true, "Le caractère « Ω » n'est pas accepté par le Cloud : retirez-le du nom."},
  };
  for (const auto& c : cases) {
    auto got = check_cloud_name(c.name, "ruvarivedo", c.cloud);
    // One expected text serves for both outcomes, so a name wrongly accepted or refused shows as a
    // plain difference between strings.
    EXPECT_EQ(got ? *got : got.error().message, c.result) << c.name;
  }
}

TEST_F(Lifecycle, SuggestedNameOnlyForUntitledDocuments) {
  CampaignDoc doc = fresh();
  // Without an earlier suggestion the result is a bare file name. With one, as in the next step,
  // the folder stays and the name alone changes.
  ASSERT_TRUE(set_suggested_name(doc, "Relance"));
  EXPECT_EQ(doc.suggested_path, fs::path("Relance.ruvarivedo"));
  EXPECT_EQ(doc_title(doc), "Relance.ruvarivedo");
  doc.suggested_path = docs / "ancien.ruvarivedo";
  ASSERT_TRUE(set_suggested_name(doc, "Nouveau"));
  EXPECT_EQ(doc.suggested_path, docs / "Nouveau.ruvarivedo");
  EXPECT_EQ(set_suggested_name(doc, "a|b").error().message, "Le caractère « | » n'est pas permis dans un nom.");

  // Once a Cloud place is suggested, the stricter Cloud rules apply to the name: a letter accepted
  // for a local file is refused here.
  doc.suggested_cloud = new_cloud_ref("A", "Clients/", "vieux.ruvarivedo");
  EXPECT_EQ(set_suggested_name(doc, "Ωmega").error().message,
            "Le caractère « Ω » n'est pas accepté par le Cloud : retirez-le du nom.");
  ASSERT_TRUE(set_suggested_name(doc, "Offre"));
  // The account and the folder of the suggestion are kept, and the extension is added as for a
  // local file.
  EXPECT_EQ(doc.suggested_cloud, new_cloud_ref("A", "Clients/", "Offre.ruvarivedo"));

  // After a save the name is that of a real file, so suggesting another is refused and the user is
  // sent to "save as".
  ASSERT_TRUE(save_document_to(doc, docs / "saved.ruvarivedo"));
  EXPECT_EQ(set_suggested_name(doc, "Autre").error().message,
            "Cette campagne a déjà son fichier : utilisez « Enregistrer sous ».");
  close_document(std::move(doc));
}

// ---------------------------------------------------------------- recents

struct Recents : ::testing::Test {
  ruvarivedo::testing::TempHome home;
  fs::path file = home.root / "config" / "recents.json";
};

TEST_F(Recents, NewestFirstDeduplicatedAtMostTen) {
  // Eleven entries, f0 to f10, are one more than the list holds: f0, the oldest, falls out,
  // leaving f10 first and f1 last.
  for (int i = 0; i < 11; ++i) add_recent_file(file, fmt::format("/c/f{}.ruvarivedo", i), fmt::format("t{}", i));
  auto list = read_recents(file);
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list.front().path, "/c/f10.ruvarivedo");
  EXPECT_EQ(list.back().path, "/c/f1.ruvarivedo");
  // The path is spelled differently but means the same file as f5. The old entry is replaced, not
  // doubled, so the length stays at 10, and the front entry has the new spelling and time.
  add_recent_file(file, "/c/./f5.ruvarivedo", "later");
  list = read_recents(file);
  ASSERT_EQ(list.size(), 10u);
  EXPECT_EQ(list.front().path, "/c/./f5.ruvarivedo");
  EXPECT_EQ(list.front().opened_at, "later");
  // Differs from f5 by case alone and so is added as a new entry. The list is full, so the last
  // one drops out and the size stays 10, with the earlier f5 now second.
  add_recent_file(file, "/c/F5.ruvarivedo", "case");  // another file on this system
  EXPECT_EQ(read_recents(file).size(), 10u);
  EXPECT_EQ(read_recents(file)[1].path, "/c/./f5.ruvarivedo");
  // Forgetting also compares paths by meaning: this spelling removes the entry stored as
  // /c/./f5.ruvarivedo.
  recents_forget(file, "/c/f5.ruvarivedo");
  EXPECT_EQ(read_recents(file).size(), 9u);
  // The list is the folder's one file, so writing it has left no temporary file there.
  for (const auto& n : names_in(file.parent_path())) EXPECT_EQ(n, "recents.json");
}

TEST_F(Recents, FileFormAndUnreadableFiles) {
  add_recent_file(file, "/c/a.ruvarivedo", "2024-05-01T12:34:56Z");
  add_recent_cloud(file, "A1", "Clients", "Offre.ruvarivedo", "2024-05-02T00:00:00Z");
  // The same Cloud file recorded again replaces its entry, so the text below has it once, with the
  // later time. Its key stands in the path field, which a local entry fills with its file path.
  add_recent_cloud(file, "A1", "Clients", "Offre.ruvarivedo", "2024-05-03T00:00:00Z");
  EXPECT_EQ(slurp(file), R"([
  {
    "path": "cloud:A1:Clients/Offre.ruvarivedo",
    "openedAt": "2024-05-03T00:00:00Z",
    "cloud": {
      "account": "A1",
      "folder": "Clients",
      "name": "Offre.ruvarivedo",
      "size": 0,
      "modified": ""
    }
  },
  {
    "path": "/c/a.ruvarivedo",
    "openedAt": "2024-05-01T12:34:56Z"
  }
])");
  // A missing time, an element that is no object, an object in place of the list, text that is not
  // JSON, and a repeated key. A single bad entry makes the list read as empty instead of being
  // half understood.
  for (const char* text : {R"([{"path":"/a"}])", "[1]", "{}", "garbage", R"([{"path":"/a","openedAt":"t","path":"/b"}])"}) {
    put(file, text);
    EXPECT_TRUE(read_recents(file).empty()) << text;
  }
  write_recents(file, {});
  EXPECT_EQ(slurp(file), "[]");
}

TEST_F(Recents, ListShowsLocalEntriesAndTheAccountsCloudEntries) {
  fs::path real = home.root / "real.ruvarivedo";
  put(real, "x");
  // The entries are added from the oldest, t3, to the newest, t0, so the order expected below
  // comes from the order of adding and not from the times, which are mere labels here.
  add_recent_cloud(file, "B", "", "b.ruvarivedo", "t3");
  add_recent_cloud(file, "A", "Dossier/Sous/", "a.ruvarivedo", "t2");
  add_recent_file(file, (home.root / "gone.ruvarivedo").string(), "t1");
  add_recent_file(file, real.string(), "t0");
  // Without an account the Cloud entries are left out. A local file that is gone stays in the
  // list, marked as not existing, so that the user can see it and remove it.
  auto local = recents_list(file, std::nullopt);
  ASSERT_EQ(local.size(), 2u);
  EXPECT_EQ(local[0].file_name, "real.ruvarivedo");
  EXPECT_EQ(local[0].folder, home.root.string());
  EXPECT_TRUE(local[0].exists);
  EXPECT_FALSE(local[1].exists);
  auto with_a = recents_list(file, "A");
  // Two local entries and the one of account A; the entry of account B is not shown.
  ASSERT_EQ(with_a.size(), 3u);
  EXPECT_EQ(with_a[2].file_name, "a.ruvarivedo");
  EXPECT_EQ(with_a[2].folder, "Cloud › Dossier › Sous");
  EXPECT_TRUE(with_a[2].exists);
}

TEST_F(Recents, SummariesOfCampaignFiles) {
  ruvarivedo::testing::TempHome h2;
  fs::path work = home.root / "work";
  auto doc = create_campaign_document(work);
  ASSERT_TRUE(doc);
  add_recipients(*doc, 3);
  // Seven sendings, each for one rule. a and b are still to come, and b, in 2998, is due before a,
  // in 2999. c was scheduled for a time now past. d counts as sent though its kind is legacy. e
  // has no readable date, f is a test and g was cancelled, so they do not count.
  ASSERT_TRUE(doc->conn.exec(
      "UPDATE message SET subject = 'Hi', html = '<p>x</p>';"
      "INSERT INTO sendings (kind, campaign_name, status, requested_at, scheduled_for, nb_requested) VALUES "
      "('real', 'a', 'scheduled', '2020-01-01T00:00:00Z', '2999-01-02T10:00:00.500+02:00', 1),"
      "('real', 'b', 'scheduled', '2020-01-01T00:00:00Z', '2998-06-01T00:00:00Z', 1),"
      "('real', 'c', 'scheduled', '2020-01-01T00:00:00Z', '2021-03-04T05:06:07.123456-05:00', 1),"
      "('legacy', 'd', 'sent', '2021-03-04T10:06:07Z', NULL, 1),"
      "('real', 'e', 'sent', 'not a date', NULL, 1),"
      "('test', 'f', 'sent', '2023-01-01T00:00:00Z', NULL, 1),"
      "('real', 'g', 'cancelled', '2023-01-01T00:00:00Z', NULL, 1);"));
  fs::path file = home.root / "s.ruvarivedo";
  ASSERT_TRUE(save_document_to(*doc, file));
  put(home.root / "junk.ruvarivedo", "no");
  auto got = recents_summary({"/nonexistent.ruvarivedo", (home.root / "junk.ruvarivedo").string(), file.string()});
  // The missing file and the one that is no campaign are left out without an error, so the result
  // can be shorter than the list asked for and has to be matched by path.
  ASSERT_EQ(got.size(), 1u);
  const auto& s = got[0];
  EXPECT_EQ(s.path, file.string());
  EXPECT_EQ(s.recipients, 3);
  EXPECT_TRUE(s.has_message);
  EXPECT_EQ(s.upcoming, 2);
  EXPECT_EQ(s.next_scheduled, "2998-06-01T00:00:00+00:00");
  // c, at 05:06:07.123456 five hours behind UTC, is 10:06:07.123456 UTC, a fraction of a second
  // after d. Comparing the texts, or whole seconds, would not pick it. f and g are later still but
  // do not count.
  EXPECT_EQ(s.last_sent, "2021-03-04T05:06:07.123456-05:00");  // a passed schedule counts as sent
  EXPECT_TRUE(s.modified_at && s.modified_at->ends_with("Z"));
  close_document(std::move(*doc));
}

// ---------------------------------------------------------------- recovery after a crash

struct Recovery : Lifecycle {};

TEST_F(Recovery, KilledDuringSaveLeavesTheFileIntactAndTheCopyRecoverable) {
  fs::path file = docs / "big.ruvarivedo";
  int ready[2];
  // The pipe lets the child tell when its edits are in place; until then the parent has no
  // business looking for a save to interrupt.
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  // The child leaves through _exit with a different code for each step, and the message printed
  // when it was not killed shows that code.
  if (child == 0) {
    ::close(ready[0]);
    auto doc = create_campaign_document(work);
    if (!doc) _exit(2);
    // So many rows make a save last long enough for the parent to catch one under way.
    add_recipients(*doc, 60000);
    if (!save_document_to(*doc, file)) _exit(3);
    // A file others may read: the copies of the saves being killed must still be private.
    fs::permissions(file, fs::perms(0644));
    // Unsaved edits, then saves over and over until killed.
    if (!doc->conn.exec("UPDATE recipients SET c1 = 'modifié' WHERE id <= 10")) _exit(4);
    // This setting and the ten changed names are what the recovery must bring back. They are in
    // the working copy before the signal is given.
    if (!set_setting(*doc, "batches", nlohmann::json{{"size", 7}})) _exit(5);
    if (::write(ready[1], "x", 1) != 1) _exit(6);
    for (;;) (void)save_document_to(*doc, file);
  }
  ::close(ready[1]);
  // The parent has closed its own writing end, so if the child ends early the read returns 0 and
  // the test fails at once instead of waiting for ever.
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  // Killed while a save is writing its compact copy beside the file, before the rename.
  const auto saving = [&] {
    // A save's temporary file has the target's name behind a dot, then a part of its own and .tmp,
    // and lies in the same folder, from where it can be renamed over the target.
    for (const auto& n : names_in(docs))
      if (n.starts_with(".big.ruvarivedo.") && n.ends_with(".tmp")) return true;
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool seen = false;
  // Looks every 200 microseconds, so that the kill falls while the file is still being written,
  // and gives up after 60 seconds if no save shows up.
  while (!(seen = saving()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  EXPECT_TRUE(seen) << "no save under way";
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  // SIGKILL cannot be caught, so the child had no chance to tidy up. A child that ended by itself
  // would mean one of its steps failed.
  ASSERT_TRUE(WIFSIGNALED(status)) << "child ended with " << WEXITSTATUS(status);

  // What the killed save left holds the recipients: readable by its owner only. The start-up
  // cleanup removes it, but not the file of a save that holds its lock right now.
  {
    std::vector<fs::path> left;
    for (const auto& n : names_in(docs))
      if (n.starts_with(".big.ruvarivedo.") && n.ends_with(".tmp")) left.push_back(docs / n);
    ASSERT_FALSE(left.empty());
    // The mask 077 takes the permission bits of the group and of others; none may be set, although
    // the campaign file itself was made readable to them.
    for (const auto& p : left) EXPECT_EQ(fs::status(p).permissions() & fs::perms(077), fs::perms::none) << p;
    // Named like a real leftover of this campaign, so the lock held on it is the one reason for
    // the cleanup to spare it.
    const fs::path busy = docs / ".big.ruvarivedo.d0123456789abcdefghij.tmp";
    auto held = platform::create_private_file(busy);
    ASSERT_TRUE(held);
    ASSERT_TRUE(platform::try_lock_in_use_mark(*held));
    const fs::path recents = home.root / "recents.json";
    // An entry whose folder no longer exists must be passed over, without keeping the cleanup from
    // reaching the folders of the other entries.
    add_recent_file(recents, docs / "elsewhere" / "gone.ruvarivedo", now_rfc3339_utc());  // a folder that is gone
    add_recent_file(recents, file, now_rfc3339_utc());
    remove_save_leftovers_of_recents(recents);
    for (const auto& p : left) EXPECT_FALSE(fs::exists(p)) << p;
    EXPECT_TRUE(fs::exists(busy));
    // With the mark released the same file is a leftover like the others, and the next cleanup
    // removes it.
    held->close();
    remove_save_leftovers_of_recents(recents);
    EXPECT_FALSE(fs::exists(busy));
  }

  // The campaign file is whole: the last complete save, never a torn one.
  {
    auto conn = sqlite::Connection::open_read_only(file);
    ASSERT_TRUE(conn);
    EXPECT_TRUE(check_campaign_file(*conn));
    EXPECT_EQ(**conn->query_text("PRAGMA integrity_check"), "ok");
    // The row count is checked but not the ten edited names: the kill may have come before or
    // after the first repeated save was complete, and both are whole files.
    EXPECT_EQ(**conn->query_int64("SELECT COUNT(*) FROM recipients"), 60000);
  }
  auto reopened = open_campaign_path(work, file);
  ASSERT_TRUE(reopened) << reopened.error().message;

  auto orphans = work_orphans(work);
  ASSERT_EQ(orphans.size(), 1u);  // the child's copy, not the one we just opened
  EXPECT_EQ(orphans[0].source, file.string());
  EXPECT_EQ(orphans[0].file_name, "big.ruvarivedo");
  EXPECT_EQ(orphans[0].rows, 60000);
  // An orphan is identified by the name of its working copy without the extension. The document
  // just opened from the same file has another, and its lock keeps it out of the list.
  EXPECT_NE(fs::path(reopened->work_path).stem().string(), orphans[0].id);

  auto recovered = recover_work_copy(work, orphans[0].id);
  ASSERT_TRUE(recovered) << recovered.error().message;
  // A recovered copy may hold edits the file does not, so it has to count as unsaved; its path
  // comes from the sidecar.
  EXPECT_TRUE(is_dirty(*recovered));
  EXPECT_EQ(recovered->path, file);
  EXPECT_EQ(**recovered->conn.query_int64("SELECT COUNT(*) FROM recipients WHERE c1 = 'modifié'"), 10);
  EXPECT_EQ(**get_setting(*recovered, "batches"), (nlohmann::json{{"size", 7}}));
  // The recovered document has taken the sidecar over, writing its own process id in place of the
  // dead child's.
  EXPECT_EQ(parse_work_info(slurp(sidecar_of(*recovered)))->pid, platform::process_id());
  EXPECT_TRUE(work_orphans(work).empty());
  // Held now: neither a second recovery nor a discard may take it away.
  const std::string in_use = "Cette copie de récupération est ouverte par une autre instance d'Ruvarivedo.";
  EXPECT_EQ(recover_work_copy(work, orphans[0].id).error().message, in_use);
  EXPECT_EQ(work_discard(work, orphans[0].id).error().message, in_use);
  // An ordinary save then brings the recovered edits into the campaign file, which the next line
  // confirms.
  ASSERT_TRUE(save_document_to(*recovered, std::nullopt));
  EXPECT_EQ(count_in(file, "SELECT COUNT(*) FROM recipients WHERE c1 = 'modifié'"), 10);
  EXPECT_FALSE(saving()) << "the killed save's temporary file outlived the next save";
  close_document(std::move(*recovered));
  close_document(std::move(*reopened));
}

TEST_F(Recovery, OrphanListingAndDiscard) {
  // Three orphans as a crash leaves them: a new campaign, a Cloud one, and one with a bad sidecar.
  auto make = [&](std::optional<fs::path> source, std::optional<CloudRef> cloud) {
    CampaignDoc d = fresh();
    add_recipients(d, 2);
    // Rewrites the sidecar as it would be for a campaign with a place of its own. An untitled one
    // keeps the sidecar it was created with.
    if (source || cloud) put(sidecar_of(d), *work_info_text(WorkInfo{source, cloud, 1}));
    std::string id = fs::path(d.work_path).stem().string();
    d.work_info_file.close();  // as if the process had ended
    // Releases the lock and the database without close_document, which would delete the working
    // copy and the sidecar that the test needs.
    d.conn.close();
    return id;
  };
  std::string untitled = make(std::nullopt, std::nullopt);
  std::string cloud = make(std::nullopt, new_cloud_ref("A", "Clients/2024", "Offre.ruvarivedo"));
  std::string broken = make(std::nullopt, std::nullopt);
  // Still valid JSON, but the other fields are missing, so it does not parse as work information.
  put(work / (broken + ".json"), R"({"source":null})");

  auto orphans = work_orphans(work);
  ASSERT_EQ(orphans.size(), 3u);
  std::map<std::string, WorkOrphan> by_id;
  // The listing's order is not relied on, so the orphans are looked up by id.
  for (auto& o : orphans) by_id[o.id] = o;
  // The one whose sidecar cannot be read is listed as damaged, so that it can be discarded.
  EXPECT_EQ(by_id[broken].state, "damaged");
  EXPECT_EQ(by_id[untitled].state, "ok");
  EXPECT_EQ(by_id[untitled].file_name, "Sans titre.ruvarivedo");
  EXPECT_EQ(by_id[untitled].source, std::nullopt);
  EXPECT_EQ(by_id[cloud].file_name, "Offre.ruvarivedo");
  EXPECT_EQ(by_id[cloud].source, "Cloud › Clients › 2024 › Offre.ruvarivedo");
  EXPECT_EQ(by_id[cloud].rows, 2);

  // An id becomes part of a file path, so whatever could name something outside the work folder or
  // another kind of file is refused as unknown. A well-formed id without a copy gets a different
  // message below.
  for (const char* id : {"", "a.b", "../x", "a/b", "d-1"})
    EXPECT_EQ(recover_work_copy(work, id).error().message, "Copie de récupération inconnue.") << id;
  EXPECT_EQ(recover_work_copy(work, "dnothere").error().message, "Copie de récupération introuvable.");
  EXPECT_EQ(recover_work_copy(work, broken).error().message, "Copie de récupération illisible.");

  ASSERT_TRUE(work_discard(work, untitled));
  // Every file of a copy begins with its id, so this finds a left sidecar or log as well as the
  // database.
  for (const auto& n : names_in(work)) EXPECT_FALSE(n.starts_with(untitled)) << n;
  auto rec = recover_work_copy(work, cloud);
  ASSERT_TRUE(rec);
  // The Cloud place comes back from the sidecar, so the recovered campaign has its title and a
  // place to be saved to again.
  EXPECT_EQ(rec->cloud, new_cloud_ref("A", "Clients/2024", "Offre.ruvarivedo"));
  EXPECT_EQ(doc_title(*rec), "Offre.ruvarivedo");
  close_document(std::move(*rec));
}

TEST_F(Recovery, AnOrphanSaysWhetherARealSendingWasInProgress) {
  // What the copy's sending rows say when its process stopped: only a real batch left pending means
  // the copy knows who a sending reached; anything else is edits.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", false},
      {"('real', 'sent')", false},
      {"('test', 'pending')", false},
      {"('real', 'pending')", true},
      {"('real', 'sent'), ('real', 'pending')", true},
  };
  for (const auto& [rows, interrupted] : cases) {
    CampaignDoc d = fresh();
    add_recipients(d, 2);
    if (!rows.empty()) {
      // SQLite names the columns of a VALUES list column1 and column2; here they are the kind and
      // the status. For the last case this makes two sendings, one finished and one pending, and
      // the pending one decides.
      ASSERT_TRUE(d.conn.exec("INSERT INTO sendings (kind, status, campaign_name, requested_at, nb_requested) "
                              "SELECT column1, column2, 'C', '2026-12-18T09:00:00Z', 2 FROM (VALUES " +
                              rows + ")"));
    }
    std::string id = fs::path(d.work_path).stem().string();
    d.work_info_file.close();  // as if the process had ended
    d.conn.close();
    auto orphans = work_orphans(work);
    ASSERT_EQ(orphans.size(), 1u) << rows;
    EXPECT_EQ(orphans[0].interrupted_sending, interrupted) << rows;
    // The JSON given to the interface has to carry the same answer as the structure.
    EXPECT_EQ(work_orphan_json(orphans[0])["interruptedSending"], interrupted) << rows;
    // Removes this case's copy, so that the next one again finds exactly one orphan.
    ASSERT_TRUE(work_discard(work, id));
  }
}

}  // namespace
}  // namespace ruvarivedo::store
