// The page compiled into the program was built with this build's settings.
#include <gtest/gtest.h>

#include <regex>

#include "build_config.hpp"
#include "platform/asset_table.hpp"

namespace ruvarivedo::platform {
namespace {

std::string page_scripts() {
  std::string scripts;
  for (const auto& a : embedded_assets())
    if (a.path.ends_with(".js")) scripts += serve_asset(a.path)->bytes;
  return scripts;
}

TEST(EmbeddedPage, HasTheBuildsServiceAddressesAndStamp) {
  const std::string scripts = page_scripts();
  ASSERT_FALSE(scripts.empty());
  // The same three settings reach the core and the page: a deployment never talks to the sandbox.
  auto holds = [&](const std::string& key, const std::string& value) {
    for (char quote : {'"', '\'', '`'})
      if (scripts.find(key + ":" + quote + value + quote) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(holds("issuerUrl", build::issuer_url)) << build::issuer_url;
  EXPECT_TRUE(holds("apiUrl", build::api_url)) << build::api_url;
  EXPECT_TRUE(holds("editorUrl", build::editor_url)) << build::editor_url;
  // The stamp is the build's time, YYYYMMDDhhmmss.
  EXPECT_TRUE(std::regex_search(scripts, std::regex("[\"'`]20[0-9]{12}[\"'`]"))) << "no build stamp in the page";
}

}  // namespace
}  // namespace ruvarivedo::platform
