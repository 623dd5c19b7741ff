/*
 * Runs the document commands on real campaign files in a temporary home: saving, opening, closing,
 * crash recovery, recent files, settings and anonymisation. Edits go to a working copy in the work
 * folder and reach the campaign file when it is saved. The tests therefore check the command's
 * reply, the file on disk and the work folder separately. The recovery record and the
 * anonymisation delay are also tested by calling their functions directly.
 */
#include <sqlite3.h>

#include <chrono>
#include <set>
#include <thread>

#include "campaign/bodies/body_frame.hpp"
#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/bodies/document_bodies.hpp"
#include "campaign/store/document/recents.hpp"
#include "campaign/store/recipients/search_copy.hpp"
#include "campaign/store/recipients/sending_tables.hpp"
#include "support/files.hpp"

namespace ruvarivedo::testing {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// One integer read straight from a campaign file on disk.
std::int64_t count_in_file(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  // Read-only, so the check cannot alter the campaign, and a missing file makes the opening fail
  // instead of creating an empty database.
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // Stays -1 when the query fails, a value that no COUNT(*) can give.
  std::int64_t n = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
    n = sqlite3_column_int64(st, 0);
  // The statement goes before the connection, because sqlite3_close refuses to close while a
  // statement is still open. Both calls accept null, so the failure path needs no test of its own.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return n;
}

using DocumentTest = BodiesFixture;

// The recovery offer of doc_open and doc_open_cloud says what the copy holds, as work_orphans
// does: the page's warning about an interrupted sending depends on it.
TEST(RecoveryOffer, TellsAnInterruptedSending) {
  for (bool interrupted : {false, true}) {
    store::WorkOrphan o;
    o.id = "d0123456789abcdef0123";
    o.file_name = "Offre.ruvarivedo";
    o.rows = 3;
    o.interrupted_sending = interrupted;
    const json offered = json(records::RecoveryOffer{bodies::recovery_copy_record(o)})["recovery"];
    // The fallback is the opposite of the expected value, so a missing member fails in both
    // rounds.
    EXPECT_EQ(offered.value("interruptedSending", !interrupted), interrupted);
    EXPECT_EQ(offered, store::work_orphan_json(o));
  }
}

TEST_F(DocumentTest, SaveAsAddsTheExtensionAndRecordsTheTarget) {
  ok("doc_new");
  insert({"a@x.fr", "b@x.fr"});
  // The name has no extension, so ".ruvarivedo" is added; the reply and the recent files must both
  // show the completed path.
  auto reply = ok("doc_save_as", {{"path", file("liste").string()}});
  fs::path target = file("liste.ruvarivedo");
  EXPECT_EQ(reply["cleared"], false);
  EXPECT_EQ(reply["info"]["path"], target.string());
  EXPECT_EQ(reply["info"]["dirty"], false);
  EXPECT_EQ(count_in_file(target, "SELECT COUNT(*) FROM recipients"), 2);
  auto recents = store::read_recents(ctx.recents_file);
  ASSERT_FALSE(recents.empty());
  EXPECT_EQ(recents.front().path, target.string());

  // A name with any extension is kept as it is.
  ok("doc_save_as", {{"path", file("liste.old").string()}});
  EXPECT_TRUE(fs::exists(file("liste.old")));
  EXPECT_FALSE(fs::exists(file("liste.old.ruvarivedo")));
}

TEST_F(DocumentTest, SaveAsElsewhereOpensTheCopyAndSaveAsOntoItsOwnFileSavesInPlace) {
  ok("doc_new");
  insert({"a@x.fr"});
  ok("doc_save_as", {{"path", file("a.ruvarivedo").string()}});
  // A copy of the path, since saving elsewhere replaces the open document.
  fs::path first_work = open_doc().work_path;

  // The extra "." makes the text differ while naming the same file, so recognising the campaign's
  // own file cannot rest on comparing the texts.
  auto in_place = ok("doc_save_as", {{"path", (file("") / "." / "a.ruvarivedo").string()}});
  EXPECT_EQ(in_place["cleared"], false);
  EXPECT_EQ(open_doc().work_path, first_work);

  // This row is never saved to the first file, so the copy ends with two recipients and the first
  // file with one.
  insert({"b@x.fr"});
  auto copy = ok("doc_save_as", {{"path", file("b.ruvarivedo").string()}});
  EXPECT_EQ(copy["info"]["path"], file("b.ruvarivedo").string());
  EXPECT_EQ(copy["cleared"], false);
  EXPECT_NE(open_doc().work_path, first_work);
  // The document now open has its own working copy, and the previous one must not linger as
  // something to recover.
  EXPECT_FALSE(fs::exists(first_work));
  EXPECT_EQ(count_in_file(file("b.ruvarivedo"), "SELECT COUNT(*) FROM recipients"), 2);
  // The first file keeps what was saved there.
  EXPECT_EQ(count_in_file(file("a.ruvarivedo"), "SELECT COUNT(*) FROM recipients"), 1);
}

// The working files in the working folder that do not belong to the open campaign.
std::vector<std::string> stray_work_files(const fs::path& work_dir, const fs::path& open_work) {
  // Files are matched by stem, so companions that share the open working copy's name but not its
  // extension do not count as stray.
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(work_dir))
    if (e.path().stem() != open_work.stem()) out.push_back(e.path().filename().string());
  return out;
}

// A finished real sending in the campaign's history.
bool add_real_sending(store::CampaignDoc& doc, std::string name, std::string requested_at, std::int64_t requested) {
  // Written straight into the campaign's database, so the history gains a real sending although no
  // message leaves.
  store::NewSending sending;
  sending.kind = "real";
  sending.campaign_name = std::move(name);
  sending.status = "sent";
  sending.requested_at = std::move(requested_at);
  sending.nb_requested = requested;
  return store::insert_sending(doc.conn, sending).has_value();
}

TEST_F(DocumentTest, SaveAsElsewhereLeavesTheSendingHistoryBehind) {
  ok("doc_new");
  insert({"a@x.fr"});
  ok("doc_save_as", {{"path", file("sent.ruvarivedo").string()}});
  ASSERT_TRUE(add_real_sending(open_doc(), "Printemps", "2024-03-01T09:00:00Z", 1));
  // A null path saves to the known file, which puts the sending there too. The real sending is
  // what locks the tracking.
  EXPECT_EQ(ok("doc_save", {{"path", nullptr}})["trackingLocked"], true);

  // Onto its own file: saved in place, history kept.
  EXPECT_EQ(ok("doc_save_as", {{"path", file("sent.ruvarivedo").string()}})["cleared"], false);
  EXPECT_EQ(count_in_file(open_doc().work_path, "SELECT COUNT(*) FROM sendings"), 1);

  // Saving elsewhere drops the history from the copy, hence cleared is true and the tracking is
  // free again. The recipient is kept, and the original file keeps its sending.
  auto copy = ok("doc_save_as", {{"path", file("copy.ruvarivedo").string()}});
  EXPECT_EQ(copy["cleared"], true);
  EXPECT_EQ(copy["info"]["trackingLocked"], false);
  EXPECT_EQ(copy["info"]["path"], file("copy.ruvarivedo").string());
  EXPECT_EQ(copy["info"]["counts"]["total"], 1);
  EXPECT_EQ(count_in_file(file("copy.ruvarivedo"), "SELECT COUNT(*) FROM sendings"), 0);
  EXPECT_EQ(count_in_file(file("sent.ruvarivedo"), "SELECT COUNT(*) FROM sendings"), 1);
  // A copy without history to leave behind clears nothing.
  EXPECT_EQ(ok("doc_save_as", {{"path", file("again.ruvarivedo").string()}})["cleared"], false);
}

TEST_F(DocumentTest, FailedSaveAsClosesTheCopyAndRemovesItsFiles) {
  ok("doc_new");
  insert({"a@x.fr", "b@x.fr"});
  ok("doc_save_as", {{"path", file("kept.ruvarivedo").string()}});
  fs::path open_work = open_doc().work_path;

  // The target's folder does not exist, so the copy cannot be written.
  auto msg = error("doc_save_as", {{"path", (file("no such folder") / "copy.ruvarivedo").string()}});
  EXPECT_EQ(msg, "Le dossier « " + file("no such folder").string() + " » n'existe plus : enregistrez la campagne ailleurs.");
  // The open campaign is untouched and the copy is gone: it never comes back as a recovery copy.
  EXPECT_EQ(open_doc().work_path, open_work);
  EXPECT_EQ(ok("doc_info")["path"], file("kept.ruvarivedo").string());
  EXPECT_EQ(stray_work_files(ctx.work_dir, open_work), std::vector<std::string>{});
  EXPECT_EQ(ok("work_orphans"), json::array());
}

TEST_F(DocumentTest, RefusedOpenLeavesNoWorkingCopyBehind) {
  ok("doc_new");
  insert({"a@x.fr"});
  fs::path open_work = open_doc().work_path;
  put(file("notes.ruvarivedo"), "not a campaign at all");
  // One file exists but is not a campaign, the other does not exist. Both refusals must leave the
  // open campaign in place and nothing new in the work folder.
  for (const fs::path& path : {file("notes.ruvarivedo"), file("absent.ruvarivedo")}) {
    EXPECT_FALSE(run("doc_open", {{"path", path.string()}}).has_value()) << path;
    EXPECT_EQ(open_doc().work_path, open_work);
    EXPECT_EQ(stray_work_files(ctx.work_dir, open_work), std::vector<std::string>{}) << path;
  }
  EXPECT_EQ(error("doc_open", {{"path", file("absent.ruvarivedo").string()}}),
            "Le fichier « " + file("absent.ruvarivedo").string() + " » est introuvable.");
  EXPECT_EQ(ok("doc_info")["counts"]["total"], 1);
  EXPECT_TRUE(store::read_recents(ctx.recents_file).empty());  // nothing opened, nothing recorded
}

// A long list's quick-search copy is read from the opening's private copy of the file while the
// working copy is written, and taken by the first search: the edits made right after the opening
// must show in that search, and the private copy must go once its readers are done.
TEST_F(DocumentTest, ASearchRightAfterOpeningALongListSeesTheEditsMadeSince) {
  const fs::path path = file("longue.ruvarivedo");
  fs::create_directories(path.parent_path());
  ok("doc_new");
  json rows = json::array();
  // Each entry in "values" is a pair of column id and text. As the id is a number, nlohmann builds
  // arrays here and not an object.
  for (int i = 1; i <= 25000; ++i)
    rows.push_back({{"email", "r" + std::to_string(i) + "@exemple.fr"}, {"values", {{1, "Nom numéro " + std::to_string(i)}}}});
  const auto ids = ok("rows_insert", {{"rows", std::move(rows)}, {"source", nullptr}})["ids"].get<std::vector<std::int64_t>>();
  ASSERT_EQ(ids.size(), 25000u);
  ok("doc_save_as", {{"path", path.string()}});
  // Closed first, so that the list is read again from the saved file.
  ok("doc_close");

  ok("doc_open", {{"path", path.string()}});
  // Checked before the edits: they must be made while the copy is still pending, or the test would
  // not cover edits missed by its reading.
  ASSERT_TRUE(open_doc().search_copy && open_doc().search_copy->pending) << "the copy is read from the opening on";
  const std::int64_t renamed = ids[6], removed = ids[7];
  ok("row_update", {{"id", renamed}, {"field", {{"kind", "column"}, {"id", 1}}}, {"value", "Zanzibar"}});
  ok("rows_delete", {{"target", {{"kind", "ids"}, {"ids", {removed}}}}});
  const auto added = ok("rows_insert", {{"rows", {{{"email", "zz@exemple.fr"}, {"values", {{1, "Zanzibar bis"}}}}}},
                                         {"source", nullptr}})["ids"][0].get<std::int64_t>();
  struct Case {
    const char* needle;
    std::set<std::int64_t> found;
  } cases[] = {
      {"zanzibar", {renamed, added}},       // a cell changed, a row added
      {"r7@", {renamed}},                   // the changed row keeps its address
      {"r8@", {}},                          // a row deleted
      {"zz@", {added}},
      {"numéro 25000", {ids.back()}},       // the last row read by the copy
  };
  for (const auto& c : cases) {
    ok("view_set", {{"spec", {{"search", c.needle}}}});
    const auto shown = ok("view_ids", {{"offset", 0}, {"limit", 100}}).get<std::vector<std::int64_t>>();
    // Compared as sets, because the order of the view does not matter here.
    EXPECT_EQ(std::set<std::int64_t>(shown.begin(), shown.end()), c.found) << c.needle;
  }
  EXPECT_TRUE(open_doc().search_copy->built);
  // The private copy goes once its readers let it go (on their own thread).
  auto staged_left = [&] {
    // Any ".stage" file still in the work folder is taken as the private copy.
    for (const auto& entry : fs::directory_iterator(ctx.work_dir))
      if (entry.path().extension() == ".stage") return true;
    return false;
  };
  // The removal happens on another thread, so it is polled for; the limit makes a copy that never
  // goes fail the test instead of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (staged_left() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_FALSE(staged_left());
}

TEST_F(DocumentTest, SaveNeedsAPlaceAndThenWritesTheFile) {
  ok("doc_new");
  // A campaign that was never saved has no file to fall back on, so a null path is refused. Once a
  // path has been given, null means that file.
  EXPECT_EQ(error("doc_save", {{"path", nullptr}}), "Choisissez où enregistrer la campagne.");
  insert({"a@x.fr"});
  auto info = ok("doc_save", {{"path", file("s.ruvarivedo").string()}});
  EXPECT_EQ(info["dirty"], false);
  insert({"b@x.fr"});
  EXPECT_EQ(ok("doc_info")["dirty"], true);
  EXPECT_EQ(ok("doc_save", {{"path", nullptr}})["dirty"], false);
  EXPECT_EQ(count_in_file(file("s.ruvarivedo"), "SELECT COUNT(*) FROM recipients"), 2);
  EXPECT_EQ(store::read_recents(ctx.recents_file).front().path, file("s.ruvarivedo").string());
}

TEST_F(DocumentTest, CloseForgetsTheCampaignAndItsWorkingCopy) {
  ok("doc_new");
  // Taken before closing, since the document that holds the path is gone afterwards.
  fs::path work = open_doc().work_path;
  EXPECT_EQ(ok("doc_close"), json(nullptr));
  EXPECT_FALSE(fs::exists(work));
  EXPECT_EQ(error("doc_info"), "Aucune campagne ouverte.");
}

TEST_F(DocumentTest, CopyOfACrashedCampaignIsOfferedAndRecovered) {
  ok("doc_new");
  insert({"a@x.fr", "b@x.fr", "c@x.fr"});
  // The campaign was never saved, so its three rows exist in the working copy alone.
  std::string id = crash_open_campaign();

  auto orphans = ok("work_orphans");
  ASSERT_EQ(orphans.size(), 1u);
  EXPECT_EQ(orphans[0]["id"], id);
  EXPECT_EQ(orphans[0]["rows"], 3);

  auto info = ok("work_recover", {{"id", id}});
  EXPECT_EQ(info["counts"]["total"], 3);
  // Recovered content has not reached a campaign file yet, so it counts as unsaved.
  EXPECT_EQ(info["dirty"], true);
  // Held by this instance now.
  EXPECT_EQ(ok("work_orphans"), json::array());
}

TEST_F(DocumentTest, RefusedRecoveryLeavesTheCopyToBeOfferedAgain) {
  ok("doc_new");
  insert({"a@x.fr"});
  std::string id = crash_open_campaign();
  ok("doc_new");
  // Makes the document slot refuse the recovery while the copy itself stays intact. The refusal
  // must not claim or delete that copy, which has to be listed again below.
  ctx.doc->unusable = true;
  EXPECT_EQ(error("work_recover", {{"id", id}}), "Le document est inaccessible, relancez l'application.");
  ctx.doc->unusable = false;
  auto orphans = ok("work_orphans");
  ASSERT_EQ(orphans.size(), 1u);
  EXPECT_EQ(orphans[0]["id"], id);
}

TEST_F(DocumentTest, DiscardDeletesACopy) {
  ok("doc_new");
  std::string id = crash_open_campaign();
  EXPECT_EQ(ok("work_discard", {{"id", id}}), json(nullptr));
  EXPECT_EQ(ok("work_orphans"), json::array());
  // A second discard finds no copy with this id and fails, where the first answered null.
  EXPECT_FALSE(run("work_discard", {{"id", id}}).has_value());
}

TEST_F(DocumentTest, RecentsAreListedSummarisedForgottenAndCleared) {
  ok("doc_new");
  insert({"a@x.fr", "b@x.fr"});
  ok("doc_save_as", {{"path", file("r1.ruvarivedo").string()}});
  ok("doc_save_as", {{"path", file("r2.ruvarivedo").string()}});
  auto list = ok("recents_list", {{"account", nullptr}});
  ASSERT_EQ(list.size(), 2u);
  // The latest save comes first in the list.
  EXPECT_EQ(list[0]["fileName"], "r2.ruvarivedo");
  EXPECT_EQ(list[0]["exists"], true);
  EXPECT_EQ(ok("recents_list"), list);

  // The missing file is left out without an error and the order asked for is kept: three paths
  // give two summaries, with r2 at index 1.
  auto summaries = ok("recents_summary", {{"paths", {file("r1.ruvarivedo").string(), file("none.ruvarivedo").string(),
                                                     file("r2.ruvarivedo").string()}}});
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0]["path"], file("r1.ruvarivedo").string());
  EXPECT_EQ(summaries[1]["recipients"], 2);

  EXPECT_EQ(ok("recents_forget", {{"path", file("r2.ruvarivedo").string()}}), json(nullptr));
  EXPECT_EQ(ok("recents_list").size(), 1u);
  EXPECT_EQ(ok("recents_clear"), json(nullptr));
  EXPECT_EQ(ok("recents_list"), json::array());
}

TEST_F(DocumentTest, SettingIsStoredWhateverItsForm) {
  ok("doc_new");
  // The value is an object, stored without a form being imposed on it. Leaving the value out is
  // refused.
  auto info = ok("setting_set", {{"key", "batches"}, {"value", {{"enabled", true}}}});
  EXPECT_EQ(info["dirty"], true);
  EXPECT_EQ(count_in_file(open_doc().work_path, "SELECT COUNT(*) FROM settings WHERE key = 'batches'"), 1);
  EXPECT_NE(error("setting_set", {{"key", "batches"}}).find("missing field `value`"), std::string::npos);
}

TEST(AnonymizationDue, DecidesOnTheOptionTheDelayAndTheWholeList) {
  const std::int64_t now = 1'800'000'000;  // 2027-01-15T08:00:00Z
  // A month counts as 30 days, so a delay of 12 months is 360 days, or 31,104,000 seconds, and not
  // a calendar year.
  const std::int64_t month = 30 * 86400;
  auto at = [](std::int64_t t) {
    std::time_t tt = t;
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&tt));
    return std::string(buf);
  };
  struct Case {
    bool enabled;
    std::uint32_t months;
    std::optional<std::string> last;
    std::int64_t rows;
    bool due;
  };
  // The delay must be exceeded: one second past 12 months is due, exactly 12 months is not.
  // Nothing is due with the option off, without a sending or without rows. Offsets and fractions
  // of various lengths are read, but a dot without digits or plain words make the date unreadable,
  // which means not due. The fractions are inserted at index 19, just after the seconds.
  const Case cases[] = {
      {true, 12, at(now - 12 * month - 1), 5, true},
      {true, 12, at(now - 12 * month), 5, false},  // exactly the delay: not yet
      {false, 12, at(now - 24 * month), 5, false},
      {true, 12, std::nullopt, 5, false},
      {true, 12, at(now - 24 * month), 0, false},
      {true, 1, "2026-01-01T10:00:00+02:00", 1, true},
      {true, 1, "2026-01-01T10:00:00.250Z", 1, true},
      {true, 1, "2026-01-01T10:00:00.123456Z", 1, true},
      {true, 1, "2026-01-01T10:00:00.123456789+01:00", 1, true},
      {true, 1, "2026-01-01T10:00:00.1234567890123Z", 1, true},
      {true, 1, "2026-01-01T10:00:00.Z", 1, false},
      // At the delay's edge the fraction does not tip the balance: whole seconds decide.
      {true, 12, at(now - 12 * month).insert(19, ".999999"), 5, false},
      {true, 12, at(now - 12 * month - 1).insert(19, ".000001"), 5, true},
      {true, 1, "2026-01-01T10:00:00", 1, true},  // read as UTC
      {true, 1, "janvier 2026", 1, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(bodies::anonymization_due(c.enabled, c.months, c.last, c.rows, now), c.due)
        << c.enabled << " " << c.months << " " << c.last.value_or("none") << " " << c.rows;
}

TEST_F(DocumentTest, AnonymisationEmptiesTheSavedFileAtOnce) {
  ok("doc_new");
  insert({"a@x.fr", "b@x.fr"});
  ok("doc_save_as", {{"path", file("anon.ruvarivedo").string()}});
  auto check = ok("anonymize_check");
  EXPECT_EQ(check["due"], false);  // never sent
  EXPECT_EQ(check["rows"], 2);
  EXPECT_EQ(check["lastSendingAt"], json(nullptr));
  EXPECT_EQ(check["months"], 12);

  // No doc_save follows: the command itself must write the emptied list to the campaign file.
  auto reply = ok("anonymize_run");
  EXPECT_EQ(reply["removed"], 2);
  EXPECT_EQ(reply["info"]["counts"]["total"], 0);
  EXPECT_EQ(reply["info"]["undo"], json(nullptr));
  EXPECT_EQ(count_in_file(file("anon.ruvarivedo"), "SELECT COUNT(*) FROM recipients"), 0);
  // Saved at once: the campaign is clean, and stays so once the dropped history is gone.
  EXPECT_EQ(reply["info"]["dirty"], false);
  EXPECT_EQ(ok("doc_info")["dirty"], false);
  // The removal cannot be undone. A null label means that nothing was reverted, and the file is
  // counted again to show that no recipient came back.
  EXPECT_EQ(ok("undo")["label"], json(nullptr));
  EXPECT_EQ(count_in_file(file("anon.ruvarivedo"), "SELECT COUNT(*) FROM recipients"), 0);
}

TEST_F(DocumentTest, AnonymisationIsDueOnTheWholeListWhateverTheViewShows) {
  ok("doc_new");
  insert({"a@x.fr", "b@x.fr"});
  // The sending is dated 2020, so it is far beyond any delay used here; with the option still off,
  // it is not due all the same.
  ASSERT_TRUE(add_real_sending(open_doc(), "Ancienne", "2020-01-01T10:00:00Z", 2));
  EXPECT_EQ(ok("anonymize_check")["due"], false);  // the option is off by default

  ok("options_set", {{"options", {{"anonymize", {{"enabled", true}, {"months", 1}, {"ask", false}}}}}});
  // The search matches nothing, so the view is empty while the list still has two rows. The check
  // must count those two; with the view's zero it would answer that nothing is due.
  EXPECT_EQ(ok("view_set", {{"spec", {{"search", "introuvable"}}}})["viewLen"], 0);
  auto check = ok("anonymize_check");
  EXPECT_EQ(check["due"], true);
  EXPECT_EQ(check["ask"], false);
  EXPECT_EQ(check["months"], 1);
  EXPECT_EQ(check["rows"], 2);
  EXPECT_EQ(check["lastSendingAt"], "2020-01-01T10:00:00Z");
  ok("options_set", {{"options", json::object()}});  // the options are process-wide
}

}  // namespace
}  // namespace ruvarivedo::testing
