/*
 * Checks the facts kept about sub-commands: whether they use the API, are answered by the front or
 * go straight through, their undo label and whether they drop the clean point. The first test
 * compares `facts_of` with a fixed table, including a name known by its prefix alone. The second
 * walks the catalogue's own entries, so an entry added later with an `api_` or `cloud_` name is
 * checked too.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "campaign/commands/sub_command.hpp"

namespace ruvarivedo::commands {
namespace {

TEST(Catalogue, EntriesCarryTheirFacts) {
  struct Case {
    std::string_view name;
    bool uses_api;
    bool front_answered;
    bool straight_through;
    std::string_view undo_label;
    bool drops_clean_point;
  } cases[] = {
      {"rows_delete", false, false, false, "la suppression", false},
      {"rows_set_consent", false, false, false, "le consentement au suivi", true},
      {"doc_save_as", false, false, true, "", false},
      {"undo", false, false, true, "", false},
      {"view_rows", false, false, false, "", false},
      {"import_commit", false, false, false, "l'import", true},
      {"doc_save_cloud", true, false, true, "", false},
      {"send_progress", false, true, false, "", false},
      {"transfer_progress", false, true, false, "", false},
      {"api_anything_new", true, false, false, "", false},  // by its prefix alone
  };
  for (const auto& c : cases) {
    Facts f = facts_of(c.name);
    EXPECT_EQ(f.uses_api, c.uses_api) << c.name;
    EXPECT_EQ(f.front_answered, c.front_answered) << c.name;
    EXPECT_EQ(f.straight_through, c.straight_through) << c.name;
    EXPECT_EQ(f.undo_label, c.undo_label) << c.name;
    EXPECT_EQ(f.drops_clean_point, c.drops_clean_point) << c.name;
  }
}

// A line that talks to the service says so itself; the api_ and cloud_ names always do.
TEST(Catalogue, EveryApiOrCloudLineUsesTheApi) {
  std::size_t seen = 0;
  for (const auto& [name, entry] : catalogue().entries)
    if (name.starts_with("api_") || name.starts_with("cloud_")) {
      ++seen;
      EXPECT_TRUE(entry.facts.uses_api) << name;
    }
  // Guards against an empty result: with no matching name the loop would check nothing and still
  // pass.
  EXPECT_GT(seen, 0u);
}

}  // namespace
}  // namespace ruvarivedo::commands
