// Reading the document, view, row and column argument records, with the rows target and the cell
// field; each record written and read back.
#include <gtest/gtest.h>

#include "campaign/records/row_args.hpp"
#include "support/record_cases.hpp"

namespace {

using namespace ruvarivedo::records;
using ruvarivedo::testing::read_ok;
using ruvarivedo::testing::reads;
using ruvarivedo::testing::run_cases;
using ruvarivedo::testing::expect_round_trip;

// A target is a tagged choice with two written forms: an object whose `kind` sits beside the
// content keys, or an array whose first element is the tag. Both must give the same value, and the
// accepted forms are compared after the table.
TEST(TargetReading, TagsAndContent) {
  // Checks run from the outside in: the shape of the target, the presence of the tag, its type,
  // its name, then the content. In the array form the reported length leaves out the tag, so
  // `["ids", [1], [2]]` has length 2 where 1 is expected, and `["all", 1, 2]` has length 2 where 0
  // is expected. Keys that belong to another variant are ignored, which is why a view may carry an
  // `ids` that is not a list.
  run_cases({
      {"bare string", reads<TargetArg>, R"({"target": "all"})",
       R"(invalid type: string "all", expected internally tagged enum Target)"},
      {"null", reads<TargetArg>, R"({"target": null})", "invalid type: null, expected internally tagged enum Target"},
      {"no kind", reads<TargetArg>, R"({"target": {}})", "missing field `kind`"},
      {"empty array", reads<TargetArg>, R"({"target": []})", "missing field `kind`"},
      {"unknown tag", reads<TargetArg>, R"({"target": {"kind": "sel"}})",
       "unknown variant `sel`, expected one of `ids`, `view`, `all`"},
      {"tags are case-sensitive", reads<TargetArg>, R"({"target": {"kind": "View"}})",
       "unknown variant `View`, expected one of `ids`, `view`, `all`"},
      {"tag not a string", reads<TargetArg>, R"({"target": {"kind": 1}})",
       "invalid type: integer `1`, expected variant identifier"},
      {"ids without ids", reads<TargetArg>, R"({"target": {"kind": "ids"}})", "missing field `ids`"},
      {"ids not a list", reads<TargetArg>, R"({"target": {"kind": "ids", "ids": 4}})",
       "invalid type: integer `4`, expected a sequence"},
      {"id written 3.0", reads<TargetArg>, R"({"target": {"kind": "ids", "ids": [1, 3.0]}})",
       "invalid type: floating point `3.0`, expected i64"},
      {"array: ids without list", reads<TargetArg>, R"({"target": ["ids"]})",
       "invalid length 0, expected struct variant Target::Ids with 1 element"},
      {"array: ids with two lists", reads<TargetArg>, R"({"target": ["ids", [1], [2]]})",
       "invalid length 2, expected 1 element in sequence"},
      // The case's own element is read before the surplus is judged.
      {"array: ids with a bad list and more", reads<TargetArg>, R"({"target": ["ids", "x", [2]]})",
       R"(invalid type: string "x", expected a sequence)"},
      {"array: ids with a list and more", reads<TargetArg>, R"({"target": ["ids", [1], "x"]})",
       "invalid length 2, expected 1 element in sequence"},
      {"array: all followed by two values", reads<TargetArg>, R"({"target": ["all", 1, 2]})",
       "invalid length 2, expected 0 elements in sequence"},
      {"array: view followed by two values", reads<TargetArg>, R"({"target": ["view", 1, 2]})",
       "invalid length 2, expected 1 element in sequence"},
      {"view ignores other keys", reads<TargetArg>, R"({"target": {"kind": "view", "ids": "whatever"}})", ""},
      {"target absent", reads<TargetArg>, "{}", "missing field `target`"},
  });
  EXPECT_EQ(read_ok<TargetArg>(R"({"target": ["ids", [4, 5]]})").target, Target(TargetIds{{4, 5}}));
  // An empty list is accepted and stays a list of no ids; it does not widen to the view or to all
  // rows.
  EXPECT_EQ(read_ok<TargetArg>(R"({"target": {"kind": "ids", "ids": []}})").target, Target(TargetIds{}));
  // The view's number may be left off in the array form, unlike the list of `ids`, whose absence
  // is an error there.
  EXPECT_EQ(read_ok<TargetArg>(R"({"target": ["view"]})").target, Target(TargetView{}));
  // Position 1 after the tag and the key `gen` in the next check fill the same member.
  EXPECT_EQ(read_ok<TargetArg>(R"({"target": ["view", 9]})").target, Target(TargetView{9}));
  EXPECT_EQ(read_ok<TargetArg>(R"({"target": {"kind": "view", "gen": 9}})").target, Target(TargetView{9}));
  EXPECT_EQ(read_ok<TargetArg>(R"({"target": {"kind": "all"}})").target, Target(TargetAll{}));
}

// The cell field follows the same tagged scheme as the target, with one variant that carries an id
// and one that carries nothing.
TEST(FieldReading, TagsAndContent) {
  // The column's `id` lives inside `field` and is read separately from the row's `id` beside it,
  // so the text "3" is refused although the outer 1 is good. The message for an unknown tag joins
  // two names with "or", whereas the three names of a target are listed after "one of". The value
  // must be present, but empty text satisfies it.
  run_cases({
      {"column id as text", reads<Update>, R"({"id": 1, "field": {"kind": "column", "id": "3"}, "value": ""})",
       R"(invalid type: string "3", expected i64)"},
      {"tag as integer", reads<Update>, R"({"id": 1, "field": {"kind": 1}, "value": ""})",
       "invalid type: integer `1`, expected variant identifier"},
      {"unknown tag lists two names", reads<Update>, R"({"id": 1, "field": {"kind": "cell"}, "value": ""})",
       "unknown variant `cell`, expected `email` or `column`"},
      {"column without id", reads<Update>, R"({"id": 1, "field": {"kind": "column"}, "value": ""})", "missing field `id`"},
      {"array: column without id", reads<Update>, R"({"id": 1, "field": ["column"], "value": ""})",
       "invalid length 0, expected struct variant Field::Column with 1 element"},
      {"array: email with more", reads<Update>, R"({"id": 1, "field": ["email", 2, 3], "value": ""})",
       "invalid length 2, expected 0 elements in sequence"},
      {"empty value is a value", reads<Update>, R"({"id": 1, "field": {"kind": "email"}, "value": ""})", ""},
      {"value absent", reads<Update>, R"({"id": 1, "field": {"kind": "email"}})", "missing field `value`"},
  });
  // Arrays may be nested: 7 is the row id, `["column", 3]` is the field and "x" the value, each
  // matched by position.
  EXPECT_EQ(read_ok<Update>(R"([7, ["column", 3], "x"])"), (Update{7, FieldColumn{3}, "x"}));
}

// The object form can leave out keys that the array form must fill. Highlight reads without `code`
// as an object, but an array holding the target alone is one element short. OptPath likewise takes
// `{}` and refuses `[]`, while SendingOpt takes both.
TEST(RowArgsReading, PresenceAndShapes) {
  // Some records differ only in the type of one member: IdNum refuses "12" and IdStr refuses 12,
  // so a command bound to the wrong one rejects its normal input. Range and meaning are not
  // checked at this stage, hence a highlight code of 42 reads without error. A Message array of
  // four stops short of the html, while five elements are enough because the last two of the seven
  // may be left off. Setting needs its `value` key but accepts null in it.
  run_cases({
      {"doc_save {}", reads<OptPath>, "{}", ""},
      {"doc_save path null", reads<OptPath>, R"({"path": null})", ""},
      {"doc_save path 3", reads<OptPath>, R"({"path": 3})", "invalid type: integer `3`, expected a string"},
      {"doc_save empty array needs the element", reads<OptPath>, "[]",
       "invalid length 0, expected struct OptPath with 1 element"},
      {"doc_save array of null", reads<OptPath>, "[null]", ""},
      {"doc_save array of two", reads<OptPath>, "[null, true]", "invalid length 2, expected fewer elements in array"},
      // The override of a save over another instance's sendings is a sub-command of its own.
      {"doc_save replace is no key of it", reads<OptPath>, R"({"replace": "yes"})", ""},
      {"email empty array", reads<Email>, "[]", "invalid length 0, expected struct Email with 1 element"},
      {"email two elements", reads<Email>, R"(["a", "b"])", "invalid length 2, expected fewer elements in array"},
      {"view_rows without limit", reads<Window>, R"({"offset": 0})", "missing field `limit`"},
      {"view_rows offset -1", reads<Window>, R"({"offset": -1, "limit": 5})", "invalid value: integer `-1`, expected usize"},
      {"view_rows offset 1.5", reads<Window>, R"({"offset": 1.5, "limit": 5})",
       "invalid type: floating point `1.5`, expected usize"},
      {"window short array", reads<Window>, "[0]", "invalid length 1, expected struct Window with 3 elements"},
      {"view_index id as text", reads<IdNum>, R"({"id": "12"})", R"(invalid type: string "12", expected i64)"},
      {"work_recover id as text", reads<IdStr>, R"({"id": "12"})", ""},
      {"work_recover id as number", reads<IdStr>, R"({"id": 12})", "invalid type: integer `12`, expected a string"},
      {"column_delete id as text", reads<IdNum>, R"({"id": "3"})", R"(invalid type: string "3", expected i64)"},
      {"rows_highlight without code", reads<Highlight>, R"({"target": {"kind": "all"}})", ""},
      {"rows_highlight array needs code", reads<Highlight>, R"([{"kind": "all"}])",
       "invalid length 1, expected struct Highlight with 2 elements"},
      {"rows_highlight code 42 is the body's business", reads<Highlight>, R"({"target": {"kind": "all"}, "code": 42})", ""},
      {"rows_set_consent null value", reads<RowsSetConsentArgs>, R"({"target": {"kind": "view"}, "value": null})", ""},
      {"rows_set_consent without target", reads<RowsSetConsentArgs>, R"({"value": true})", "missing field `target`"},
      {"rows_set_consent by null", reads<RowsSetConsentArgs>, R"({"target": {"kind": "view"}, "by": null})",
       "invalid type: null, expected a string"},
      {"rows_set_value wrong type", reads<RowsSetValueArgs>, R"({"target": 5, "column": 1, "value": "x"})",
       "invalid type: integer `5`, expected internally tagged enum Target"},
      {"rows_set_sent without sent", reads<RowsSetSentArgs>, R"({"target": {"kind": "all"}})", "missing field `sent`"},
      {"rows_replace without apply", reads<RowsReplaceArgs>, R"({"target": {"kind": "all"}, "spec": {}})",
       "missing field `apply`"},
      {"rows_replace field unknown", reads<RowsReplaceArgs>,
       R"({"target": {"kind": "all"}, "spec": {"field": {"kind": "x"}}, "apply": true})",
       "unknown variant `x`, expected `email` or `column`"},
      {"rows_emails only target", reads<RowsEmailsArgs>, R"({"target": {"kind": "all"}})", ""},
      {"setting_set without value", reads<Setting>, R"({"key": "batches"})", "missing field `value`"},
      {"setting_set null value", reads<Setting>, R"({"key": "batches", "value": null})", ""},
      {"columns_reorder not a list", reads<Order>, R"({"order": {"1": 2}})", "invalid type: map, expected a sequence"},
      {"message_set message wrong type", reads<MessageArg>, R"({"message": "hi"})",
       R"(invalid type: string "hi", expected struct Message)"},
      {"message array of four", reads<MessageArg>, R"({"message": [null, null, null, null]})",
       "invalid length 4, expected struct Message with 7 elements"},
      {"message array of five", reads<MessageArg>, R"({"message": [null, null, null, "s", "<p>"]})", ""},
      {"click_map empty array", reads<SendingOpt>, "[]", ""},
      {"click_map extra key", reads<SendingOpt>, R"({"sending": 7, "x": 1})", ""},
      {"test_addresses_set element", reads<EmailsArg>, R"({"emails": ["a@b.fr", 3]})",
       "invalid type: integer `3`, expected a string"},
  });
  // A null consent equals one that was never set, and `by` keeps its default. Null is a meaningful
  // input for the consent alone: for `by` it is a type error.
  EXPECT_EQ(read_ok<RowsSetConsentArgs>(R"({"target": {"kind": "view"}, "value": null})"), RowsSetConsentArgs{TargetView{}});
  EXPECT_EQ(read_ok<RowsEmailsArgs>(R"({"target": {"kind": "all"}})").domains, false);
  // The stored value is JSON, so null remains a value that can be told apart from a missing key.
  EXPECT_TRUE(read_ok<Setting>(R"({"key": "k", "value": null})").value.is_null());
  EXPECT_EQ(read_ok<SendingOpt>(R"({"sending": 7, "x": 1})").sending, 7);
  // A whole document of null reads like an empty object when nothing in the record is required.
  EXPECT_EQ(read_ok<SendingOpt>("null"), SendingOpt{});
  // Subject is the fourth position, after the two sender members and the reply address, which are
  // null here.
  EXPECT_EQ(read_ok<MessageArg>(R"({"message": [null, null, null, "s", "<p>"]})").message.subject, "s");
}

// Inserted rows nest three levels deep: the list, the row, then pairs of column id and text. An
// error at the deepest level is reported by itself, without the row's position.
TEST(RowArgsReading, InsertedRows) {
  // A pair is a tuple and has no object form. One element gives a length error naming the tuple,
  // and a third is surplus, reported as "fewer elements". Elements are checked from left to right,
  // so `["x", 3]` fails on "x" before the 3 is looked at. Consent has three states, since null is
  // accepted beside true and false, but the text "yes" is not converted.
  run_cases({
      {"rows absent", reads<Insert>, "{}", "missing field `rows`"},
      {"row without email", reads<Insert>, R"({"rows": [{"values": []}]})", "missing field `email`"},
      {"pair given as object", reads<Insert>, R"({"rows": [{"email": "a", "values": [{"id": 3, "value": "x"}]}]})",
       "invalid type: map, expected a tuple of size 2"},
      {"pair of one", reads<Insert>, R"({"rows": [{"email": "a", "values": [[3]]}]})",
       "invalid length 1, expected a tuple of size 2"},
      {"pair of three", reads<Insert>, R"({"rows": [{"email": "a", "values": [[3, "x", "y"]]}]})",
       "invalid length 3, expected fewer elements in array"},
      {"pair in the wrong order", reads<Insert>, R"({"rows": [{"email": "a", "values": [["x", 3]]}]})",
       R"(invalid type: string "x", expected i64)"},
      {"consent null", reads<Insert>, R"({"rows": [{"email": "a", "consent": null}]})", ""},
      {"consent as text", reads<Insert>, R"({"rows": [{"email": "a", "consent": "yes"}]})",
       R"(invalid type: string "yes", expected a boolean)"},
      // The first failing row ends the reading.
      {"second row bad", reads<Insert>, R"({"rows": [{"email": "a"}, {"email": 1}, {}]})",
       "invalid type: integer `1`, expected a string"},
  });
  // The two row forms may be mixed in one list: the first is an object with just an email, the
  // second an array of email, pairs and consent.
  auto insert = read_ok<Insert>(R"({"rows": [{"email": "a@b.fr"}, ["c@d.fr", [[2, "x"]], true]], "source": null})");
  // The indexed checks below would go past the end of a shorter list, so the test stops here if
  // the size is wrong.
  ASSERT_EQ(insert.rows.size(), 2u);
  // Absent values and consent leave the row equal to one built from the email alone.
  EXPECT_EQ(insert.rows[0], RowIn{"a@b.fr"});
  EXPECT_EQ(insert.rows[1], (RowIn{"c@d.fr", {{2, "x"}}, true}));
  EXPECT_FALSE(insert.source);
}

// Absent keys fall back to their defaults one at a time, and in arrays the same holds for
// positions that have a default.
TEST(ViewReading, DefaultsKeyByKey) {
  // The length in a short-array message is the position of the first element that has no default,
  // not the size of the array. Both `[]` and `["x"]` therefore report 1: the search in position 0
  // can be missing, but position 1 cannot. Four elements are enough, since the last two have
  // defaults. The finder is more lenient and accepts an empty array.
  run_cases({
      {"view_set null", reads<Spec>, "null", "missing field `spec`"},
      {"sortAsc null", reads<Spec>, R"({"spec": {"sortAsc": null}})", "invalid type: null, expected a boolean"},
      {"view short array", reads<Spec>, R"({"spec": []})", "invalid length 1, expected struct ViewSpec with 6 elements"},
      {"view array of the search alone", reads<Spec>, R"({"spec": ["x"]})",
       "invalid length 1, expected struct ViewSpec with 6 elements"},
      {"view array of four", reads<Spec>, R"({"spec": ["x", null, null, null]})", ""},
      {"view wrong type", reads<Spec>, R"({"spec": 1})", "invalid type: integer `1`, expected struct ViewSpec"},
      {"finder empty array", reads<Spec>, R"({"spec": {"finder": []}})", ""},
      {"finder wrong type", reads<Spec>, R"({"spec": {"finder": true}})", "invalid type: boolean `true`, expected struct Finder"},
      {"rule wrong type", reads<Spec>, R"({"spec": {"finder": {"rules": [3]}}})", "invalid type: integer `3`, expected struct Rule"},
      {"results segment null", reads<Spec>, R"({"spec": {"finder": {"results": {"segment": null}}}})",
       "invalid type: null, expected a string"},
      {"domain fix without to", reads<Fix>, R"({"from": "gmial.com"})", "missing field `to`"},
  });
  // Comparing with a default view that has one member changed shows that giving a key disturbs
  // none of the others.
  ViewSpec only_search;
  only_search.search = "x";
  EXPECT_EQ(read_ok<Spec>(R"({"spec": {"search": "x"}})").spec, only_search);
  EXPECT_EQ(read_ok<Spec>(R"({"spec": {}})").spec, ViewSpec{});
  // The sort direction is the fifth position; with four elements given it stays at its default,
  // true.
  EXPECT_TRUE(read_ok<Spec>(R"({"spec": ["x", null, null, null]})").spec.sortAsc);

  // An explicit false must win over the default of true, and a null finder means there is no
  // finder, not an empty one.
  auto v = read_ok<Spec>(R"({"spec": {"sortAsc": false, "finder": null}})").spec;
  EXPECT_FALSE(v.sortAsc);
  EXPECT_FALSE(v.finder);
  auto f = read_ok<Spec>(R"({"spec": {"finder": {"rules": [{"field": "email"}]}}})").spec.finder;
  // The finder is optional, so its presence is settled before it is dereferenced.
  ASSERT_TRUE(f);
  EXPECT_EQ(f->mode, "contains");  // a missing mode is the one the search pane starts with
  // A rule that gives only its field has empty text in its other two members.
  EXPECT_EQ(f->rules, (std::vector<Rule>{{"email", "", ""}}));
  // The `spec` key is required but its content is not: an empty object equals a default Replace.
  auto replace = read_ok<RowsReplaceArgs>(R"({"target": {"kind": "all"}, "spec": {}, "apply": false})").spec;
  EXPECT_EQ(replace, Replace{});
}

// Full and default forms both appear for the records with many optional members, since a key lost
// in writing can hide behind its default. Boundary values are here to catch conversions that lose
// precision or sign.
TEST(RowArgsWriting, WrittenRecordsReadBackUnchanged) {
  // The four optional booleans carry false, true, unset and false between them, so a false that
  // came back as unset would show. The fifteen members are given by position and must follow the
  // order of the struct.
  Finder finder{"t", "c3", "contains", {1, 2}, true, {{"email", "contains", "x"}}, true, {"ok"}, false,
                {"a.fr"}, {"yes"}, true, std::nullopt, false, ResultsFilter{"opened", 4}};
  // False is used for the sort direction because the default is true; a lost key would otherwise
  // go unnoticed.
  ViewSpec view{"s", "ok", 3, "c2", false, finder};
  expect_round_trip(Spec{view});
  expect_round_trip(Spec{ViewSpec{}});
  expect_round_trip(Email{"a@b.fr"});
  expect_round_trip(DomainArg{"b.fr"});
  expect_round_trip(IdArg{-4});
  // This is the largest signed 64-bit value. Passing through a double would round it to
  // 9223372036854775808, which no longer fits.
  expect_round_trip(IdNum{9223372036854775807});
  // Text outside ASCII has to survive both writing and reading.
  expect_round_trip(PathArg{"/tmp/é.ruvarivedo"});
  expect_round_trip(OptPath{});
  expect_round_trip(OptPath{"x"});
  expect_round_trip(IdStr{"w1"});
  // The largest unsigned 64-bit value does not fit a signed integer, so the limit must stay
  // unsigned in both directions.
  expect_round_trip(Window{3, 18446744073709551615u});
  // The first row has a pair with empty text, which must not be dropped, and the second relies on
  // the defaults for its values and consent.
  expect_round_trip(Insert{{RowIn{"a", {{1, "x"}, {2, ""}}, true}, RowIn{"b"}}, "paste"});
  expect_round_trip(Update{1, FieldColumn{3}, "v"});
  // This variant has no content, so the tag is all that tells it from a column.
  expect_round_trip(Update{1, FieldEmail{}, "v"});
  expect_round_trip(TargetArg{TargetIds{{1, 2}}});
  expect_round_trip(TargetArg{TargetAll{}});
  expect_round_trip(Highlight{TargetView{}, 4});
  // An unset code is a legitimate value and must not come back as a number.
  expect_round_trip(Highlight{TargetView{}, std::nullopt});
  expect_round_trip(Purge{"invalid"});
  expect_round_trip(RowsSetValueArgs{TargetAll{}, 2, "x"});
  // False is a decision about consent and must stay distinct from unset.
  expect_round_trip(RowsSetConsentArgs{TargetIds{{5}}, false, "me@b.fr"});
  expect_round_trip(RowsSetSentArgs{TargetView{}, true});
  expect_round_trip(RowsReplaceArgs{TargetAll{}, Replace{FieldColumn{2}, "a", "b", true, true}, true});
  expect_round_trip(RowsReplaceArgs{TargetAll{}, Replace{}, false});
  expect_round_trip(RowsEmailsArgs{TargetAll{}, true});
  expect_round_trip(Label{"Prénom"});
  expect_round_trip(Rename{2, "Nom"});
  // The order given is the information here, so the list must not be sorted on the way.
  expect_round_trip(Order{{3, 1, 2}});
  // The record carries a negative width unchanged; no limit is applied when reading or writing.
  expect_round_trip(Width{2, -40});
  expect_round_trip(HlLabel{3, "VIP"});
  expect_round_trip(MessageArg{Message{"a@b.fr", "A", std::nullopt, "S", "<p>x</p>", "ref", "blocks"}});
  expect_round_trip(Setting{"batches", {{"enabled", true}}});
  // The nullptr becomes a JSON null, which has to be written as a key because the reader refuses a
  // setting without `value`.
  expect_round_trip(Setting{"k", nullptr});
  expect_round_trip(EmailsArg{{"a@b.fr", "c@d.fr"}});
  expect_round_trip(SendingOpt{7});
  expect_round_trip(Fix{"gmial.com", "gmail.com"});
}

TEST(RowArgsWriting, ViewIsWrittenWithEveryKey) {
  // Unset optional members are written as null instead of being left out, unlike the legacy
  // condition of a MergeFunction. The exact text also fixes the defaults, such as an ascending
  // sort.
  EXPECT_EQ(nlohmann::json(ViewSpec{}).dump(),
            R"({"finder":null,"highlight":null,"search":"","sortAsc":true,"sortBy":null,"state":null})");
  EXPECT_EQ(nlohmann::json(Finder{}).dump(),
            R"({"any":false,"clicked":null,"consent":[],"domains":[],"field":null,"highlightNone":false,"highlights":[],)"
            R"("mode":"contains","opened":null,"results":null,"rules":[],"sent":null,"states":[],"text":"","unsubscribed":null})");
  // The variant's content does not know its tag. `kind` appears once the value is wrapped in
  // Target, as in the next check, so writing the bare content gives text that TargetArg would
  // refuse for lack of `kind`.
  EXPECT_EQ(nlohmann::json(TargetIds{{1}}).dump(), R"({"ids":[1]})");
  EXPECT_EQ(nlohmann::json(Target(TargetIds{{1}})).dump(), R"({"ids":[1],"kind":"ids"})");
  // Field obeys the same rule: the tag is added beside the column's own `id`.
  EXPECT_EQ(nlohmann::json(Field(FieldColumn{3})).dump(), R"({"id":3,"kind":"column"})");
}

}  // namespace
