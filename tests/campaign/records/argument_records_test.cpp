// Reading the argument records of the row, domain, list-source, 360°, option, account-list and
// connector sub-commands: which keys are required, which may be null, which positions the array
// form needs, and the type text the reader names.
#include <gtest/gtest.h>

#include "campaign/records/account_records.hpp"
#include "campaign/records/application_records.hpp"
#include "campaign/records/blocklist_records.hpp"
#include "campaign/records/connector_records.hpp"
#include "campaign/records/domain_records.hpp"
#include "campaign/records/export_records.hpp"
#include "campaign/records/list_source_records.hpp"
#include "campaign/records/message_records.hpp"
#include "campaign/records/results_reply_records.hpp"
#include "campaign/records/row_args.hpp"
#include "campaign/records/send_records.hpp"
#include "campaign/records/stats360_records.hpp"
#include "campaign/records/view_records.hpp"
#include "support/record_cases.hpp"

namespace {

using namespace ruvarivedo;
using namespace ruvarivedo::records;
using ruvarivedo::testing::read_ok;
using ruvarivedo::testing::reads;
using ruvarivedo::testing::run_cases;

// Feeds JSON texts to the argument readers and checks the exact outcome. A case gives a name, a
// reader, the input and the expected error, where an empty error means that the input is accepted.
// `read_ok` then returns the record itself, to check the values that absent keys take. The records
// can be read from an object or from an array by position, and the two forms do not always allow
// the same omissions.
TEST(ArgumentRecords, SourceSyncReadsApplyAsRequiredAndRemoveMissingWithoutDefault) {
  // Null arguments behave like an empty object, so the error is about the missing `apply`. Absent
  // and null differ by key: `trust` may be left out but not be null, while `removeMissing` accepts
  // null. In the array form the second position must be present, so [true] fails and [true, null]
  // passes with the last two positions left out. The pair in `expected` must hold exactly two
  // numbers, and a short one and a long one give different messages.
  run_cases({
      {"empty object", reads<SourceSyncArgs>, "{}", "missing field `apply`"},
      {"args null", reads<SourceSyncArgs>, "null", "missing field `apply`"},
      {"only apply", reads<SourceSyncArgs>, R"({"apply": true})", ""},
      {"removeMissing null", reads<SourceSyncArgs>, R"({"apply": false, "removeMissing": null})", ""},
      {"trust null", reads<SourceSyncArgs>, R"({"apply": false, "trust": null})", "invalid type: null, expected a boolean"},
      {"apply null", reads<SourceSyncArgs>, R"({"apply": null})", "invalid type: null, expected a boolean"},
      {"expected of one", reads<SourceSyncArgs>, R"({"apply": true, "expected": [3]})",
       "invalid length 1, expected a tuple of size 2"},
      {"expected of three", reads<SourceSyncArgs>, R"({"apply": true, "expected": [3, 0, 1]})",
       "invalid length 3, expected fewer elements in array"},
      {"expected negative", reads<SourceSyncArgs>, R"({"apply": true, "expected": [-1, 0]})",
       "invalid value: integer `-1`, expected usize"},
      {"array of true alone", reads<SourceSyncArgs>, "[true]", "invalid length 1, expected struct A with 4 elements"},
      {"array of true and null", reads<SourceSyncArgs>, "[true, null]", ""},
      {"a number", reads<SourceSyncArgs>, "7", "invalid type: integer `7`, expected struct A"},
  });
  EXPECT_EQ(read_ok<SourceSyncArgs>(R"({"apply": true})"), (SourceSyncArgs{.apply = true}));
  // The array form gives the same record as the object with `apply` alone, so a null in second
  // position equals an absent key.
  EXPECT_EQ(read_ok<SourceSyncArgs>("[true, null]"), (SourceSyncArgs{.apply = true}));
  // The unknown key `extra`, with an object and a list inside, is skipped without an error and
  // does not disturb the declared keys.
  auto accepted = read_ok<SourceSyncArgs>(R"({"apply": true, "expected": [3, 0], "extra": {"any": [1]}})");
  ASSERT_TRUE(accepted.expected);
  EXPECT_EQ(*accepted.expected, (std::pair<std::uint64_t, std::uint64_t>{3, 0}));
}

TEST(ArgumentRecords, FunctionCountAndScheduledCancelReadTheirDeclaredKeys) {
  // In "[[]]" the outer array is the record by position and the inner one is the empty rule list;
  // `any` may be left out there but may not be null. A number written as text, "42", is refused
  // and not converted.
  run_cases({
      {"functions_count rules alone", reads<FunctionsCountArgs>, R"({"rules": []})", ""},
      {"functions_count array of rules", reads<FunctionsCountArgs>, "[[]]", ""},
      {"functions_count without rules", reads<FunctionsCountArgs>, R"({"any": true})", "missing field `rules`"},
      {"functions_count any null", reads<FunctionsCountArgs>, R"({"rules": [], "any": null})",
       "invalid type: null, expected a boolean"},
      {"functions_count a number", reads<FunctionsCountArgs>, "7", "invalid type: integer `7`, expected struct A"},
      {"scheduled_cancel a number", reads<sending::SendingIdArg>, R"({"sendingId": 9007199254740993})", ""},
      {"scheduled_cancel a text", reads<sending::SendingIdArg>, R"({"sendingId": "42"})",
       "invalid type: string \"42\", expected i64"},
      {"scheduled_cancel without id", reads<sending::SendingIdArg>, "{}", "missing field `sendingId`"},
      {"scheduled_cancel array of none", reads<sending::SendingIdArg>, "[]",
       "invalid length 0, expected struct SendingIdArg with 1 element"},
      {"scheduled_cancel a number alone", reads<sending::SendingIdArg>, "7",
       "invalid type: integer `7`, expected struct SendingIdArg"},
  });
  EXPECT_FALSE(read_ok<FunctionsCountArgs>(R"({"rules": []})").any);
  EXPECT_TRUE(read_ok<FunctionsCountArgs>(R"({"rules": [], "any": true})").any);
  // This value is 2^53 + 1, the first positive integer a double cannot hold. Reading it through
  // floating point would give 9007199254740992, so the comparison proves that identifiers stay
  // integers all the way.
  EXPECT_EQ(read_ok<sending::SendingIdArg>(R"({"sendingId": 9007199254740993})").sendingId, 9007199254740993);
}

TEST(ArgumentRecords, TheTypeTextsAreTheOnesTheReaderNames) {
  // The number 7 is neither an object nor an array, so the reader refuses it at once and names the
  // type it expected. That name is a text of its own, not the C++ type name: RowsReplaceArgs,
  // RowsEmailsArgs and DomainsRenameArgs all give "struct R". Renaming a C++ type must therefore
  // leave these messages as they are. The "fix" case puts the 7 inside the list, so the error
  // names the element's type and not the outer record's.
  run_cases({
      {"rows_replace", reads<RowsReplaceArgs>, "7", "invalid type: integer `7`, expected struct R"},
      {"rows_emails", reads<RowsEmailsArgs>, "7", "invalid type: integer `7`, expected struct R"},
      {"column_values", reads<ColumnValuesArgs>, "7", "invalid type: integer `7`, expected struct V"},
      {"domains_fix", reads<DomainsFixArgs>, "7", "invalid type: integer `7`, expected struct F"},
      {"fix", reads<DomainsFixArgs>, R"({"fixes": [7]})", "invalid type: integer `7`, expected struct Fix"},
      {"domains_rename", reads<DomainsRenameArgs>, "7", "invalid type: integer `7`, expected struct R"},
      {"domains_delete", reads<DomainsDeleteArgs>, "7", "invalid type: integer `7`, expected struct D"},
      {"export_rows", reads<ExportRowsArgs>, "7", "invalid type: integer `7`, expected struct E"},
      {"consent_declare", reads<sending::ConsentDeclareArgs>, "7", "invalid type: integer `7`, expected struct S"},
      {"helloasso_organizations", reads<HelloassoOrganizationsArgs>, "7", "invalid type: integer `7`, expected struct H"},
      {"edeal_populations", reads<EdealPopulationsArgs>, "7", "invalid type: integer `7`, expected struct E"},
      {"options_set", reads<OptionsSetArgs>, "7", "invalid type: integer `7`, expected struct O"},
      {"network_diagnose", reads<NetworkDiagnoseArgs>, "7", "invalid type: integer `7`, expected struct T"},
      {"lists_page", reads<ListsPageArgs>, "7", "invalid type: integer `7`, expected struct P"},
      {"lists_add", reads<ListsEditArgs>, "7", "invalid type: integer `7`, expected struct W"},
      {"stats360_highlight", reads<Stats360HighlightArgs>, "7", "invalid type: integer `7`, expected struct A"},
  });
}

TEST(ArgumentRecords, PresenceNullsAndOrderOfTheEdgeCases) {
  // With two wrong values the error is about `domains`, although `to` comes first in the text.
  // Keys are case-sensitive: `Domains` is ignored as undeclared beside `domains`. Numbers are
  // checked against their type's range and form: -1 is refused as usize, 2.0 as i64, and 65535 is
  // the last port that fits u16. In `lists_page`, `tracking` may be null but `search` may not. Its
  // array of two reports length 4, so the number in that message is not the array's size.
  // `results_refresh` accepts null arguments, yet refuses a null `full`.
  run_cases({
      {"domains_rename both numbers", reads<DomainsRenameArgs>, R"({"to": 1, "domains": 2})",
       "invalid type: integer `2`, expected a sequence"},
      {"domains_rename only to", reads<DomainsRenameArgs>, R"({"to": "a.fr"})", "missing field `domains`"},
      {"domains_rename a number among domains", reads<DomainsRenameArgs>, R"({"domains": ["a.fr", 1], "to": "b.fr"})",
       "invalid type: integer `1`, expected a string"},
      {"an undeclared key", reads<DomainsDeleteArgs>, R"({"domains": [], "Domains": 5, "x": {"y": null}})", ""},
      {"rows_emails only target", reads<RowsEmailsArgs>, R"({"target": {"kind": "all"}})", ""},
      {"rows_emails null", reads<RowsEmailsArgs>, "null", "missing field `target`"},
      {"preview index -1", reads<PreviewOpenArgs>, R"({"index": -1})", "invalid value: integer `-1`, expected usize"},
      {"preview index 0 id null", reads<PreviewOpenArgs>, R"({"index": 0, "id": null})", ""},
      {"pattern null", reads<PatternArgs>, R"({"pattern": null})", ""},
      {"pattern absent", reads<PatternArgs>, "{}", ""},
      {"fixes empty", reads<DomainsFixArgs>, R"({"fixes": []})", ""},
      {"fix without to", reads<DomainsFixArgs>, R"({"fixes": [{"from": "gmial.com"}]})", "missing field `to`"},
      {"column 2.0", reads<ColumnValuesArgs>, R"({"column": 2.0})", "invalid type: floating point `2.0`, expected i64"},
      {"results_refresh null", reads<results::FullArgs>, "null", ""},
      {"results_refresh full null", reads<results::FullArgs>, R"({"full": null})", "invalid type: null, expected a boolean"},
      {"consent_declare only declared", reads<sending::ConsentDeclareArgs>, R"({"declared": true})", ""},
      {"lists_page account and kind", reads<ListsPageArgs>, R"({"account": "a", "kind": "unsub"})", "missing field `offset`"},
      {"lists_page search null", reads<ListsPageArgs>,
       R"({"account": "a", "kind": "unsub", "search": null, "offset": 0, "limit": 1})", "invalid type: null, expected a string"},
      {"lists_page tracking null", reads<ListsPageArgs>,
       R"({"account": "a", "kind": "unsub", "tracking": null, "offset": 0, "limit": 1})", ""},
      {"lists_page array of two", reads<ListsPageArgs>, R"(["a", "unsub"])", "invalid length 4, expected struct P with 6 elements"},
      {"lists_add text only", reads<ListsEditArgs>, R"({"account": "a", "kind": "bounce", "text": "x@y.fr"})", ""},
      {"lists_remove confirm -1", reads<ListsEditArgs>, R"({"account": "a", "kind": "unsub", "confirm": -1})",
       "invalid value: integer `-1`, expected usize"},
      {"network callbackPort 65535", reads<NetworkDiagnoseArgs>,
       R"({"proxy": {"mode": "none"}, "targets": [], "callbackPort": 65535})", ""},
      {"network callbackPort 65536", reads<NetworkDiagnoseArgs>,
       R"({"proxy": {"mode": "none"}, "targets": [], "callbackPort": 65536})", "invalid value: integer `65536`, expected u16"},
      {"network callbackPort null", reads<NetworkDiagnoseArgs>,
       R"({"proxy": {"mode": "none"}, "targets": [], "callbackPort": null})", ""},
      {"highlight code null", reads<Stats360HighlightArgs>, R"({"code": null, "reaction": "opened", "reacted": true})", ""},
      {"scheduled_cancel a string", reads<SendingIdsArgs>, R"({"sendingIds": [1, "2"]})",
       "invalid type: string \"2\", expected i64"},
      {"scheduled_cancel empty", reads<SendingIdsArgs>, R"({"sendingIds": []})", ""},
      {"edeal empty", reads<EdealPopulationsArgs>, "{}", "missing field `url`"},
      {"edeal without save", reads<EdealPopulationsArgs>, R"({"url": "https://e.fr", "token": "t"})", "missing field `save`"},
      {"axonaut kinds failing", reads<AxonautStageArgs>, R"({"key": "k", "kinds": {"customers": 1}, "save": true})",
       "invalid type: integer `1`, expected a boolean"},
      {"options_set proxyPassword null", reads<OptionsSetArgs>, R"({"options": {}, "proxyPassword": null})", ""},
      {"options_set without options", reads<OptionsSetArgs>, "{}", "missing field `options`"},
  });
  // An absent `domains` reads as false, so the short form with only a target is a complete
  // request.
  EXPECT_EQ(read_ok<RowsEmailsArgs>(R"({"target": {"kind": "all"}})").domains, false);
  // An absent `by` becomes an empty text and raises no error.
  EXPECT_EQ(read_ok<sending::ConsentDeclareArgs>(R"({"declared": true})").by, "");
  // With only `text` given, the entry list reads as empty and the file, tracking and confirm
  // values stay unset, so code using the record can tell which input was supplied.
  auto added = read_ok<ListsEditArgs>(R"({"account": "a", "kind": "bounce", "text": "x@y.fr"})");
  EXPECT_TRUE(added.entries.empty());
  EXPECT_FALSE(added.file || added.tracking || added.confirm);
}

}  // namespace
