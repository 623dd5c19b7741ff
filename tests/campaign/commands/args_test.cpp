// The argument reader: shapes, presence, number kinds, the reader's texts and the message around
// them. Record families have their own tables under tests/campaign/records/.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>

#include "campaign/commands/args.hpp"
#include "campaign/records/cloud_records.hpp"
#include "campaign/records/results_records.hpp"
#include "campaign/records/row_args.hpp"
#include "i18n/text.hpp"
#include "support/reading.hpp"

namespace {

using namespace ruvarivedo;
using namespace ruvarivedo::records;
using ruvarivedo::testing::reading_error;
using ruvarivedo::testing::read_ok;
using nlohmann::json;

// Every number kind in one record, for the range checks.
struct Numbers {
  // The tests set a single key at a time and expect no missing-field error, so these members count
  // as optional keys and keep their defaults when absent.
  std::int64_t i64 = 0;
  std::uint64_t count = 0;
  std::uint16_t port = 0;
  std::uint32_t u32 = 0;
  std::int32_t i32 = 0;
  double f64 = 0;
  // Same C++ type as `count`, so the type alone cannot tell the two apart. `describe` passes
  // args::as<args::U64> for this one, and its errors then say "expected u64" where those of
  // `count` say "expected usize".
  std::uint64_t u64 = 0;
  bool operator==(const Numbers&) const = default;
};
constexpr auto describe(args::Of<Numbers>) {
  using N = Numbers;
  return args::record("N", args::def("i64", &N::i64), args::def("count", &N::count), args::def("port", &N::port),
                      args::def("u32", &N::u32), args::def("i32", &N::i32), args::def("f64", &N::f64),
                      args::def("u64", &N::u64, args::as<args::U64>));
}

// A text enum and a map with decimal keys, as other records use them.
enum class Reaction { Any, Opened, Clicked };
// The texts stand in the order of the enumerators. TextEnumsAndCodeMaps relies on it: "opened",
// second in the list, must read as Reaction::Opened and be written back as "opened".
constexpr auto describe_enum(args::Of<Reaction>) { return args::text_enum<Reaction>({"any", "opened", "clicked"}); }

struct Choice {
  Reaction reaction = Reaction::Any;
  // JSON object keys are text, so the numbers travel as "-2" and "3". The reader turns them back
  // into integers and refuses any other spelling of a number, such as "03".
  std::map<std::int64_t, std::string> names;
  bool operator==(const Choice&) const = default;
};
constexpr auto describe(args::Of<Choice>) {
  return args::record("C", args::def("reaction", &Choice::reaction), args::def("names", &Choice::names));
}

// The text holds just enough digits to identify the double, padded with zeros where the exponent
// goes further. For example 2^64 is 18446744073709551616, but the digits 18446744073709552 already
// single it out, so three zeros follow: "18446744073709552000.0".
TEST(ArgsText, FloatingPointIsTheShortestDecimalTextThatReadsBack) {
  struct {
    double x;
    const char* text;
  } cases[] = {
      {2.0, "2.0"},
      {1e3, "1000.0"},
      {1.5, "1.5"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {12.34, "12.34"},
      {0.001234, "0.001234"},
      {0.00001, "0.00001"},
      {1.5e-7, "0.00000015"},
      {-2.5e-3, "-0.0025"},
      {1e15, "1000000000000000.0"},
      // Whole numbers keep ".0" at any size; no exponent is ever written.
      {1e16, "10000000000000000.0"},
      {1234e30, "1234000000000000000000000000000000.0"},
      {18446744073709551616.0, "18446744073709552000.0"},
      {-9.223372036854776e18, "-9223372036854776000.0"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  for (const auto& c : cases) EXPECT_EQ(args::float_text(c.x), c.text) << c.text;
  // The extremes of the double range are written out in full and still read back.
  for (double x : {1.7976931348623157e308, 5e-324, 2.2250738585072014e-308}) {
    // The three values are the largest double, the smallest subnormal and the smallest normal one,
    // where an exponent would be most tempting.
    std::string text = args::float_text(x);
    EXPECT_EQ(text.find('e'), std::string::npos) << text;
    // Exact equality is intended: the text must give back the same double, not a close one.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), x) << text;
  }
  // The largest double is about 1.8 times 10^308, so its whole part has 308 + 1 digits. The
  // unsigned literals match the type of size().
  EXPECT_EQ(args::float_text(1.7976931348623157e308).size(), 309u + 2u);  // 309 digits and ".0"
}

TEST(ArgsText, ValuesAreDescribedByKind) {
  struct {
    const char* json_text;
    // Literals such as "\xC2\xA0" "b" are split on purpose: a hex escape swallows every hex digit
    // after it, so "\xA0b" would be taken as one escape.
    const char* found;
  } cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-1", "integer `-1`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"2.0", "floating point `2.0`"},
      {"1e3", "floating point `1000.0`"},
      {"[1]", "sequence"},
      {"{}", "map"},
      {R"("x")", R"(string "x")"},
      {R"("a\"b\\c")", R"(string "a\"b\\c")"},
      {R"("l1\nl2\r\t\u0000")", R"(string "l1\nl2\r\t\0")"},
      // Other control characters are shown by code, C1 controls included.
      {R"("\u0001\u001f\u007f\u0085\u009f")", R"(string "\u{1}\u{1f}\u{7f}\u{85}\u{9f}")"},
      // Everything else is shown as received: letters, marks, spaces and invisible characters.
      {R"("é ü 日本 😀")", R"(string "é ü 日本 😀")"},
      {R"("a\u00a0b\u202fc\u200bd\u00a0")", "string \"a\xC2\xA0" "b\xE2\x80\xAF" "c\xE2\x80\x8B" "d\xC2\xA0\""},
      {R"("\u0301e")", "string \"\xCC\x81" "e\""},
      {R"("it's")", R"(string "it's")"},
  };
  for (const auto& c : cases) EXPECT_EQ(args::describe_found(json::parse(c.json_text)), c.found) << c.json_text;
}

// The wording has a form of its own for no variant, for one, for two joined by "or", and a comma
// list after "one of" when there are three.
TEST(ArgsText, VariantListsFollowTheirCount) {
  EXPECT_EQ(args::unknown_variant("x", {}), "unknown variant `x`, there are no variants");
  EXPECT_EQ(args::unknown_variant("x", {"a"}), "unknown variant `x`, expected `a`");
  EXPECT_EQ(args::unknown_variant("x", {"email", "column"}), "unknown variant `x`, expected `email` or `column`");
  EXPECT_EQ(args::unknown_variant("sel", {"ids", "view", "all"}), "unknown variant `sel`, expected one of `ids`, `view`, `all`");
}

// `null` reads like an empty object, so the complaint is about the missing key and not about the
// type. An array fills the fields by position. Keys are case-sensitive, unknown keys are ignored,
// but surplus array elements are an error.
TEST(ParseArgs, ShapesOfTheArguments) {
  struct {
    const char* args;
    // An empty text means that the reading succeeds; the later tables use the same convention.
    const char* error;
  } cases[] = {
      {"{}", "missing field `path`"},
      {"null", "missing field `path`"},
      {"true", "invalid type: boolean `true`, expected struct PathArg"},
      {R"("a.ruvarivedo")", R"(invalid type: string "a.ruvarivedo", expected struct PathArg)"},
      {"5", "invalid type: integer `5`, expected struct PathArg"},
      {R"({"path": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"path": null})", "invalid type: null, expected a string"},
      {R"({"path": [1]})", "invalid type: sequence, expected a string"},
      {R"({"path": {}})", "invalid type: map, expected a string"},
      {R"({"Path": "a"})", "missing field `path`"},
      {R"({"path": "a", "extra": [1, {"x": null}]})", ""},
      {R"(["a"])", ""},
      {"[]", "invalid length 0, expected struct PathArg with 1 element"},
      {R"(["a", "b"])", "invalid length 2, expected fewer elements in array"},
      // Elements are read before the length is judged.
      {R"([5, "b"])", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(reading_error<PathArg>(c.args), c.error) << c.args;
  // The positional and the keyed form must give equal records, not merely both be accepted.
  EXPECT_EQ(read_ok<PathArg>(R"(["a"])"), read_ok<PathArg>(R"({"path": "a"})"));
}

TEST(ParseArgs, WrongValueIsReportedBeforeMissingKeyAndSmallestKeyFirst) {
  // Keys are visited in byte order: `cloud` before `name`.
  EXPECT_EQ(reading_error<NameCheckArgs>(R"({"name": 7, "cloud": 1})"), "invalid type: integer `1`, expected a boolean");
  // The message names the record as its description does, here `A`, and not by the C++ type
  // NameCheckArgs.
  EXPECT_EQ(reading_error<NameCheckArgs>("5"), "invalid type: integer `5`, expected struct A");
  // Missing keys are named in declaration order, after every present value was read.
  EXPECT_EQ(reading_error<Rename>("{}"), "missing field `id`");
  // `id` is missing here as well, but the wrong value that is present wins.
  EXPECT_EQ(reading_error<Rename>(R"({"label": 5})"), "invalid type: integer `5`, expected a string");
  // `limit` sorts before `offset`, so it is the one reported.
  EXPECT_EQ(reading_error<Window>(R"({"limit": "x", "offset": null})"), R"(invalid type: string "x", expected usize)");
  EXPECT_EQ(reading_error<BatchesPlanArgs>("{}"), "missing field `batches`");
  // An empty object is enough for `batches`, so the reader gets as far as the next missing key.
  EXPECT_EQ(reading_error<BatchesPlanArgs>(R"({"batches": {}})"), "missing field `total`");
}

// The two kinds of refusal differ. An integer out of range is an "invalid value", while a
// floating-point number is an "invalid type" even when it is whole, as 2.0 is. The parser holds
// integers beyond 64 bits as doubles: 9223372036854775808 still fits the unsigned kind and is an
// invalid value for i64, but 18446744073709551616 no longer fits and is an invalid type for usize.
TEST(ParseArgs, NumberKindsAndRanges) {
  struct {
    const char* args;
    const char* error;
  } cases[] = {
      {R"({"i64": 9223372036854775807})", ""},
      {R"({"i64": -9223372036854775808})", ""},
      {R"({"i64": 9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      // Below the signed range the number is held as floating point.
      {R"({"i64": -9223372036854775809})", "invalid type: floating point `-9223372036854776000.0`, expected i64"},
      {R"({"i64": 2.0})", "invalid type: floating point `2.0`, expected i64"},
      {R"({"i64": 1e3})", "invalid type: floating point `1000.0`, expected i64"},
      {R"({"i64": "3"})", R"(invalid type: string "3", expected i64)"},
      {R"({"count": 18446744073709551615})", ""},
      {R"({"count": 18446744073709551616})", "invalid type: floating point `18446744073709552000.0`, expected usize"},
      {R"({"count": -1})", "invalid value: integer `-1`, expected usize"},
      {R"({"count": 1.5})", "invalid type: floating point `1.5`, expected usize"},
      {R"({"port": 65535})", ""},
      {R"({"port": 65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"port": -1})", "invalid value: integer `-1`, expected u16"},
      {R"({"port": 80.0})", "invalid type: floating point `80.0`, expected u16"},
      {R"({"u32": 4294967295})", ""},
      {R"({"u32": 4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"i32": -2147483649})", "invalid value: integer `-2147483649`, expected i32"},
      {R"({"u64": -5})", "invalid value: integer `-5`, expected u64"},
      {R"({"u64": 0.5})", "invalid type: floating point `0.5`, expected u64"},
      {R"({"f64": true})", "invalid type: boolean `true`, expected f64"},
      {R"({"f64": null})", "invalid type: null, expected f64"},
  };
  for (const auto& c : cases) EXPECT_EQ(reading_error<Numbers>(c.args), c.error) << c.args;

  auto n = read_ok<Numbers>(
      R"({"i64": -9223372036854775808, "count": 18446744073709551615, "port": 65535, "f64": 3, "u64": 7})");
  EXPECT_EQ(n.i64, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(n.count, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(n.port, 65535);
  // An integer is accepted where a double is expected, so 3 becomes 3.0. The reverse is refused in
  // the table above.
  EXPECT_EQ(n.f64, 3.0);
  EXPECT_EQ(n.u64, 7u);
  // Integers built in C++ (rather than parsed) are held with the signed kind: same reading.
  json built = {{"count", std::int64_t(4)}, {"port", std::int64_t(-1)}};
  EXPECT_EQ(read_value<Numbers>(json{{"count", std::int64_t(4)}})->count, 4u);
  // `count` comes first in byte order and reads well, so the error is the one about `port`.
  EXPECT_EQ(read_value<Numbers>(std::move(built)).error(), "invalid value: integer `-1`, expected u16");
}

// An enum value comes either as its text or as a map with exactly one key whose value is null, so
// maps with no key or two keys are refused. The texts match exactly: "Opened" is unknown although
// "opened" exists.
TEST(ParseArgs, TextEnumsAndCodeMaps) {
  struct {
    const char* args;
    const char* error;
  } cases[] = {
      {R"({"reaction": "clicked"})", ""},
      {R"({"reaction": {"opened": null}})", ""},
      {R"({"reaction": "Opened"})", "unknown variant `Opened`, expected one of `any`, `opened`, `clicked`"},
      {R"({"reaction": {"opened": 1}})", "invalid type: integer `1`, expected unit"},
      {R"({"reaction": {}})", "invalid value: map, expected map with a single key"},
      {R"({"reaction": {"opened": null, "clicked": null}})", "invalid value: map, expected map with a single key"},
      {R"({"reaction": 1})", "invalid type: integer `1`, expected string or map"},
      {R"({"names": {"3": "VIP", "-2": "x"}})", ""},
      {R"({"names": {"abc": "x"}})", R"(invalid value: string "abc", expected i64)"},
      {R"({"names": {"03": "x"}})", R"(invalid value: string "03", expected i64)"},
      {R"({"names": {"3": 3}})", "invalid type: integer `3`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(reading_error<Choice>(c.args), c.error) << c.args;
  Choice c{Reaction::Opened, {{-2, "x"}, {3, "VIP"}}};
  EXPECT_EQ(read_ok<Choice>(R"({"reaction": {"opened": null}, "names": {"3": "VIP", "-2": "x"}})"), c);
  // Whichever form was read, the enum is written as plain text. The JSON object sorts its keys as
  // text, so `names` precedes `reaction` although it is declared second, and "-2" precedes "3"
  // because '-' sorts before the digits.
  EXPECT_EQ(json(c).dump(), R"({"names":{"-2":"x","3":"VIP"},"reaction":"opened"})");
}

TEST(ParseArgs, MessageIsTranslatedButTheReaderTextIsNot) {
  EXPECT_EQ(ruvarivedo::testing::run_block<PathArg>(json::object())["error"], "Paramètres invalides : missing field `path`");
  // The language is set through a free function, outside any fixture, and other tests expect
  // French. It is set back as soon as the reply is made and before the check, and the reply keeps
  // the text it was built with.
  i18n::set_ui_language(i18n::Language::English);
  auto reply = ruvarivedo::testing::run_block<PathArg>(json::object());
  i18n::set_ui_language(i18n::Language::French);
  EXPECT_EQ(reply["error"], "Invalid parameters: missing field `path`");
}

// Declared outside the test because counting_body is handed over as a template argument and cannot
// capture a local. The test resets it before counting.
int body_runs = 0;
// Fails with a message of its own, so the caller can tell an error from the body apart from an
// error in reading the arguments.
Result<json> counting_body(commands::DocCallContext&, Label&&) {
  ++body_runs;
  return fail("Aucune campagne ouverte.");
}
Result<json> no_args_body(commands::DocCallContext&) { return json("ran"); }

// A failed reading must end the call before the body starts, since a body may change the document.
// The counter shows this directly: 0 after the bad arguments, 1 after the good ones.
TEST(ParseArgs, BodyRunsOnlyAfterAReading) {
  commands::DocCallContext ctx;
  body_runs = 0;
  auto bad = commands::args_block<Label, &counting_body>(ctx, json::object());
  EXPECT_EQ(bad.error().message, "Paramètres invalides : missing field `label`");
  EXPECT_EQ(body_runs, 0);
  auto good = commands::args_block<Label, &counting_body>(ctx, json{{"label", "Nom"}});
  EXPECT_EQ(good.error().message, "Aucune campagne ouverte.");
  EXPECT_EQ(body_runs, 1);
  // Without arguments anything is accepted and nothing is read.
  for (json any : {json("x"), json(5), json::array({1}), json(nullptr)})
    EXPECT_EQ(*commands::plain_block<&no_args_body>(ctx, std::move(any)), "ran");
}

// Follows from `null` being read as an empty object: a record without required keys gets its
// defaults, and one with a required key still names it.
TEST(ParseArgs, ArgumentsWithoutAnyRequiredKeyAcceptNull) {
  EXPECT_EQ(read_ok<OptPath>("null"), OptPath{});
  EXPECT_EQ(read_ok<EventsQuery>("null"), EventsQuery{});
  EXPECT_EQ(reading_error<Spec>("null"), "missing field `spec`");
}

TEST(ParseArgs, TextsAndListsAreMovedOutOfTheArguments) {
  // One mebibyte is far beyond what std::string can store inside the object itself. A moved string
  // then keeps its heap buffer, so comparing addresses tells a move from a copy. With a short text
  // the address would change even on a move.
  json a = {{"html", std::string(1 << 20, 'x')}};
  const char* html = a["html"].get_ref<std::string&>().data();
  auto saved = commands::parse_args<Saved>(std::move(a));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->html.data(), html);

  json rows = json::array();
  for (int i = 0; i < 3; ++i) rows.push_back({{"email", std::string(100, char('a' + i))}});
  // Taken before `rows` moves into `b`. Moving a JSON array hands over its storage, so the element
  // and its text stay where they were.
  const char* second = rows[1]["email"].get_ref<std::string&>().data();
  json b = json::object();
  b["rows"] = std::move(rows);
  auto insert = commands::parse_args<Insert>(std::move(b));
  ASSERT_TRUE(insert);
  // The same address means that the text inside each list element is moved too. Looking at the
  // second row shows that this is not limited to the first.
  EXPECT_EQ(insert->rows[1].email.data(), second);
}

}  // namespace
