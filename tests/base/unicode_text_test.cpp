/*
 * Runs UTF-8 validation, lossy decoding and Unicode trimming over small tables of inputs and
 * expected results, each case independent of the others.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/unicode_text.hpp"

namespace ruvarivedo::base {
namespace {

TEST(Text, Utf8Validity) {
  struct Case {
    std::string_view s;
    bool ok;
  };
  for (auto [s, ok] : {Case{"", true}, Case{"plain", true}, Case{"é€𝄞", true}, Case{"\xff", false},
                       Case{"\xc3", false}, Case{"\xc0\x80", false}, Case{"\xed\xa0\x80", false},
                       Case{"\xf4\x90\x80\x80", false}, Case{"\xe2\x82", false}}) {
    EXPECT_EQ(is_valid_utf8(s), ok) << ::testing::PrintToString(std::string(s));
  }
}

TEST(Text, LossyDecodingReplacesEachMaximalSubpart) {
  struct Case {
    std::string_view in, out;
  };
  // E2 82 starts a three-byte character that "z" cuts short, so the two bytes give one U+FFFD. ED
  // may not be followed by A0, so ED A0 80 has no valid beginning longer than one byte and gives
  // three.
  for (auto [in, out] : {Case{"é€𝄞", "é€𝄞"}, Case{"a\xffz", "a\uFFFDz"}, Case{"\xe2\x82z", "\uFFFDz"},
                         Case{"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"}, Case{"\xf0\x9d\x84", "\uFFFD"},
                         Case{"\xc0\x80", "\uFFFD\uFFFD"}}) {
    EXPECT_EQ(utf8_lossy(in), out) << ::testing::PrintToString(std::string(in));
  }
}

TEST(TrimWhiteSpace, UnicodeSpacesAtBothEnds) {
  EXPECT_EQ(trim_unicode_space(" \t a b \r\n"), "a b");
  EXPECT_EQ(trim_unicode_space("\u00a0\u202fx\u3000"), "x");
  EXPECT_EQ(trim_unicode_space("  "), "");
  EXPECT_EQ(trim_unicode_space("é"), "é");  // a letter ending in a continuation byte stays
}

}  // namespace
}  // namespace ruvarivedo::base
