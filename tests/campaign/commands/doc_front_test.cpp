/*
 * Tests the layer between a sub-command's name and its body: `run_doc_command`, and
 * `run_doc_command_with`, which takes the body as an argument. It answers polls, refuses unknown
 * names, guards the document and wraps edits in undo steps. The `Front` fixture gives each test a
 * temporary home and a document slot with no campaign open. The threaded tests copy the context,
 * and the copies share that slot. Progress and the cancel flag live outside the fixture, so a test
 * that sets them must clear them again.
 */
#include "campaign/commands/doc_front.hpp"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "campaign/cloud/transfer_progress.hpp"
#include "campaign/commands/dispatcher.hpp"
#include "campaign/commands/doc_call.hpp"
#include "campaign/store/file/doc.hpp"
#include "options/net_fixtures.hpp"
#include "support/temp_home.hpp"
#include "support/waiting.hpp"

namespace ruvarivedo::commands {
namespace {

using json = nlohmann::json;

struct Front : ::testing::Test {
  // Declared before `ctx`, so it is destroyed after it and the folder outlasts the document.
  ruvarivedo::testing::TempHome home;
  DocCallContext ctx;
  void SetUp() override {
    ctx.work_dir = home.root / "work";
    ctx.recents_file = home.root / "recents.json";
    ctx.doc = std::make_shared<DocSlot>();
  }
  // Turns an error result into an exception that names the sub-command, so set-up steps cannot
  // fail unnoticed. Tests that expect an error call run_doc_command directly.
  json call(std::string_view name, json args = json::object()) {
    auto r = run_doc_command(ctx, name, std::move(args));
    if (!r) throw std::runtime_error(std::string(name) + ": " + r.error().message);
    return *r;
  }
  json info() { return call("doc_info"); }
  void add_rows(int n) {
    json rows = json::array();
    for (int i = 0; i < n; ++i) rows.push_back({{"email", "r" + std::to_string(i) + "@x.fr"}});
    call("rows_insert", {{"rows", rows}});
  }
};

TEST_F(Front, PollsAnswerWithoutTheDocument) {
  // With no send under way there is nothing to cancel: the answer is false and the flag stays
  // down, so a later send does not start cancelled.
  EXPECT_EQ(call("send_cancel"), json(false));
  EXPECT_FALSE(send_cancel_flag().load());
  EXPECT_EQ(call("send_progress", json("ignored")), json(nullptr));
  EXPECT_EQ(call("lists_progress"), json(nullptr));
  EXPECT_EQ(call("transfer_progress"), json(nullptr));

  {
    std::lock_guard lock(send_progress_slot().mutex);
    send_progress_slot().progress = records::SendProgress{false, false, "send", 3, 10, 2, 1, 1};
  }
  cloud::begin_transfer_progress("upload");
  // Another call holds the document for the whole of a long body.
  std::unique_lock held(ctx.doc->mutex);
  // Runs on another thread because this one holds the mutex. If one of the three polls took the
  // document, get() would not return.
  auto polled = std::async(std::launch::async, [&] {
    return std::make_tuple(call("send_progress"), call("send_cancel"), call("transfer_progress"));
  }).get();
  held.unlock();
  EXPECT_EQ(std::get<0>(polled)["done"], 3);
  EXPECT_EQ(std::get<1>(polled), json(true));
  // exchange both checks that the flag was raised and lowers it for the tests that follow.
  EXPECT_TRUE(send_cancel_flag().exchange(false));
  EXPECT_EQ(std::get<2>(polled)["phase"], "upload");
  cloud::clear_transfer_progress();
  std::lock_guard lock(send_progress_slot().mutex);
  send_progress_slot().progress.reset();
}

TEST_F(Front, LabelledCommandsNeedAnOpenCampaign) {
  auto r = run_doc_command(ctx, "row_add", json::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Aucune campagne ouverte.");
  // Still no campaign is open, yet the message changes: an unusable document is reported ahead of
  // a missing one.
  ctx.doc->unusable = true;
  r = run_doc_command(ctx, "rows_delete", json::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Le document est inaccessible, relancez l'application.");
}

// Names the front labels but whose body has not landed: unknown before any other check.
TEST_F(Front, NamesWithoutABlockAreUnknownBeforeAnyCheck) {
  std::vector<std::string> blockless;
  // Names that have a block in the catalogue drop out of the list, so the test keeps holding as
  // blocks are added. "imaginary_edit" keeps it from becoming empty.
  for (auto name : {"row_add", "rows_delete", "rows_set_consent", "rows_replace", "import_commit", "source_sync",
                    "domains_fix", "domains_rename", "domains_delete", "stats360_highlight", "imaginary_edit"})
    if (!catalogue().find(name)) blockless.emplace_back(name);
  ASSERT_FALSE(blockless.empty());  // "imaginary_edit" at least
  // Some of these names get an undo label only when `apply` is true, so this is the value that
  // could open a step by mistake.
  json apply = {{"apply", true}};
  for (const auto& name : blockless) {
    auto r = run_doc_command(ctx, name, apply);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().message, "Opération inconnue : " + name) << "no campaign is open";
  }
  call("doc_new");
  add_rows(1);
  // Leaves one step to redo. The last check relies on it, since opening a new step would discard
  // it.
  call("undo");
  for (const auto& name : blockless) {
    auto r = run_doc_command(ctx, name, apply);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().message, "Opération inconnue : " + name);
  }
  // No step was opened: the undone insertion can still be redone.
  EXPECT_EQ(info()["redo"], "l'ajout de destinataires");
}

// Some sub-commands always have a label, while `rows_replace` and `source_sync` have one only when
// `apply` is the JSON boolean true. The text "true", an array or an absent key counts as a
// preview. Names are matched with their case.
TEST_F(Front, UndoLabelsByCommandAndApply) {
  struct Case {
    std::string name;
    json args;
    std::optional<std::string> label;
  };
  for (const auto& c : std::vector<Case>{
           {"rows_delete", json::object(), "la suppression"},
           {"stats360_highlight", nullptr, "le surlignage"},
           {"rows_replace", json::object(), std::nullopt},
           {"rows_replace", {{"apply", false}}, std::nullopt},
           {"rows_replace", {{"apply", true}}, "le remplacement"},
           {"source_sync", {{"apply", "true"}}, std::nullopt},
           {"source_sync", json::array({true}), std::nullopt},
           {"source_sync", {{"apply", true}}, "la mise à jour depuis la source"},
           {"import_stage_csv", json::object(), std::nullopt},
           {"Rows_delete", json::object(), std::nullopt}}) {
    auto label = undo_label_for(c.name, c.args);
    EXPECT_EQ(label ? std::optional<std::string>(*label) : std::nullopt, c.label) << c.name << " " << c.args;
  }
}

TEST_F(Front, StepsAroundEditsAndTheCleanPoint) {
  call("doc_new");
  add_rows(3);
  EXPECT_EQ(info()["undo"], "l'ajout de destinataires");
  // Saving sets the clean point that the `dirty` checks below refer to.
  call("doc_save_as", {{"path", (home.root / "c.ruvarivedo").string()}});
  EXPECT_EQ(info()["dirty"], false);

  // A preview of a replacement leaves no step; an applied one adds "le remplacement".
  json replace = {{"target", {{"kind", "all"}}}, {"spec", {{"find", "r1"}, {"replace", "z"}}}, {"apply", false}};
  // Of r0, r1 and r2 only one address contains "r1", hence one cell in the report.
  auto preview = call("rows_replace", replace);
  EXPECT_EQ(preview["report"]["cells"], 1);
  EXPECT_EQ(info()["undo"], "l'ajout de destinataires");
  replace["apply"] = true;
  replace["spec"]["find"] = "nowhere";
  call("rows_replace", replace);
  EXPECT_EQ(info()["undo"], "l'ajout de destinataires") << "a step that changed nothing disappears";
  replace["spec"]["find"] = "r1";
  call("rows_replace", replace);
  EXPECT_EQ(info()["undo"], "le remplacement");
  call("undo");
  EXPECT_EQ(info()["dirty"], false) << "undo back to the saved state is clean";

  call("rows_delete", {{"target", {{"kind", "ids"}, {"ids", {1}}}}});
  EXPECT_EQ(info()["undo"], "la suppression");
  EXPECT_EQ(info()["dirty"], true);
  call("undo");
  EXPECT_EQ(info()["dirty"], false);

  // A change outside any step: the saved state cannot be reached by undo any more.
  call("setting_set", {{"key", "batches"}, {"value", {{"enabled", true}}}});
  EXPECT_EQ(info()["dirty"], true);
  call("redo");
  // Moving along the steps and back does not clear `dirty`, because undo does not take the setting
  // back.
  call("undo");
  EXPECT_EQ(info()["dirty"], true);
}

}  // namespace
}  // namespace ruvarivedo::commands

namespace ruvarivedo::commands {
namespace {

TEST_F(Front, ASlowNetworkTestDoesNotHoldUpTheCampaign) {
  ruvarivedo::testing::HangingPort silent;
  std::string url = silent.url();
  auto slow = std::async(std::launch::async, [&] {
    // A copy of its own for the thread; the shared pointer inside still leads to the same document
    // slot.
    DocCallContext other = ctx;
    return run_doc_command(other, "network_diagnose",
                           {{"proxy", {{"mode", "direct"}}}, {"targets", {{{"name", "silent"}, {"url", url}}}}});
  });
  // Gives the other thread time to get into its network wait before the document is used.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  call("doc_new");
  add_rows(3);
  // A zero wait only asks for the state. The timeout shows that both calls above finished while
  // the network test was running, so it was not holding the document.
  EXPECT_EQ(slow.wait_for(std::chrono::seconds(0)), std::future_status::timeout);  // still waiting meanwhile
  // An unanswered target is part of the diagnosis, so the call itself succeeds.
  EXPECT_TRUE(slow.get());
}

}  // namespace
}  // namespace ruvarivedo::commands

namespace ruvarivedo::commands {
namespace {

TEST_F(Front, PollsAnswerWhileADocumentCommandWaitsBehindTheHolder) {
  call("doc_new");
  {
    std::lock_guard lock(send_progress_slot().mutex);
    send_progress_slot().progress = records::SendProgress{false, false, "send", 7, 10, 2, 1, 1};
  }
  std::unique_lock held(ctx.doc->mutex);  // a long body holds the document
  auto queued = std::async(std::launch::async, [&] {
    DocCallContext other = ctx;
    return run_doc_command(other, "doc_info", json::object());  // waits for the document, in its turn
  });
  // Lets the queued call reach the mutex, so the poll has both a holder and a waiter ahead of it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto poll = std::async(std::launch::async, [&] {
    DocCallContext other = ctx;
    return run_doc_command(other, "send_progress", json::object());
  });
  // The limit turns a blocked poll into a failed check and not an endless wait.
  const bool answered = poll.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  EXPECT_EQ(queued.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  // Must come before the ASSERT. A failed ASSERT leaves the test at once, and the futures,
  // destroyed before `held`, would wait for calls that need this mutex.
  held.unlock();
  ASSERT_TRUE(answered) << "send_progress waited for the document";
  auto progress = poll.get();
  ASSERT_TRUE(progress);
  EXPECT_EQ((*progress)["done"], 7);
  EXPECT_TRUE(queued.get());
  std::lock_guard lock(send_progress_slot().mutex);
  send_progress_slot().progress.reset();
}

TEST_F(Front, ConcurrentEditsEachKeepTheirOwnStep) {
  call("doc_new");
  // 4 threads with 10 calls each make 40 rows and must make 40 steps.
  constexpr int threads = 4, each = 10;
  std::vector<std::future<void>> running;
  for (int t = 0; t < threads; ++t)
    running.push_back(std::async(std::launch::async, [&, t] {
      DocCallContext other = ctx;
      for (int i = 0; i < each; ++i) {
        json rows = json::array({{{"email", "t" + std::to_string(t) + "-" + std::to_string(i) + "@x.fr"}}});
        // Even turns use `row_add` and odd ones `rows_insert`, and each adds exactly one row.
        // ASSERT returns from the enclosing function, which has to be void, so the futures carry
        // no value.
        ASSERT_TRUE(run_doc_command(other, i % 2 ? "rows_insert" : "row_add", i % 2 ? json{{"rows", rows}} : json::object()));
      }
    }));
  for (auto& r : running) r.get();
  EXPECT_EQ(info()["counts"]["total"], threads * each);
  ASSERT_EQ(ctx.doc->doc->undo_stack.size(), std::size_t(threads * each));
  // Starts at 39, the number left after the first undo, and ends at 0. A step that held the rows
  // of two calls would make the count skip a number.
  for (int left = threads * each - 1; left >= 0; --left) {
    call("undo");
    ASSERT_EQ(info()["counts"]["total"], left) << "one undo takes back one call's row";
  }
}

TEST_F(Front, AStageIsRecordedOnTheDocumentItRanOn) {
  call("doc_new");
  const json args = {{"connection", {{"host", "db"}}}, {"table", "t"}};
  // Stands in for the real import and succeeds without a database. The front sees only the name,
  // the arguments and the result.
  auto staged = [](DocCallContext&, std::string_view, json) { return Result<json>(json{{"rows", 3}}); };
  ASSERT_TRUE(run_doc_command_with(ctx, "import_stage_mysql", args, staged));
  ASSERT_TRUE(ctx.doc->doc->staged_origin);
  EXPECT_EQ(ctx.doc->doc->staged_origin->first, "import_stage_mysql");
  // The arguments are kept in full as they were received, not as the body used them.
  EXPECT_EQ(ctx.doc->doc->staged_origin->second, args);

  // A failed stage, or one the dispatcher does not know, leaves the previous pair.
  auto refused = [](DocCallContext&, std::string_view, json) -> Result<json> {
    return fail("the service refused");
  };
  EXPECT_FALSE(run_doc_command_with(ctx, "import_stage_edeal", {{"url", "u"}}, refused));
  // Goes through the real dispatcher, which refuses the name.
  EXPECT_FALSE(run_doc_command(ctx, "import_stage_nowhere", {{"x", 1}}));
  EXPECT_EQ(ctx.doc->doc->staged_origin->first, "import_stage_mysql");
  // Other sub-commands record nothing, whatever their name reads like.
  for (auto other : {"import_preview", "import_stage_nowhere"}) {
    ASSERT_TRUE(run_doc_command_with(ctx, other, {{"path", "/tmp/b.csv"}}, staged)) << other;
    EXPECT_EQ(ctx.doc->doc->staged_origin->second, args) << other;
  }

  // A document opened while the stage ran gets no origin that was not its own.
  auto replaced = [](DocCallContext& c, std::string_view, json) -> Result<json> {
    auto r = dispatch_doc_command(c, "doc_new", json::object());
    if (!r) return r;
    return json{{"rows", 1}};
  };
  ASSERT_TRUE(run_doc_command_with(ctx, "import_stage_axonaut", {{"key", "k"}}, replaced));
  // The front has to compare the document at the end with the one the stage began on; a successful
  // result alone is not enough.
  EXPECT_FALSE(ctx.doc->doc->staged_origin);
}

}  // namespace
}  // namespace ruvarivedo::commands

namespace ruvarivedo::commands {
namespace {

// A body that waits on a slow server holds the document only for its store work: polls, grid
// pages and edits are answered meanwhile, and the step of each edit holds that edit alone.
TEST_F(Front, CallsAreAnsweredWhileABodyWaitsOnTheNetwork) {
  call("doc_new");
  add_rows(2);
  // Holds the server's answer back until the test lets it go, so "meanwhile" depends on no timing.
  // The handler waits on the shared future from the server's own thread.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> asked{false};
  ruvarivedo::testing::LoopbackServer<> slow_server;
  slow_server.server.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    asked = true;
    released.wait();
    res.set_content("{\"email\":\"late@x.fr\"}", "application/json");
  });
  slow_server.start();

  // rows_insert whose rows come from the server: the answer is awaited, then the real body runs.
  auto fetch_then_insert = [&](DocCallContext& c, std::string_view name, json) -> Result<json> {
    httplib::Client client("127.0.0.1", slow_server.port);
    client.set_read_timeout(120, 0);  // as slow as it takes: the test releases the answer
    auto answer = client.Get("/slow");
    if (!answer) return fail("no answer");
    return dispatch_doc_command(c, name, {{"rows", json::array({json::parse(answer->body)})}});
  };
  auto waiting = std::async(std::launch::async, [&] {
    DocCallContext other = ctx;
    return run_doc_command_with(other, "rows_insert", json::object(), fetch_then_insert);
  });
  // Once the request has arrived, the body is known to be inside its network wait. A fixed sleep
  // could not guarantee that.
  ASSERT_TRUE(ruvarivedo::testing::wait_until([&] { return bool(asked); })) << "the slow request was never asked";

  auto meanwhile = std::async(std::launch::async, [&] {
    DocCallContext other = ctx;
    auto page = run_doc_command(other, "view_rows", {{"offset", 0}, {"limit", 10}});
    auto edit = run_doc_command(other, "row_update", {{"id", 1}, {"field", {{"kind", "email"}}}, {"value", "edited@x.fr"}});
    auto poll = run_doc_command(other, "send_progress", json::object());
    // Two rows, because the late one has not been inserted yet.
    return page && edit && poll && page->size() == 2;
  });
  const bool answered = meanwhile.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // Released before the checks below, whatever the outcome. Otherwise `waiting` could not finish,
  // and get() or leaving the test would block on it.
  release.set_value();
  ASSERT_TRUE(waiting.get());
  ASSERT_TRUE(answered) << "the other calls waited for the server's answer";
  EXPECT_TRUE(meanwhile.get());

  EXPECT_EQ(info()["counts"]["total"], 3);
  // The insert is the latest step although its call began first: it took its place when the rows
  // were stored, after the edit.
  EXPECT_EQ(info()["undo"], "l'ajout de destinataires");
  call("undo");  // takes back the late insert alone
  EXPECT_EQ(info()["counts"]["total"], 2);
  // The edit made during the wait has a step of its own below the insert. One shared step would
  // have undone both.
  EXPECT_EQ(info()["undo"], "la modification de la cellule");
  auto rows = call("view_rows", {{"offset", 0}, {"limit", 10}});
  EXPECT_EQ(rows[0]["email"], "edited@x.fr") << rows.dump();
}

}  // namespace
}  // namespace ruvarivedo::commands
