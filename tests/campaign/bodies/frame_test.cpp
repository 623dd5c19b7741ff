#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include <sqlite3.h>

#include "campaign/bodies/body_frame.hpp"
#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/store/file/lock_file.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "support/waiting.hpp"

namespace ruvarivedo::testing {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

const std::string no_campaign = "Aucune campagne ouverte.";
const std::string unusable = "Le document est inaccessible, relancez l'application.";

// Sub-commands that work on the open campaign, with arguments they accept.
const std::vector<std::pair<std::string, json>> document_calls = {
    {"doc_info", json::object()},
    {"doc_save", {{"path", nullptr}}},
    {"doc_save_as", {{"path", "/tmp/never-written"}}},
    {"setting_set", {{"key", "batches"}, {"value", 1}}},
    {"anonymize_check", json::object()},
    {"anonymize_run", json::object()},
    {"undo", json::object()},
    {"redo", json::object()},
    {"view_set", {{"spec", json::object()}}},
    {"view_rows", {{"offset", 0}, {"limit", 10}}},
    {"view_ids", {{"offset", 0}, {"limit", 10}}},
    {"view_index", {{"id", 1}}},
    {"row_add", json::object()},
    {"row_update", {{"id", 1}, {"field", {{"kind", "email"}}}, {"value", "a@b.fr"}}},
    {"rows_insert", {{"rows", json::array()}, {"source", nullptr}}},
    {"rows_delete", {{"target", {{"kind", "all"}}}}},
    {"rows_duplicate", {{"target", {{"kind", "all"}}}}},
    {"rows_highlight", {{"target", {{"kind", "all"}}}, {"code", 1}}},
    {"rows_purge", {{"stateName", "invalid"}}},
    {"rows_set_value", {{"target", {{"kind", "all"}}}, {"column", 1}, {"value", "x"}}},
    {"rows_set_consent", {{"target", {{"kind", "all"}}}, {"value", true}, {"by", "me@x.fr"}}},
    {"rows_set_sent", {{"target", {{"kind", "all"}}}, {"sent", true}}},
    {"rows_replace",
     {{"target", {{"kind", "all"}}},
      {"spec", {{"field", nullptr}, {"find", "a"}, {"replace", "b"}, {"matchCase", false}, {"wholeCell", false}}},
      {"apply", true}}},
    {"rows_replace",
     {{"target", {{"kind", "all"}}},
      {"spec", {{"field", nullptr}, {"find", "a"}, {"replace", "b"}, {"matchCase", false}, {"wholeCell", false}}},
      {"apply", false}}},
    {"rows_emails", {{"target", {{"kind", "all"}}}, {"domains", false}}},
    {"column_values", {{"column", 1}}},
    {"column_add", {{"label", "Ville"}}},
    {"column_rename", {{"id", 1}, {"label", "Nom2"}}},
    {"column_delete", {{"id", 1}}},
    {"columns_reorder", {{"order", {2, 1}}}},
    {"column_width", {{"id", 1}, {"width", 100}}},
    {"highlight_label_set", {{"code", 1}, {"label", "VIP"}}},
};

using FrameTest = BodiesFixture;

TEST_F(FrameTest, EveryDocumentBodyRefusesWithoutCampaign) {
  for (const auto& [cmd, args] : document_calls) EXPECT_EQ(error(cmd, args), no_campaign) << cmd;
  // Closing nothing is no failure.
  EXPECT_EQ(ok("doc_close"), json(nullptr));
}

TEST_F(FrameTest, FaultInsideTheLockMakesTheDocumentUnusableForGood) {
  ok("doc_new");
  insert({"a@x.fr"});
  EXPECT_THROW((void)bodies::with_open_doc(ctx.doc,
                                           [](store::CampaignDoc&) -> Result<json> { throw std::runtime_error("boom"); }),
               std::runtime_error);
  for (const auto& [cmd, args] : document_calls) EXPECT_EQ(error(cmd, args), unusable) << cmd;
  // Replacements refuse too, and the mark survives them.
  EXPECT_EQ(error("doc_new"), unusable);
  EXPECT_EQ(error("doc_open", {{"path", file("x.ruvarivedo").string()}}), unusable);
  EXPECT_EQ(error("doc_close"), "Document inaccessible.");
  EXPECT_EQ(error("doc_info"), unusable);
  // What needs no campaign still answers.
  EXPECT_EQ(ok("send_progress"), json(nullptr));
  EXPECT_TRUE(run("recents_list").has_value());
  EXPECT_TRUE(run("work_orphans").has_value());
}

// A read made only for the step bar gives the document to a call that comes to wait for it, then
// runs again once that call is through; what its interrupted run answered is never the answer.
// Also with a second such read waiting behind the first: the call still gets the document.
TEST_F(FrameTest, TheStepBarsReadGivesWayToACallWaitingForTheDocument) {
  ok("doc_new");
  insert({"a@x.fr"});
  for (const int readers : {1, 2}) {
    SCOPED_TRACE(readers);
    std::atomic<int> runs{0}, started{0};
    std::promise<void> reading;
    const auto read = [&]() -> Result<void> {
      return store::giving_way(ctx.doc, [&](store::CampaignDoc& doc) -> Result<void> {
        if (runs++ > 0) return {};
        reading.set_value();
        // A statement without end: only an interruption stops it.
        auto endless = doc.conn.query_int64("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c");
        return std::unexpected(CmdError{"interrupted run answered"});
      });
    };
    std::vector<std::future<Result<void>>> steps;
    steps.push_back(std::async(std::launch::async, read));
    ASSERT_EQ(reading.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    if (readers == 2) {
      steps.push_back(std::async(std::launch::async, [&] {
        ++started;
        return read();
      }));
      ASSERT_TRUE(testing::wait_until([&] { return started == 1; }));
    }
    auto waiting = std::async(std::launch::async, [&] { return run("view_rows", {{"offset", 0}, {"limit", 10}}); });
    const bool answered = waiting.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!answered) sqlite3_interrupt(open_doc().conn.handle());  // so that the test ends
    ASSERT_TRUE(answered) << "the waiting call was kept waiting";
    auto rows = waiting.get();
    ASSERT_TRUE(rows) << rows.error().message;
    EXPECT_EQ(rows->size(), 1u);
    for (auto& s : steps) {
      auto answer = s.get();
      EXPECT_TRUE(answer) << answer.error().message;
    }
    EXPECT_EQ(runs, readers + 1);  // the interrupted run again, and the second read once
  }
}

// Two step-bar readings at once (the page asks again 400 ms after each change): neither counts the
// other as a call to give way to, so both answer, one after the other; a call that does not give
// way still takes the document from them while they read.
TEST_F(FrameTest, TwoStepBarReadingsAtOnceBothAnswerAndStillGiveWayToAnEdit) {
  ok("doc_new");
  std::vector<std::string> emails;
  for (int i = 0; i < 60000; ++i) emails.push_back("r" + std::to_string(i) + "@x.fr");
  const auto ids = insert(emails);
  ASSERT_EQ(ids.size(), emails.size());
  struct Case {
    const char* name;
    std::chrono::milliseconds apart;
    bool edit_beside;  // a row_update sent right after the second reading
  } cases[] = {{"at once", std::chrono::milliseconds(0), false},
               {"0.4 s apart", std::chrono::milliseconds(400), false},
               {"beside an edit", std::chrono::milliseconds(0), true}};
  int edits = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A change first: the counts kept from the reading before are read again.
    ok("row_update", {{"id", ids[0]}, {"field", {{"kind", "email"}}}, {"value", "e" + std::to_string(edits++) + "@x.fr"}});
    const auto call = [this](std::string cmd, nlohmann::json args) {
      auto own = ctx;  // each call has its own context, as doc_call gives it
      return std::async(std::launch::async, [own, cmd, args]() mutable { return commands::run_doc_command(own, cmd, args); });
    };
    std::vector<std::future<Result<nlohmann::json>>> calls;
    calls.push_back(call("steps", nlohmann::json::object()));
    if (c.apart.count()) std::this_thread::sleep_for(c.apart);  // the page's own spacing, not a wait for a state
    calls.push_back(call("steps", nlohmann::json::object()));
    if (c.edit_beside)
      calls.push_back(call("row_update", {{"id", ids[1]}, {"field", {{"kind", "email"}}}, {"value", "pas une adresse"}}));
    bool all = true;
    for (auto& f : calls) all = all && f.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!all) (void)run("doc_close");  // what ends readings that give way to each other for ever
    ASSERT_TRUE(all) << "a call was never answered";
    for (auto& f : calls) {
      auto r = f.get();
      ASSERT_TRUE(r) << r.error().message;
    }
    // Both readings saw the edit made before them; the one beside them counts once it is in.
    EXPECT_EQ(ok("steps").value("total", -1), 60000);
    EXPECT_EQ(ok("steps").value("selected", -1), c.edit_beside ? 59999 : 60000);
  }
}

// The step bar's counts over the whole list are kept between its reads, and read again once the
// list or the filters changed.
TEST_F(FrameTest, TheStepBarsCountsFollowEveryChange) {
  ok("doc_new");
  const auto ids = insert({"a@x.fr", "b@x.fr", "c@x.fr", "d@gmial.com"});
  const auto selected = [&] {
    auto s = ok("steps");
    return s.value("selected", -1);
  };
  EXPECT_EQ(selected(), 4);
  EXPECT_EQ(selected(), 4);
  ok("row_update", {{"id", ids[0]}, {"field", {{"kind", "email"}}}, {"value", "pas une adresse"}});
  EXPECT_EQ(selected(), 3);
  ok("rows_highlight", {{"target", {{"kind", "ids"}, {"ids", {ids[1]}}}}, {"code", 2}});
  ok("setting_set", {{"key", "filters"}, {"value", {{"colors", {2}}}}});
  EXPECT_EQ(selected(), 1);
  ok("undo");
  EXPECT_EQ(selected(), 0);
  // A sort clicked writes the grid setting, which the counts do not read.
  ok("view_set", {{"spec", {{"sortBy", "email"}, {"sortAsc", true}}}});
  EXPECT_EQ(selected(), 0);
}

TEST_F(FrameTest, ACampaignBeingSentIsNeitherClosedNorReplacedButStillEdited) {
  const std::string sending = "Un envoi est en cours : attendez qu'il se termine avant de fermer ou de changer de campagne.";
  ok("doc_new");
  auto saved = file("s.ruvarivedo");
  ok("doc_save_as", {{"path", saved.string()}});
  open_doc().sending = true;
  fs::path work = open_doc().work_path;
  for (const auto& [cmd, args] : std::vector<std::pair<std::string, json>>{
           {"doc_close", json::object()},
           {"doc_new", json::object()},
           {"doc_open", {{"path", saved.string()}}},
           {"doc_save_as", {{"path", file("copie.ruvarivedo").string()}}}})
    EXPECT_EQ(error(cmd, args), sending) << cmd;
  EXPECT_EQ(open_doc().work_path, work);
  insert({"a@x.fr"});
  EXPECT_EQ(ok("doc_info")["counts"]["total"], 1);
  open_doc().sending = false;
  EXPECT_EQ(ok("doc_close"), json(nullptr));
}

TEST_F(FrameTest, FailureThatIsAnAnswerLeavesTheDocumentUsable) {
  ok("doc_new");
  EXPECT_EQ(error("column_values", {{"column", 99}}), "Colonne introuvable.");
  EXPECT_EQ(ok("doc_info")["fileName"], "Sans titre.ruvarivedo");
}

TEST_F(FrameTest, OneShotWarningComesInExactlyOneReply) {
  ok("doc_new");
  open_doc().warning = "attention";
  EXPECT_EQ(ok("doc_info")["warning"], "attention");
  EXPECT_EQ(ok("doc_info")["warning"], json(nullptr));
}

TEST_F(FrameTest, ReopeningTheSameFileKeepsItsLockFileAndAnotherFileReleasesIt) {
  ok("doc_new");
  auto a = file("a.ruvarivedo"), b = file("b.ruvarivedo");
  ok("doc_save_as", {{"path", a.string()}});
  auto lock_a = *store::lock_path_for(a);
  ASSERT_TRUE(fs::exists(lock_a));

  // The same file written differently.
  ok("doc_open", {{"path", (a.parent_path() / "." / a.filename()).string()}});
  EXPECT_TRUE(fs::exists(lock_a));

  ok("doc_new");
  ok("doc_save_as", {{"path", b.string()}});
  EXPECT_FALSE(fs::exists(lock_a));
  EXPECT_TRUE(fs::exists(*store::lock_path_for(b)));
}

TEST_F(FrameTest, ReplacementClosesThePreviousCampaignAndDeletesItsWorkingCopy) {
  ok("doc_new");
  fs::path first = open_doc().work_path;
  ASSERT_TRUE(fs::exists(first));
  ok("doc_new");
  EXPECT_FALSE(fs::exists(first));
  EXPECT_NE(open_doc().work_path, first);
}

TEST_F(FrameTest, RefusedOpenKeepsTheOpenCampaign) {
  ok("doc_new");
  insert({"a@x.fr"});
  auto msg = error("doc_open", {{"path", file("absent.ruvarivedo").string()}});
  EXPECT_NE(msg.find("absent.ruvarivedo"), std::string::npos) << msg;
  EXPECT_EQ(ok("doc_info")["counts"]["total"], 1);
}

TEST_F(FrameTest, CandidateRefusedByAnUnusableSlotIsClosedWithItsFiles) {
  ok("doc_new");
  EXPECT_THROW((void)bodies::with_open_doc(ctx.doc,
                                           [](store::CampaignDoc&) -> Result<json> { throw std::runtime_error("x"); }),
               std::runtime_error);
  for (auto discard : {bodies::Discard::RemoveFiles, bodies::Discard::KeepFiles}) {
    auto candidate = store::create_campaign_document(ctx.work_dir);
    ASSERT_TRUE(candidate.has_value());
    fs::path work = candidate->work_path;
    auto r = bodies::install_document(ctx.doc, std::move(*candidate), discard);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, unusable);
    EXPECT_EQ(fs::exists(work), discard == bodies::Discard::KeepFiles);
  }
}

TEST_F(FrameTest, CandidateMadeWhileTheSlotBecameUnusableIsClosedWithItsFiles) {
  ok("doc_new");
  fs::path open_work = open_doc().work_path;
  fs::path made;
  auto r = bodies::replace_document(ctx.doc, [&]() -> Result<store::CampaignDoc> {
    // Another command faults while this candidate is being made outside the lock.
    EXPECT_THROW((void)bodies::with_open_doc(ctx.doc, [](store::CampaignDoc&) -> Result<json> {
      throw std::runtime_error("x");
    }),
                 std::runtime_error);
    auto candidate = store::create_campaign_document(ctx.work_dir);
    if (candidate) made = candidate->work_path;
    return candidate;
  });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, unusable);
  ASSERT_FALSE(made.empty());
  EXPECT_FALSE(fs::exists(made));
  // The slot still holds the campaign that was open; nobody may use it any more.
  EXPECT_EQ(open_doc().work_path, open_work);
  EXPECT_EQ(error("doc_info"), unusable);
}

TEST(FollowCloud, FolderRenameMovesTheFolderAndItsSubfoldersOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"/A", "/New"}, {"/A/B", "/New/B"}, {"/AB", "/AB"}, {"/B/A", "/B/A"}};
  for (const auto& [before, after] : cases) {
    store::CloudRef place{"acc", before, "c.ruvarivedo", {}, 0};
    bodies::follow_cloud_folder_rename(place, "acc", "/A", "/New");
    EXPECT_EQ(place.folder, after) << before;
  }
  store::CloudRef other{"other", "/A", "c.ruvarivedo", {}, 0};
  bodies::follow_cloud_folder_rename(other, "acc", "/A", "/New");
  EXPECT_EQ(other.folder, "/A");
}

TEST(FollowCloud, RenameAndMoveFollowOnlyTheSameFile) {
  store::CloudRef place{"acc", "/A", "c.ruvarivedo", {}, 0};
  bodies::follow_cloud_rename(place, "acc", "/A", "autre.ruvarivedo", "x.ruvarivedo");
  bodies::follow_cloud_move(place, "acc", "/B", "c.ruvarivedo", "/C");
  EXPECT_EQ(place, (store::CloudRef{"acc", "/A", "c.ruvarivedo", {}, 0}));
  bodies::follow_cloud_rename(place, "acc", "/A", "c.ruvarivedo", "d.ruvarivedo");
  bodies::follow_cloud_move(place, "acc", "/A", "d.ruvarivedo", "/C");
  EXPECT_EQ(place, (store::CloudRef{"acc", "/C", "d.ruvarivedo", {}, 0}));
}

TEST_F(FrameTest, CloudPlaceOfTheOpenCampaignFollowsWithoutMakingItDirty) {
  auto rename = [](store::CloudRef& p) { bodies::follow_cloud_folder_rename(p, "acc", "/A", "/New"); };
  bodies::with_open_cloud_ref(ctx.doc, rename);  // nothing open: nothing happens
  ok("doc_new");
  bodies::with_open_cloud_ref(ctx.doc, rename);  // a local campaign: nothing happens
  EXPECT_FALSE(open_doc().cloud.has_value());
  open_doc().cloud = store::CloudRef{"acc", "/A/B", "c.ruvarivedo", {}, 0};
  bodies::with_open_cloud_ref(ctx.doc, rename);
  EXPECT_EQ(open_doc().cloud->folder, "/New/B");
  EXPECT_EQ(ok("doc_info")["dirty"], false);
}

TEST(NonBlankText, KeepsTextWithContentAsItIs) {
  EXPECT_EQ(bodies::non_blank_text(std::nullopt), std::nullopt);
  EXPECT_EQ(bodies::non_blank_text(std::string(" \t\u00a0\n")), std::nullopt);
  EXPECT_EQ(bodies::non_blank_text(std::string("")), std::nullopt);
  EXPECT_EQ(bodies::non_blank_text(std::string(" 2025-01-01 ")), " 2025-01-01 ");
}

}  // namespace
}  // namespace ruvarivedo::testing
