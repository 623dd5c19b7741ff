#include <set>
#include <string>

#include <gtest/gtest.h>

#include "campaign/commands/doc_front.hpp"
#include "campaign/commands/sub_command.hpp"

namespace ruvarivedo::commands {
namespace {

// A body that lands takes its awaited facts into its registration line; a name left in both
// places would let the two disagree.
TEST(Catalogue, NoNameIsBothRegisteredAwaitedOrAnsweredByTheFront) {
  std::set<std::string_view> front(front_answered.begin(), front_answered.end());
  for (const auto& a : awaited_facts()) {
    EXPECT_EQ(catalogue().find(a.name), nullptr) << a.name;
    EXPECT_FALSE(front.contains(a.name)) << a.name;
  }
  for (auto name : front_answered) EXPECT_EQ(catalogue().find(name), nullptr) << name;
}

TEST(Catalogue, EntriesCarryTheirFacts) {
  struct Case {
    std::string_view name;
    bool uses_api;
    bool straight_through;
    std::string_view undo_label;
    bool drops_clean_point;
  } cases[] = {
      {"rows_delete", false, false, "la suppression", false},
      {"rows_set_consent", false, false, "le consentement au suivi", true},
      {"doc_save_as", false, true, "", false},
      {"undo", false, true, "", false},
      {"view_rows", false, false, "", false},
      {"import_commit", false, false, "l'import", true},           // awaited
      {"doc_save_cloud", true, true, "", false},                   // awaited
      {"api_anything_new", true, false, "", false},                // by its prefix alone
  };
  for (const auto& c : cases) {
    Facts f = facts_of(c.name);
    EXPECT_EQ(f.uses_api, c.uses_api) << c.name;
    EXPECT_EQ(f.straight_through, c.straight_through) << c.name;
    EXPECT_EQ(f.undo_label, c.undo_label) << c.name;
    EXPECT_EQ(f.drops_clean_point, c.drops_clean_point) << c.name;
  }
}

}  // namespace
}  // namespace ruvarivedo::commands
