// The reading step of the real catalogue: every registered sub-command reads its arguments before
// anything else, so a bad argument is reported even while no campaign is open.
#include <gtest/gtest.h>

#include <memory>

#include "campaign/commands/dispatcher.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace ruvarivedo;
using nlohmann::json;

TEST(DispatcherReading, ArgumentErrorsComeFirst) {
  ruvarivedo::testing::TempHome home;
  struct {
    const char* cmd;
    const char* args;
    const char* error;
  } cases[] = {
      {"doc_open", "{}", "missing field `path`"},
      {"doc_open", "null", "missing field `path`"},
      {"doc_open", "true", "invalid type: boolean `true`, expected struct PathArg"},
      {"doc_open", R"({"path": 5})", "invalid type: integer `5`, expected a string"},
      {"doc_open", "[]", "invalid length 0, expected struct PathArg with 1 element"},
      {"doc_open", R"(["a", "b"])", "invalid length 2, expected fewer elements in array"},
      {"doc_save", R"({"path": 3})", "invalid type: integer `3`, expected a string"},
      {"column_add", "{}", "missing field `label`"},
      {"column_rename", R"({"label": 5})", "invalid type: integer `5`, expected a string"},
      {"view_rows", R"({"offset": -1, "limit": 10})", "invalid value: integer `-1`, expected usize"},
      {"view_rows", R"({"offset": 1.5, "limit": 10})", "invalid type: floating point `1.5`, expected usize"},
      {"view_set", "null", "missing field `spec`"},
      {"view_set", R"({"spec": {"sortAsc": null}})", "invalid type: null, expected a boolean"},
      {"rows_delete", R"({"target": "all"})", R"(invalid type: string "all", expected internally tagged enum Target)"},
      {"rows_set_consent", R"({"value": true})", "missing field `target`"},
      {"rows_insert", R"({"rows": [{"email": "a", "values": [{"id": 3, "value": "x"}]}]})",
       "invalid type: map, expected a tuple of size 2"},
      {"row_update", R"({"id": 1, "field": {"kind": "cell"}, "value": ""})",
       "unknown variant `cell`, expected `email` or `column`"},
      {"setting_set", R"({"key": "batches"})", "missing field `value`"},
      {"recents_list", R"({"account": 5})", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    commands::DocCallContext ctx;
    ctx.doc = std::make_shared<commands::DocSlot>();
    auto r = commands::dispatch_doc_command(ctx, c.cmd, json::parse(c.args));
    ASSERT_FALSE(r) << c.cmd << " " << c.args;
    EXPECT_EQ(r.error().message, std::string("Paramètres invalides : ") + c.error) << c.cmd << " " << c.args;
  }
}

}  // namespace
