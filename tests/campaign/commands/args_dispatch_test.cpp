// The reading step of the real catalogue: every registered sub-command reads its arguments before
// anything else, so a bad argument is reported even while no campaign is open, and a good one
// reaches the body (which then finds no campaign). One table per family of records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "campaign/commands/dispatcher.hpp"
#include "campaign/commands/doc_call.hpp"
#include "i18n/text.hpp"
#include "support/temp_home.hpp"

namespace {

using namespace ruvarivedo;
using nlohmann::json;

// Sends JSON arguments to the registered sub-commands with no campaign open, and tells from the
// failure message how far each call got. A reader error means the arguments were refused; the
// message about no open campaign means they were read and the body ran. Each table row goes
// through run, which calls dispatch with a new context, so no row depends on another. The last
// tests leave the tables to compare argument-free commands, the interface language and the fuller
// entry point run_doc_command.
struct DispatchCase {
  const char* cmd;
  // Kept as JSON text and parsed at run time, so a row can express what the reader must tell
  // apart, such as 2 and 2.0 or an integer too large for 64 bits.
  const char* args;
  // The reader's text {e}; or, prefixed by "=", the whole failure message of the body.
  const char* error;
};

// Expected wherever the arguments are good: the leading "=" makes run compare the whole message,
// without the prefix for invalid parameters.
constexpr const char* no_campaign = "=Aucune campagne ouverte.";

class DispatcherReading : public ::testing::Test {
 protected:
  ruvarivedo::testing::TempHome home;

  // Calls dispatch_doc_command and not run_doc_command, so the front's own checks do not come
  // before the reading. The document slot exists but holds no campaign, and no API access is set.
  Result<json> dispatch(const char* cmd, json args) {
    commands::DocCallContext ctx;
    ctx.work_dir = home.root / "config" / "work";
    ctx.recents_file = home.root / "config" / "recents.json";
    ctx.doc = std::make_shared<commands::DocSlot>();
    return commands::dispatch_doc_command(ctx, cmd, std::move(args));
  }

  // Every case must fail, in reading or in the body. A case that succeeds is a fatal failure and
  // the rest of its table is skipped, whereas a wrong message is recorded and the loop goes on.
  void run(const std::vector<DispatchCase>& cases) {
    for (const auto& c : cases) {
      auto r = dispatch(c.cmd, json::parse(c.args));
      ASSERT_FALSE(r) << c.cmd << " " << c.args << " answered " << r->dump();
      // Skips the "=" marker by moving one character on; without the marker the French prefix is
      // put before the reader's text.
      std::string expected = c.error[0] == '=' ? std::string(c.error + 1) : std::string("Paramètres invalides : ") + c.error;
      EXPECT_EQ(r.error().message, expected) << c.cmd << " " << c.args;
    }
  }
};

TEST_F(DispatcherReading, DocumentAndRecentsRecords) {
  // Null arguments read as an empty record, so doc_open misses its path while doc_save, whose path
  // is optional, reaches the body. An array is read by position and must have the right length:
  // "[]" is refused even for doc_save. Keys are case-sensitive, so "Path" counts as absent.
  run({
      {"doc_open", "{}", "missing field `path`"},
      {"doc_open", "null", "missing field `path`"},
      {"doc_open", "true", "invalid type: boolean `true`, expected struct PathArg"},
      {"doc_open", R"("a.ruvarivedo")", R"(invalid type: string "a.ruvarivedo", expected struct PathArg)"},
      {"doc_open", R"({"path": 5})", "invalid type: integer `5`, expected a string"},
      {"doc_open", R"({"path": null})", "invalid type: null, expected a string"},
      {"doc_open", R"({"Path": "a.ruvarivedo"})", "missing field `path`"},
      {"doc_open", "[]", "invalid length 0, expected struct PathArg with 1 element"},
      {"doc_open", R"(["a", "b"])", "invalid length 2, expected fewer elements in array"},
      {"doc_save", R"({"path": 3})", "invalid type: integer `3`, expected a string"},
      {"doc_save", "[]", "invalid length 0, expected struct OptPath with 1 element"},
      {"doc_save_replace", "[]", "invalid length 0, expected struct OptPath with 1 element"},
      {"doc_save_replace", R"({"path": null})", no_campaign},
      {"doc_save", "null", no_campaign},
      {"doc_save", R"({"path": null})", no_campaign},
      {"doc_save_as", "{}", "missing field `path`"},
      {"doc_save_as", R"({"path": "/tmp/x.ruvarivedo"})", no_campaign},
      {"work_recover", R"({"id": 12})", "invalid type: integer `12`, expected a string"},
      {"work_discard", "[]", "invalid length 0, expected struct IdStr with 1 element"},
      {"recents_list", R"({"account": 5})", "invalid type: integer `5`, expected a string"},
      {"recents_list", "7", "invalid type: integer `7`, expected struct A"},
      {"recents_summary", R"({"paths": "a"})", R"(invalid type: string "a", expected a sequence)"},
      {"recents_summary", R"({"paths": ["a", 2]})", "invalid type: integer `2`, expected a string"},
      {"recents_summary", "[]", "invalid length 0, expected struct A with 1 element"},
      {"recents_forget", R"({"path": ["x"]})", "invalid type: sequence, expected a string"},
      {"setting_set", R"({"key": "batches"})", "missing field `value`"},
      {"setting_set", R"({"value": 1})", "missing field `key`"},
      {"setting_set", R"({"key": "batches", "value": null})", no_campaign},
  });
  // A reading that succeeds reaches the body: an argument record without campaign-free meaning
  // still reads, and recents_list with null arguments answers the (empty) list.
  auto recents = dispatch("recents_list", nullptr);
  // The one call in this test that succeeds: recents_list needs no open campaign, and null
  // arguments leave its account unset.
  ASSERT_TRUE(recents) << recents.error().message;
  EXPECT_TRUE(recents->is_array());
}

TEST_F(DispatcherReading, ViewAndColumnRecords) {
  // Integer limits are tested on both sides: 18446744073709551615 fits usize, but one more is
  // parsed as a floating point number and refused as such; for i64, 9223372036854775808 is refused
  // and -9223372036854775808 passes. A number written 2.0 or 1e3 is not an integer, even with a
  // whole value. Keys that are present are read before missing ones are reported, so column_rename
  // with a bad label complains of the label and not of the absent id. A width of -40 passes, as
  // reading checks types and not sense.
  run({
      {"view_set", "null", "missing field `spec`"},
      {"view_set", R"({"spec": {"sortAsc": null}})", "invalid type: null, expected a boolean"},
      {"view_set", R"({"spec": []})", "invalid length 1, expected struct ViewSpec with 6 elements"},
      {"view_set", R"({"spec": ["x"]})", "invalid length 1, expected struct ViewSpec with 6 elements"},
      {"view_set", R"({"spec": {"finder": {"rules": [3]}}})", "invalid type: integer `3`, expected struct Rule"},
      {"view_set", R"({"spec": {"highlight": 2.0}})", "invalid type: floating point `2.0`, expected i64"},
      {"view_set", R"({"spec": {}})", no_campaign},
      {"view_set", R"({"spec": ["x", null, null, null]})", no_campaign},
      {"view_rows", R"({"offset": 0})", "missing field `limit`"},
      {"view_rows", R"({"offset": -1, "limit": 10})", "invalid value: integer `-1`, expected usize"},
      {"view_rows", R"({"offset": 1.5, "limit": 10})", "invalid type: floating point `1.5`, expected usize"},
      {"view_rows", R"({"offset": 1e3, "limit": 10})", "invalid type: floating point `1000.0`, expected usize"},
      // Keys are visited in byte order: `limit` before `offset`.
      {"view_rows", R"({"limit": "x", "offset": null})", R"(invalid type: string "x", expected usize)"},
      {"view_rows", R"({"offset": 18446744073709551616, "limit": 1})",
       "invalid type: floating point `18446744073709552000.0`, expected usize"},
      {"view_rows", R"({"offset": 18446744073709551615, "limit": 0})", no_campaign},
      {"view_ids", "[0]", "invalid length 1, expected struct Window with 3 elements"},
      {"view_ids", "[0, 1, 2, 3]", "invalid length 4, expected fewer elements in array"},
      {"view_index", R"({"id": "12"})", R"(invalid type: string "12", expected i64)"},
      {"view_index", R"({"id": 9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {"view_index", R"({"id": -9223372036854775808})", no_campaign},
      {"column_add", "{}", "missing field `label`"},
      {"column_rename", "{}", "missing field `id`"},
      {"column_rename", R"({"label": 5})", "invalid type: integer `5`, expected a string"},
      {"column_delete", R"({"id": 2.0})", "invalid type: floating point `2.0`, expected i64"},
      {"columns_reorder", R"({"order": [1, 1e3]})", "invalid type: floating point `1000.0`, expected i64"},
      {"columns_reorder", R"({"order": {"1": 2}})", "invalid type: map, expected a sequence"},
      {"column_width", R"({"id": 1})", "missing field `width`"},
      {"column_width", R"({"id": 1, "width": -40})", no_campaign},
      {"highlight_label_set", R"({"code": 1})", "missing field `label`"},
      {"column_values", "{}", "missing field `column`"},
      {"column_values", "[]", "invalid length 0, expected struct V with 1 element"},
      {"column_values", R"("Ville")", R"(invalid type: string "Ville", expected struct V)"},
      {"column_values", R"({"column": 2.0})", "invalid type: floating point `2.0`, expected i64"},
  });
}

TEST_F(DispatcherReading, RowRecordsWithTargetsAndFields) {
  // A target is either an object tagged by "kind" or an array whose first element is the tag.
  // Lengths in the messages leave the tag out: ["ids"] counts 0 and ["ids", [1], [2]] counts 2.
  // Keys a variant does not use are ignored, so "view" accepts an "ids" of the wrong type. Null
  // depends on the key: rows_set_consent takes it for "value" but not for "by". The values of an
  // inserted row are pairs of id and text, not objects.
  run({
      {"rows_delete", R"({"target": "all"})", R"(invalid type: string "all", expected internally tagged enum Target)"},
      {"rows_delete", R"({"target": {}})", "missing field `kind`"},
      {"rows_delete", R"({"target": []})", "missing field `kind`"},
      {"rows_delete", R"({"target": {"kind": "sel"}})", "unknown variant `sel`, expected one of `ids`, `view`, `all`"},
      {"rows_delete", R"({"target": {"kind": "View"}})", "unknown variant `View`, expected one of `ids`, `view`, `all`"},
      {"rows_delete", R"({"target": {"kind": 1}})", "invalid type: integer `1`, expected variant identifier"},
      {"rows_delete", R"({"target": {"kind": "ids"}})", "missing field `ids`"},
      {"rows_delete", R"({"target": {"kind": "ids", "ids": [3.0]}})", "invalid type: floating point `3.0`, expected i64"},
      {"rows_delete", R"({"target": ["view", 1, 2]})", "invalid length 2, expected 1 element in sequence"},
      {"rows_delete", R"({"target": ["ids", [4, 5]]})", no_campaign},
      {"rows_delete", R"({"target": {"kind": "view", "ids": "skipped"}})", no_campaign},
      {"rows_duplicate", R"({"target": ["ids"]})", "invalid length 0, expected struct variant Target::Ids with 1 element"},
      {"rows_duplicate", R"({"target": ["ids", [1], [2]]})", "invalid length 2, expected 1 element in sequence"},
      {"rows_highlight", R"([{"kind": "all"}])", "invalid length 1, expected struct Highlight with 2 elements"},
      {"rows_highlight", R"({"target": {"kind": "all"}, "code": "3"})", R"(invalid type: string "3", expected i64)"},
      {"rows_highlight", R"({"target": {"kind": "all"}, "code": 42})", no_campaign},
      {"rows_purge", "{}", "missing field `stateName`"},
      {"rows_set_value", R"({"target": {"kind": "all"}, "column": 1})", "missing field `value`"},
      {"rows_set_value", R"({"target": 5, "column": 1, "value": "x"})",
       "invalid type: integer `5`, expected internally tagged enum Target"},
      {"rows_set_consent", R"({"value": true})", "missing field `target`"},
      {"rows_set_consent", R"({"target": {"kind": "view"}, "by": null})", "invalid type: null, expected a string"},
      {"rows_set_consent", R"({"target": {"kind": "view"}, "value": null})", no_campaign},
      {"rows_set_sent", R"({"target": {"kind": "all"}, "sent": "yes"})", R"(invalid type: string "yes", expected a boolean)"},
      {"rows_replace", R"({"target": {"kind": "all"}, "spec": {}})", "missing field `apply`"},
      {"rows_replace", R"({"target": {"kind": "all"}, "spec": {"field": {"kind": "x"}}, "apply": true})",
       "unknown variant `x`, expected `email` or `column`"},
      {"rows_replace", R"({"target": {"kind": "all"}, "spec": 1, "apply": true})",
       "invalid type: integer `1`, expected struct Replace"},
      {"rows_emails", R"({"target": {"kind": "all"}, "domains": null})", "invalid type: null, expected a boolean"},
      {"rows_insert", "{}", "missing field `rows`"},
      {"rows_insert", R"({"rows": [{"email": "a", "values": [{"id": 3, "value": "x"}]}]})",
       "invalid type: map, expected a tuple of size 2"},
      {"rows_insert", R"({"rows": [{"email": "a", "values": [[3]]}]})", "invalid length 1, expected a tuple of size 2"},
      {"rows_insert", R"({"rows": [{"email": "a", "consent": "yes"}]})", R"(invalid type: string "yes", expected a boolean)"},
      {"rows_insert", R"({"rows": [{"email": "a"}], "source": 3})", "invalid type: integer `3`, expected a string"},
      {"row_update", R"({"id": 1, "field": {"kind": "cell"}, "value": ""})",
       "unknown variant `cell`, expected `email` or `column`"},
      {"row_update", R"({"id": 1, "field": {"kind": "column", "id": "3"}, "value": ""})",
       R"(invalid type: string "3", expected i64)"},
      {"row_update", R"({"id": 1, "field": ["column"], "value": ""})",
       "invalid length 0, expected struct variant Field::Column with 1 element"},
      {"row_update", R"({"id": 1, "field": {"kind": "email"}})", "missing field `value`"},
      {"row_update", R"([7, ["column", 3], ""])", no_campaign},
  });
}

// A key that is "optional, empty by default" may be passed over by a short array, as a key with a
// default value is; a plain optional key must be reached (null allowed).
TEST_F(DispatcherReading, ShortArraysPassOverKeysEmptyByDefault) {
  // The length reported is the position where reading stopped, passed-over keys included. For
  // lists_page, two elements are given and two more keys are passed over, so it stops at 4, on the
  // required offset; with five given it stops at 5, on the limit. For doc_open_cloud the second
  // key is required, so it stops at 1. Being empty by default does not make a key accept null, as
  // the search case shows.
  run({
      {"lists_page", R"(["acc", "unsub"])", "invalid length 4, expected struct P with 6 elements"},
      {"lists_page", R"(["acc", "unsub", null, "", 0])", "invalid length 5, expected struct P with 6 elements"},
      {"lists_page", R"({"account": "acc", "kind": "unsub"})", "missing field `offset`"},
      {"lists_page", R"({"account": "acc", "kind": "unsub", "search": null, "offset": 0, "limit": 5})",
       "invalid type: null, expected a string"},
      {"lists_export", R"(["acc", "unsub"])", "invalid length 3, expected struct E with 4 elements"},
      {"doc_open_cloud", R"(["folder"])", "invalid length 1, expected struct A with 5 elements"},
  });
}

// The result with an empty object is the reference, and each odd argument must give the same
// outcome: the same success with the same value, or the same failure with the same message. A
// string or a number would be refused by any command that reads a record.
TEST_F(DispatcherReading, SubCommandsWithoutArgumentsIgnoreThem) {
  for (const char* cmd : {"doc_info", "undo", "redo", "steps", "doc_close", "row_add"}) {
    auto with_object = dispatch(cmd, json::object());
    // Each call gets a new context through dispatch, so an earlier round leaves no open campaign
    // or undo step that could change the next answer.
    for (json any : {json("x"), json(5), json::array({1}), json(nullptr), json{{"unrelated", true}}}) {
      auto r = dispatch(cmd, any);
      // Fatal on purpose: the lines below read either the error or the value of both results,
      // which is valid only once they are known to agree.
      ASSERT_EQ(bool(r), bool(with_object)) << cmd << " " << any;
      if (!r) {
        EXPECT_EQ(r.error().message, with_object.error().message) << cmd << " " << any;
      } else {
        EXPECT_EQ(*r, *with_object) << cmd << " " << any;
      }
    }
  }
}

TEST_F(DispatcherReading, MessageFollowsTheLanguageButTheReaderTextDoesNot) {
  i18n::set_ui_language(i18n::Language::English);
  auto r = dispatch("doc_open", json::object());
  // The language is shared by the whole process, so French is restored before any assertion; a
  // fatal failure would otherwise leave the following tests in English.
  i18n::set_ui_language(i18n::Language::French);
  ASSERT_FALSE(r);
  // The prefix is translated when the error is made, as the language is already French again when
  // the message is compared. The part after the colon is the same English text as in the tables.
  EXPECT_EQ(r.error().message, "Invalid parameters: missing field `path`");
}

TEST_F(DispatcherReading, ThroughTheFrontReadingComesBeforeTheBodysChecks) {
  // Builds its own context because the dispatch helper goes straight to the dispatcher and would
  // pass by the front being tested.
  commands::DocCallContext ctx;
  ctx.work_dir = home.root / "config" / "work";
  ctx.recents_file = home.root / "config" / "recents.json";
  ctx.doc = std::make_shared<commands::DocSlot>();
  // No campaign is open here either, yet the missing label is what gets reported: the front lets
  // column_add through to the reading step, which comes before the body looks for a campaign.
  auto add = commands::run_doc_command(ctx, "column_add", json::object());
  ASSERT_FALSE(add);
  EXPECT_EQ(add.error().message, "Paramètres invalides : missing field `label`");
  // A sub-command whose undo step the front opens is refused by the front first.
  auto del = commands::run_doc_command(ctx, "rows_delete", json::object());
  ASSERT_FALSE(del);
  EXPECT_EQ(del.error().message, "Aucune campagne ouverte.");
}

}  // namespace
