// Reading the results, message, editor and check records, the personalization functions and the
// antispam answer.
#include <gtest/gtest.h>

#include "campaign/records/account_records.hpp"
#include "campaign/records/results_records.hpp"
#include "support/record_cases.hpp"

namespace {

using namespace ruvarivedo;
using namespace ruvarivedo::records;
using ruvarivedo::testing::expect_round_trip;
using ruvarivedo::testing::read_ok;
using ruvarivedo::testing::reads;
using ruvarivedo::testing::run_cases;
using nlohmann::json;

// `functions_set` reads a list of functions under `functions`; the same rules hold for the list.
struct Functions {
  // An empty object is a valid element here, so `[{}]` yields one default function while `[1]`
  // fails on the element and `{}` fails on the list itself.
  std::vector<MergeFunction> functions;
  bool operator==(const Functions&) const = default;
};
// This has to stay in the same namespace as Functions, because argument-dependent lookup on
// `args::Of<Functions>` searches the namespace of its template argument.
constexpr auto describe(args::Of<Functions>) {
  return args::record("A", args::req("functions", &Functions::functions));
}

// Two freedoms are kept apart: a key that may be absent and a key that may be null. EventsQuery's
// email may be left out but refuses null, its url accepts both, and the settings of
// DomainTrackingArgs accept null but must be present.
TEST(ResultsArgsReading, PresenceAndShapes) {
  // A case holds a label, a reader, the JSON text and the expected message, blank when the reading
  // succeeds. Numbers are judged by how they are written: -1 fits an i64 but not a usize, and 1e3
  // counts as floating point although its value is whole, so it is reported as `1000.0`. With both
  // keys missing, BatchesPlanArgs names `batches` first.
  run_cases({
      {"events_page {}", reads<EventsQuery>, "{}", ""},
      {"events_page email null", reads<EventsQuery>, R"({"email": null})", "invalid type: null, expected a string"},
      {"events_page url null", reads<EventsQuery>, R"({"url": null})", ""},
      {"events_page offset -1", reads<EventsQuery>, R"({"offset": -1})", ""},
      {"events_page offset 1.5", reads<EventsQuery>, R"({"offset": 1.5})", "invalid type: floating point `1.5`, expected i64"},
      {"results_page null", reads<ResultsQuery>, "null", ""},
      {"results_page sort null", reads<ResultsQuery>, R"({"sort": null})", "invalid type: null, expected a string"},
      {"followup {}", reads<FollowUp>, "{}", ""},
      {"followup segments of numbers", reads<FollowUp>, R"({"segments": [1]})", "invalid type: integer `1`, expected a string"},
      {"message_preview index -1", reads<IndexArgs>, R"({"index": -1})", "invalid value: integer `-1`, expected usize"},
      {"message_preview index 3.0", reads<IndexArgs>, R"({"index": 3.0})", "invalid type: floating point `3.0`, expected usize"},
      {"editor_saved only html", reads<Saved>, R"({"html": "<p>"})", ""},
      {"editor_saved without html", reads<Saved>, R"({"compiledHtml": "<p>"})", "missing field `html`"},
      {"checklist_run null", reads<ChecklistRunArgs>, "null", ""},
      {"checklist_run empty array", reads<ChecklistRunArgs>, "[]", ""},
      {"antispam_run {}", reads<AntispamRunArgs>, "{}", "missing field `editorUrl`"},
      {"batches_plan without total", reads<BatchesPlanArgs>, R"({"batches": {}})", "missing field `total`"},
      {"batches_plan without both", reads<BatchesPlanArgs>, "{}", "missing field `batches`"},
      {"batches size as float", reads<BatchesPlanArgs>, R"({"batches": {"size": 1e3}, "total": 4})",
       "invalid type: floating point `1000.0`, expected i64"},
      {"batches wrong type", reads<BatchesPlanArgs>, R"({"batches": true, "total": 4})",
       "invalid type: boolean `true`, expected struct Batches"},
      {"api_domain_tracking settings null", reads<DomainTrackingArgs>, R"({"domain": "a.fr", "settings": null})", ""},
      {"api_domain_tracking without settings", reads<DomainTrackingArgs>, R"({"domain": "a.fr"})", "missing field `settings`"},
      {"functions element {}", reads<Functions>, R"({"functions": [{}]})", ""},
      {"function name null", reads<Functions>, R"({"functions": [{"name": null}]})", "invalid type: null, expected a string"},
      {"function wrong type", reads<Functions>, R"({"functions": [1]})", "invalid type: integer `1`, expected struct MergeFunction"},
      {"functions not a list", reads<Functions>, R"({"functions": {}})", "invalid type: map, expected a sequence"},
      {"function rule wrong type", reads<Functions>, R"({"functions": [{"rules": [{"op": 1}]}]})",
       "invalid type: integer `1`, expected a string"},
  });
  EXPECT_EQ(read_ok<EventsQuery>("{}"), EventsQuery{});
  // A negative offset passes through unchanged; the reader checks the type and leaves the range
  // alone.
  EXPECT_EQ(read_ok<EventsQuery>(R"({"offset": -1})").offset, -1);
  EXPECT_EQ(read_ok<EventsQuery>(R"({"url": null})").url, std::nullopt);
  // Keys match by exact case, so `KeepMessage` is ignored as an unknown key and the member keeps
  // its default.
  EXPECT_EQ(read_ok<FollowUp>(R"({"KeepMessage": true})").keepMessage, false);
  EXPECT_EQ(read_ok<Functions>(R"({"functions": [{}]})").functions, std::vector<MergeFunction>{MergeFunction{}});
  // The null is stored as a JSON null, which keeps it distinct from an absent key, refused in the
  // table above.
  EXPECT_TRUE(read_ok<DomainTrackingArgs>(R"({"domain": "a.fr", "settings": null})").settings.is_null());
  EXPECT_EQ(read_ok<Saved>(R"({"html": "<p>", "mode": null})"), Saved{.html = "<p>"});
}

TEST(AntispamAnswerReading, DefaultsAndRequiredKeys) {
  using antispam::Analysis;
  // An f64 takes an integer such as 1 but neither text nor null. The threshold may be absent, yet
  // an explicit null does not stand for its default.
  run_cases({
      {"without status", reads<Analysis>, R"({"score": 1})", "missing field `status`"},
      {"rule without description", reads<Analysis>, R"({"score": 1, "status": "ok", "rules": [{"code": "A", "note": 1}]})",
       "missing field `description`"},
      {"rule wrong type", reads<Analysis>, R"({"score": 1, "status": "ok", "rules": ["A"]})",
       R"(invalid type: string "A", expected struct Rule)"},
      {"score as text", reads<Analysis>, R"({"score": "1", "status": "ok"})", R"(invalid type: string "1", expected f64)"},
      {"threshold null", reads<Analysis>, R"({"score": 1, "status": "ok", "threshold": null})",
       "invalid type: null, expected f64"},
  });
  // Unknown keys are dropped whatever they contain, here a nested object, and the integer 3
  // becomes 3.0.
  auto a = read_ok<Analysis>(R"({"score": 3, "status": "ok", "extra": {"deep": [1]}})");
  EXPECT_EQ(a.score, 3.0);
  EXPECT_EQ(a.threshold, 5.0);
  EXPECT_TRUE(a.rules.empty());
  // The written form carries the default threshold and the empty rule list, but not `extra`. The
  // keys come out in alphabetical order because nlohmann::json sorts them.
  EXPECT_EQ(json(a).dump(), R"({"rules":[],"score":3.0,"status":"ok","threshold":5.0})");
  // Records can also be given as arrays, matched by position: score 1.5, threshold 4, status, then
  // the rules, each itself an array of code, note and description. The description must be there
  // but may be empty.
  auto r = read_ok<Analysis>(R"([1.5, 4, "warning", [["R1", 0.5, ""]]])");
  EXPECT_EQ(r.rules, (std::vector<antispam::Rule>{{"R1", 0.5, ""}}));
}

// The records are built by position, so moving a member in one of these structs can shift values
// silently between members of the same type.
TEST(ResultsArgsWriting, WrittenRecordsReadBackUnchanged) {
  expect_round_trip(EventsQuery{4, {"open", "click"}, "a@", "https://x", -1, 100});
  expect_round_trip(EventsQuery{});
  expect_round_trip(ResultsQuery{2, "opened", "x", "email", 0, 100});
  expect_round_trip(FollowUp{3, {"unopened"}, true});
  expect_round_trip(IndexArgs{5});
  expect_round_trip(Saved{"t1", std::string(1000, 'h'), "S", "blocks", "{}"});
  expect_round_trip(ChecklistRunArgs{"2026-01-01T10:00:00+01:00", "https://e"});
  expect_round_trip(AntispamRunArgs{"https://e"});
  expect_round_trip(BatchesPlanArgs{Batches{true, 500, 30}, 1200, std::nullopt});
  expect_round_trip(DomainTrackingArgs{"a.fr", {{"open", true}}});
  // One function has its optional last member set and the other leaves it unset, so both states
  // pass through the same list.
  expect_round_trip(Functions{{MergeFunction{"f", {{"c2", "equals", "x"}}, true, "a", "b", "ancienne"}, MergeFunction{}}});
  expect_round_trip(antispam::Analysis{2.5, 5, "ok", {{"R", 1.25, "d"}}});
}

TEST(MergeFunctionWriting, LegacyConditionOnlyWhenPresent) {
  // The optional condition is left out when unset, while the other members are written even when
  // empty.
  EXPECT_EQ(json(MergeFunction{}).dump(), R"({"any":false,"ifFalse":"","ifTrue":"","name":"","rules":[]})");
  // On a temporary, `operator[]` adds a null for a missing key, so a lost key fails the comparison
  // instead of throwing.
  EXPECT_EQ(json(MergeFunction{.legacyCondition = "x"})["legacyCondition"], "x");
}

}  // namespace
