/*
 * Holds read_outside_json against nlohmann's parser, then checks what it adds: a depth limit, the
 * refusal of repeated keys on request, and a `keep` function that leaves members out. Texts that
 * are objects are read twice, as written and with forty members put in front by with_many_members,
 * so that small and large objects must give the same verdict.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/outside_json.hpp"

namespace ruvarivedo::base {
namespace {

using json = nlohmann::json;

// The same object with forty more members first, out of order: large objects are sorted otherwise.
std::string with_many_members(std::string_view object) {
  // `object` must start with its brace, which is dropped below, and have at least one member: the
  // added part ends with a comma.
  std::string out = "{";
  // The names share their first sixteen bytes and are all different: 39 gives
  // "0123456789abcdef439", since 39 % 7 is 4.
  for (int i = 39; i >= 0; --i) out += "\"0123456789abcdef" + std::to_string(i % 7) + std::to_string(i) + "\":" + std::to_string(i) + ",";
  return out + std::string(object.substr(1));
}

// The value read is the plain parser's, type for type (a number's kind included).
TEST(OutsideJson, ReadsWhatThePlainParserReads) {
  // Among the cases are repeated keys, where the last value wins: {"k":1,"k":2} reads as k = 2.
  // Others are numbers at the top of the unsigned 64-bit range and beyond it.
  for (std::string_view text :
       {R"({"b":1,"a":[true,false,null],"c":{"z":"é","y":-3}})", R"([1, -1, 0, 1.5, -0.25, 1e3, 18446744073709551615])",
        R"({"k":1,"k":2,"j":{"x":1,"x":{"y":3}}})", R"("just a text")", "42", R"({"":""})",
        R"([{"id":17,"email":" a@b.fr "},{"id":18}])", R"({"big":123456789012345678901234567890})",
        R"({"esc":"a\"b\\c\u00e9\ud834\udd1e"})",
        // Keys alike in their first bytes, of lengths around 8 and 16, a repeat among them.
        R"({"0123456789abcdefXb":1,"0123456789abcdefXa":2,"0123456789abcdef":3,"0123456789abcdefXb":4,"01234567":5,)"
        R"("0123456789abcdefXa":6,"01234567\u0000":7,"0123456789abcde":8,"0123456789abcdeY":9,"0123456789abcdeX":10,)"
        R"("0123456789abcdeY":11})",
        R"({"k":1,"k\u0000":2,"k":3,"k\u0000\u0000":4,"k\u0000":5,"":6})"}) {
    for (const std::string& t : {std::string(text), text.starts_with("{") ? with_many_members(text) : std::string(text)}) {
      auto ours = read_outside_json(t);
      ASSERT_TRUE(ours) << t << ": " << ours.error();
      const json theirs = json::parse(t);
      EXPECT_EQ(*ours, theirs) << t;
      // Equality alone takes 1 and 1.0 for the same number; the written text tells them apart.
      EXPECT_EQ(ours->dump(), theirs.dump()) << t;
    }
  }
}

TEST(OutsideJson, RefusesWhatIsNotJsonOrTooDeep) {
  // Besides broken syntax, this covers a byte that is not UTF-8 and text left over after a
  // complete value.
  for (std::string_view text : {"", "{", R"({"a":})", "[1,]", "\"\xff\"", "nul", R"({"a":1} x)"})
    EXPECT_FALSE(read_outside_json(text)) << ::testing::PrintToString(std::string(text));
  // One level past the limit; the last line of the test shows that 128 levels are still read.
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  auto r = read_outside_json(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "nesting deeper than 128 levels");
  EXPECT_TRUE(read_outside_json(std::string(128, '[') + std::string(128, ']')));
}

TEST(OutsideJson, RefusesRepeatedKeysWhenAsked) {
  struct Case {
    std::string_view text;
    std::string_view repeated;  // empty: none
  };
  for (auto [text, repeated] : {Case{R"({"a":1,"b":2})", ""}, Case{R"({"a":1,"b":2,"a":3})", "a"},
                                Case{R"({"b":1,"a":1,"a":2,"b":2})", "a"}, Case{R"([{"x":1},{"y":{"z":1,"z":2}}])", "z"},
                                Case{R"({"a":{"k":1},"b":{"k":1}})", ""}, Case{R"({"n":123456789012345678901234567890,"n":2})", "n"},
                                Case{R"({"0123456789abcdefXb":1,"0123456789abcdefXa":2,"0123456789abcdefXb":3})", "0123456789abcdefXb"},
                                Case{R"({"k":1,"k\u0000":2,"k\u0000\u0000":3})", ""}, Case{R"({"k":1,"k\u0000":2,"k":3})", "k"}}) {
    // The added names clash with none of the tested ones, so the expected answer stays the same.
    for (const std::string& t : {std::string(text), text.starts_with("{") ? with_many_members(text) : std::string(text)}) {
      auto r = read_outside_json(t, {.refuse_repeated_keys = true});
      if (repeated.empty()) {
        EXPECT_TRUE(r) << t;
      } else {
        ASSERT_FALSE(r) << t;
        EXPECT_EQ(r.error(), "duplicate field `" + std::string(repeated) + "`") << t;
      }
    }
  }
  // Members left out are still looked at.
  auto r = read_outside_json(R"({"skip":{"q":1,"q":2},"kept":1})",
                             {.refuse_repeated_keys = true, .keep = [](std::size_t, std::string_view k) { return k != "skip"; }});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "duplicate field `q`");
}

TEST(OutsideJson, BuildsOnlyTheMembersKept) {
  auto r = read_outside_json(R"({"data":{"list":[{"id":1,"junk":2}],"other":{"a":1}},"noise":[1,2]})",
                             {.keep = [](std::size_t depth, std::string_view key) {
                               // Depth is 1 for the members of the outermost object. So "noise"
                               // goes at depth 1 and "other" at depth 2, while deeper down
                               // everything but "junk" stays.
                               return depth == 1 ? key == "data" : depth == 2 ? key == "list" : key != "junk";
                             }});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, json::parse(R"({"data":{"list":[{"id":1}]}})"));
}

}  // namespace
}  // namespace ruvarivedo::base
