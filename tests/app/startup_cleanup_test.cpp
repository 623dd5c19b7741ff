// At start-up the application removes what killed saves left beside its recent campaigns: the
// real harness, started on a home where a save was cut off.
#include <gtest/gtest.h>

#include <filesystem>

#include "campaign/store/document/recents.hpp"
#include "live_harness.hpp"
#include "platform/folders.hpp"
#include "support/files.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::app {
namespace {

namespace fs = std::filesystem;

TEST(StartupCleanup, LeftoversOfKilledSavesBesideRecentCampaignsGo) {
  ruvarivedo::testing::TempHome home;
  const fs::path docs = home.root / "docs";
  fs::create_directories(docs);
  const fs::path file = docs / "offre.ruvarivedo";
  ruvarivedo::testing::put(file, "");
  const fs::path left = docs / ".offre.ruvarivedo.d0123456789abcdefghij.tmp";
  ruvarivedo::testing::put(left, "recipients");
  ruvarivedo::testing::put(left.string() + "-journal", "journal");
  // Not a save's file, though beside the campaign: it stays.
  const fs::path other = docs / ".offre.ruvarivedo.notes.tmp";
  ruvarivedo::testing::put(other, "mine");
  auto config = platform::app_config_dir();
  ASSERT_TRUE(config) << config.error();
  store::add_recent_file(*config / "recents.json", file, store::now_rfc3339_utc());

  LiveHarness h({});
  EXPECT_EQ(h.finish(), 0);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_FALSE(fs::exists(left.string() + "-journal"));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(file));
}

}  // namespace
}  // namespace ruvarivedo::app
