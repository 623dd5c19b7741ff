// The table of outside services: every sub-command it names is one the catalogue runs, every
// setting it calls a secret is one a linked list keeps out of the campaign file, and a stored
// origin is run again only when its row is there.
#include <gtest/gtest.h>

#include <set>

#include "campaign/commands/sub_command.hpp"
#include "campaign/connectors/connector_table.hpp"
#include "campaign/lists/list_source.hpp"

namespace ruvarivedo::connectors {
namespace {

using json = nlohmann::json;

TEST(ConnectorTable, EveryRowNamesWhatTheCoreRuns) {
  std::set<std::string_view> names;
  for (const auto& s : connector_services()) {
    EXPECT_TRUE(names.insert(s.name).second) << s.name;
    EXPECT_TRUE(commands::catalogue().find(s.stage)) << s.stage;
    for (auto pick : s.pick_lists) EXPECT_TRUE(commands::catalogue().find(pick)) << pick;
    EXPECT_FALSE(s.secret_keys.empty()) << s.name;
    for (auto key : s.secret_keys) EXPECT_TRUE(lists::is_secret_argument(key)) << s.name << " " << key;
    if (!s.server_key.empty()) { EXPECT_FALSE(lists::is_secret_argument(s.server_key)) << s.name; }
    if (!s.base.empty()) {
      EXPECT_TRUE(s.base.starts_with("https://")) << s.base;
      EXPECT_FALSE(s.base.ends_with("/")) << s.base;
    }
    const json args = s.stage == "import_stage_competitor" ? json{{"service", s.name}} : json::object();
    EXPECT_EQ(connector_of_stage(s.stage, args), &s) << s.name;
    // The bodies find their row by their own sub-command; the e-mailing services by the name given.
    EXPECT_TRUE(commands::facts_of(s.stage).stages_rows) << s.stage;
    if (s.emailing_lists) {
      EXPECT_TRUE(s.emailing_import) << s.name;
      EXPECT_EQ(emailing_service(s.name), &s);
    } else {
      EXPECT_EQ(&connector_row(s.stage), &s) << s.stage;
      for (auto pick : s.pick_lists) EXPECT_EQ(&connector_row(pick), &s) << pick;
    }
  }
  // Every sub-command that stages rows is a row's stage, or the account's own lists.
  for (const auto& [name, entry] : commands::catalogue().entries)
    if (entry.facts.stages_rows && name != "import_stage_list") {
      EXPECT_TRUE(connector_of_stage(name, {{"service", "brevo"}})) << name;
    }
  EXPECT_EQ(emailing_service("axonaut"), nullptr);
  EXPECT_EQ(connector_of_stage("import_stage_competitor", {{"service", "axonaut"}}), nullptr);
  EXPECT_EQ(connector_of_stage("import_stage_competitor", json::object()), nullptr);
  EXPECT_EQ(connector_of_stage("import_stage_csv", json::object()), nullptr);
}

}  // namespace
}  // namespace ruvarivedo::connectors
