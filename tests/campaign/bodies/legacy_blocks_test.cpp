/*
 * Drives the commands that take over a campaign from the earlier product, calling them by name
 * through dispatch_doc_command with JSON arguments. The fixture builds a call context on a work
 * folder inside the test options home, and its document slot stays empty until an import fills it.
 * One test follows two marker files lying beside the work folder; the others write a legacy folder
 * package, import it and read back what the open campaign reports. The tests share that folder on
 * disk, so each clears what it is about to use before it starts.
 */
#include <gtest/gtest.h>

#include "campaign/commands/dispatcher.hpp"
#include "campaign/legacy/legacy_fixtures.hpp"
#include "support/files.hpp"
#include "options/options.hpp"
#include "options/options_home.hpp"

namespace ruvarivedo::commands {
namespace {

using json = nlohmann::json;
using testing::options_home;
namespace fs = std::filesystem;

struct LegacyBlocks : ::testing::Test {
  DocCallContext ctx;
  void SetUp() override {
    testing::reset_options();
    ctx.work_dir = options_home().config / "work";
    ctx.recents_file = options_home().config / "recents.json";
    ctx.doc = std::make_shared<DocSlot>();
    fs::create_directories(ctx.work_dir);
    // The markers lie in the parent of the work folder, where the tests also write them.
    // remove_all is used because one test creates a folder under a marker's name.
    for (const char* marker : {"legacy-replaced.txt", "legacy-notice-hidden.txt"}) fs::remove_all(ctx.work_dir.parent_path() / marker);
  }
  void TearDown() override { testing::reset_options(); }
  // Hands back the Result itself, so a test can look at a refusal's message as well as at a value.
  Result<json> call(std::string_view name, json args) { return dispatch_doc_command(ctx, name, std::move(args)); }
  std::vector<std::string> working_copies() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(ctx.work_dir))
      if (e.path().filename().string().starts_with("reprise-")) out.push_back(e.path().filename().string());
    return out;
  }
};

TEST_F(LegacyBlocks, NoticeFollowsTheMarkerFiles) {
  const fs::path data = ctx.work_dir.parent_path();
  const auto status = [&] { return call("legacy_status", json::object()).value(); };
  EXPECT_EQ(status(), json::parse(R"({"notice":false,"rollback":false})"));
  // A folder of the marker's name is no marker.
  fs::create_directories(data / "legacy-replaced.txt");
  EXPECT_EQ(status(), json::parse(R"({"notice":false,"rollback":false})"));
  fs::remove_all(data / "legacy-replaced.txt");
  testing::put(data / "legacy-replaced.txt", "x");
  // The one file turns both flags on, whatever its content: a single "x" is enough here.
  EXPECT_EQ(status(), json::parse(R"({"notice":true,"rollback":true})"));
  EXPECT_EQ(call("legacy_notice_dismiss", json::object()).value(), true);
  EXPECT_EQ(testing::slurp(data / "legacy-notice-hidden.txt"), "1");
  // Dismissing adds the second marker and leaves the first in place, so the notice goes while the
  // rollback is still offered.
  EXPECT_EQ(status(), json::parse(R"({"notice":false,"rollback":true})"));
}

TEST_F(LegacyBlocks, ImportOpensTheConvertedCampaign) {
  const fs::path packages = ctx.work_dir.parent_path() / "anciennes";
  fs::remove_all(packages);
  const fs::path folder = packages / "Salon";
  // A fatal failure inside a helper returns from the helper alone; this macro also stops the test,
  // which would otherwise import a half-written package.
  ASSERT_NO_FATAL_FAILURE(legacy::fixtures::write_folder_package(legacy::fixtures::full_campaign(), folder));

  auto reply = call("legacy_import", {{"path", folder.string()}, {"newName", nullptr}});
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ((*reply)["report"]["rows"], 3);
  EXPECT_EQ((*reply)["report"]["columns"], json::parse(R"(["Nom","Ville"])"));
  EXPECT_EQ((*reply)["report"]["filterToRedo"], nullptr);
  // With a null newName the folder's name is used, and the suggested file sits beside the package
  // folder, not inside it.
  EXPECT_EQ((*reply)["info"]["suggestedPath"], (packages / "Salon.ruvarivedo").string());
  auto info = call("doc_info", json::object());
  ASSERT_TRUE(info) << info.error().message;

  // A refused package leaves the open campaign as it was, and no working copy behind.
  auto refused = call("legacy_import", {{"path", (packages / "absente.emailing").string()}, {"newName", nullptr}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("Lecture de « ")) << refused.error().message;
  // Compared with the whole reply taken before the refusal, so a change to any part of it would
  // show.
  EXPECT_EQ(call("doc_info", json::object()).value(), *info);
  auto renamed = call("legacy_import", {{"path", folder.string()}, {"newName", "Foire 2024"}});
  ASSERT_TRUE(renamed) << renamed.error().message;
  EXPECT_EQ((*renamed)["info"]["suggestedPath"], (packages / "Foire 2024.ruvarivedo").string());
  auto bad_name = call("legacy_import", {{"path", folder.string()}, {"newName", "a/b"}});
  ASSERT_FALSE(bad_name);
  // Checked after two imports that succeeded and two that were refused, so neither outcome may
  // leave a "reprise-" entry in the work folder.
  EXPECT_TRUE(working_copies().empty());
  fs::remove_all(packages);
}

// The converted campaign's instance ends before any save (its sidecar lock goes with it): the
// recovery copy and the recovered campaign keep the name chosen at conversion.
TEST_F(LegacyBlocks, ARecoveredConversionKeepsItsChosenName) {
  const fs::path packages = ctx.work_dir.parent_path() / "anciennes";
  fs::remove_all(packages);
  ASSERT_NO_FATAL_FAILURE(legacy::fixtures::write_folder_package(legacy::fixtures::full_campaign(), packages / "Salon"));
  auto converted = call("legacy_import", {{"path", (packages / "Salon").string()}, {"newName", "Foire 2024"}});
  ASSERT_TRUE(converted) << converted.error().message;
  const std::string chosen = (packages / "Foire 2024.ruvarivedo").string();
  {
    // The slot is emptied under its mutex, and the inner block releases that lock before the next
    // command is dispatched.
    std::lock_guard lock(ctx.doc->mutex);
    ctx.doc->doc->work_info_file.close();  // as the end of its process releases it
    ctx.doc->doc->conn.close();
    ctx.doc->doc.reset();
  }
  auto orphans = call("work_orphans", json::object());
  ASSERT_TRUE(orphans) << orphans.error().message;
  ASSERT_EQ(orphans->size(), 1u) << orphans->dump();
  EXPECT_EQ((*orphans)[0]["fileName"], "Foire 2024.ruvarivedo");
  auto recovered = call("work_recover", {{"id", (*orphans)[0]["id"]}});
  ASSERT_TRUE(recovered) << recovered.error().message;
  EXPECT_EQ((*recovered)["fileName"], "Foire 2024.ruvarivedo");
  // The full path is compared, folder included: the recovered campaign still suggests saving
  // beside the package.
  EXPECT_EQ((*recovered)["suggestedPath"], chosen);
  EXPECT_TRUE(call("doc_close", json::object()));
  fs::remove_all(packages);
}

}  // namespace
}  // namespace ruvarivedo::commands
