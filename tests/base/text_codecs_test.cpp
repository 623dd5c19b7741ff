/*
 * Checks four text codecs against tables of known pairs: date-times, Base64, percent escapes and
 * UTF-8. The date-time and Base64 readers refuse a malformed text as a whole, while percent_decode
 * keeps a broken escape as it stands and goes on. Where a codec has several forms, the tests show
 * which characters or parts each form accepts or writes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/base64.hpp"
#include "base/percent_codec.hpp"
#include "base/rfc3339.hpp"
#include "base/unicode_text.hpp"

namespace ruvarivedo::base {
namespace {

using std::chrono::seconds;
using std::chrono::sys_seconds;

TEST(DateTimeText, ReadsTheStoredAndTheServiceForms) {
  // `utc` is the instant in seconds since 1970, with the offset already taken off; `offset` keeps
  // the zone in minutes.
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> utc;  // none: refused
    std::int64_t frac_ns = 0;
    int offset = 0;
  };
  // 14:07 at +01:00 is 13:07 UTC, so its count is 3600 below the first one. 23:00 on 31 December
  // 1969 at -02:30 is 01:30 UTC the next day, hence 5400. Second 60 counts as the first second of
  // the next day. Fields have fixed widths and hold digits only, so "2024-3-05" and "+024" are
  // refused.
  const Case cases[] = {
      {"2024-03-05T14:07:00Z", 1709647620},
      {"2024-03-05t14:07:00z", 1709647620},
      {"2024-03-05 14:07:00Z", 1709647620},
      {"2024-03-05T14:07:00+01:00", 1709644020, 0, 60},
      {"1969-12-31T23:00:00-02:30", 5400, 0, -150},
      {"2024-03-05T14:07:00.5Z", 1709647620, 500'000'000},
      {"2024-03-05T14:07:00.123456789123Z", 1709647620, 123'456'789},  // past the ninth digit: dropped
      {"2024-02-29T23:59:60Z", 1709251200},                            // a leap second and a leap day
      {"9999-12-31T23:59:59Z", 253402300799},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-03-05T24:00:00Z", std::nullopt},
      {"2024-03-05T14:07:00", std::nullopt},  // no zone
      {"2024-03-05T14:07:00.Z", std::nullopt},
      {"2024-03-05T14:07:00+24:00", std::nullopt},
      {"2024-03-05T14:07:00+01:60", std::nullopt},
      {"2024-03-05T14:07:00+0100", std::nullopt},
      {"2024-03-05T14:07:00Z ", std::nullopt},
      {"2024-3-05T14:07:00Z", std::nullopt},
      {"+024-03-05T14:07:00Z", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto t = parse_date_time(c.text);
    // Stops the test on a mismatch, since the lines below read both optionals.
    ASSERT_EQ(t.has_value(), c.utc.has_value()) << c.text;
    if (!t) continue;
    EXPECT_EQ(t->utc.time_since_epoch().count(), *c.utc) << c.text;
    EXPECT_EQ(t->frac_ns, c.frac_ns) << c.text;
    EXPECT_EQ(t->offset_minutes, c.offset) << c.text;
  }
}

TEST(DateTimeText, FormOptionsWidenOrNarrowOneReader) {
  // Only the space is ruled out; a lower-case t still separates date and time.
  const DateTimeForm strict{.space_separator = false};
  EXPECT_FALSE(parse_date_time("2024-03-05 14:07:00Z", strict));
  EXPECT_TRUE(parse_date_time("2024-03-05T14:07:00Z", strict));
  EXPECT_TRUE(parse_date_time("2024-03-05t14:07:00+02:00", strict));

  // A text without a zone is read as UTC. Nothing else gets looser: seconds are still required, a
  // dot needs digits, and an offset once begun must be whole.
  const DateTimeForm zoneless{.zone_optional = true};
  for (std::string_view text : {"2024-03-05T14:07:00", "2024-03-05T14:07:00.250"}) {
    auto t = parse_date_time(text, zoneless);
    ASSERT_TRUE(t) << text;
    EXPECT_EQ(t->utc.time_since_epoch().count(), 1709647620) << text;
    EXPECT_EQ(t->offset_minutes, 0) << text;
  }
  EXPECT_FALSE(parse_date_time("2024-03-05T14:07", zoneless));
  EXPECT_FALSE(parse_date_time("2024-03-05T14:07:00.", zoneless));
  EXPECT_FALSE(parse_date_time("2024-03-05T14:07:00+01", zoneless));
}

TEST(DateTimeText, WritesUtcAndOwnOffsetForms) {
  EXPECT_EQ(utc_text(sys_seconds(seconds(0))), "1970-01-01T00:00:00Z");
  EXPECT_EQ(utc_text(sys_seconds(seconds(1709647620))), "2024-03-05T14:07:00Z");
  // Before 1970 the day has to be rounded down: -1 is the last second of the previous day, not a
  // negative time on 1 January.
  EXPECT_EQ(utc_text(sys_seconds(seconds(-1))), "1969-12-31T23:59:59Z");

  // Read back and written again: the same instant, the same offset, the shortest fraction.
  for (std::string_view text : {"2024-03-05T14:07:00+00:00", "2024-03-05T15:07:00.250+01:00",
                                "1969-12-31T20:30:00.000001-02:30", "2024-03-05T14:07:00.123456789+00:00"}) {
    auto t = parse_date_time(text);
    ASSERT_TRUE(t) << text;
    // The fraction is written in three, six or nine digits: .250 keeps its zero, .000001 takes
    // six.
    EXPECT_EQ(date_time_text(*t), text);
  }
  // Z and +00:00 both read as offset 0, so the writer cannot know which one it was. It writes
  // +00:00 unless the second argument asks for Z, which leaves other offsets alone.
  EXPECT_EQ(date_time_text(*parse_date_time("2024-03-05T14:07:00Z")), "2024-03-05T14:07:00+00:00");
  EXPECT_EQ(date_time_text(*parse_date_time("2024-03-05T14:07:00Z"), true), "2024-03-05T14:07:00Z");
  EXPECT_EQ(date_time_text(*parse_date_time("2024-03-05T15:07:00+01:00"), true), "2024-03-05T15:07:00+01:00");
}

TEST(Base64, EncodesBothFormsOfRfc4648) {
  struct Case {
    std::string_view bytes, padded, url;
  };
  // The lengths cover each remainder by three, which decides the padding: one byte takes two
  // characters and "==", two bytes take three and "=". The bytes fb ff bf split into 62, 63, 62,
  // 63, the two values whose characters differ between the forms. The zero bytes need an explicit
  // length, or the view would end before the first.
  for (auto [bytes, padded, url] : {Case{"", "", ""}, Case{"f", "Zg==", "Zg"}, Case{"fo", "Zm8=", "Zm8"},
                                    Case{"foo", "Zm9v", "Zm9v"}, Case{"foob", "Zm9vYg==", "Zm9vYg"},
                                    Case{"fooba", "Zm9vYmE=", "Zm9vYmE"}, Case{"foobar", "Zm9vYmFy", "Zm9vYmFy"},
                                    Case{"\xfb\xff\xbf", "+/+/", "-_-_"}, Case{std::string_view("\0\0", 2), "AAA=", "AAA"}}) {
    EXPECT_EQ(base64_encode(bytes), padded);
    EXPECT_EQ(base64_encode(bytes, Base64Form::url), url);
    EXPECT_EQ(base64_decode(padded), std::string(bytes)) << padded;
    EXPECT_EQ(base64_decode(url, Base64Form::url), std::string(bytes)) << url;
  }
}

TEST(Base64, RefusesWhatNoEncoderWrites) {
  struct Case {
    std::string_view text;
    Base64Form form;
  };
  // Each form refuses the other's characters, and the url form refuses padding. Spaces and line
  // feeds are not skipped. "Zm9vY" leaves one character over, whose six bits cannot make a byte.
  for (auto [text, form] : {Case{"Zg=", Base64Form::padded}, Case{"Zg", Base64Form::padded},
                            Case{"Z===", Base64Form::padded}, Case{"Zg==Zg==", Base64Form::padded},
                            Case{"Zm9v\n", Base64Form::padded}, Case{" Zm9v", Base64Form::padded},
                            Case{"-_-_", Base64Form::padded},
                            Case{"Zg==", Base64Form::url}, Case{"+/+/", Base64Form::url},
                            Case{"Zm9vY", Base64Form::url}, Case{"Zm 9", Base64Form::url}}) {
    EXPECT_FALSE(base64_decode(text, form)) << text;
  }
}

TEST(PercentCodec, UrlAndFormFormsOfOneEncoder) {
  // Escapes are made byte by byte, so é becomes two of them.
  EXPECT_EQ(percent_encode("a b~*/é"), "a%20b~%2A%2F%C3%A9");
  // The second argument names characters to leave as they are.
  EXPECT_EQ(percent_encode("a/b c", "/"), "a/b%20c");
  // The form variant swaps the treatment of ~ and *, and writes a space as +, so a real + has to
  // be escaped.
  EXPECT_EQ(percent_encode("a b~*+", {}, PercentForm::form), "a+b%7E*%2B");
}

TEST(PercentCodec, DecodesWholeEscapesOnly) {
  struct Case {
    std::string_view in;
    bool plus_as_space;
    std::string_view out;
  };
  // After a broken escape, decoding resumes: "%zz%41" gives "%zzA". A plus that comes from %2B
  // stays a plus even when plain ones become spaces.
  for (auto [in, plus, out] : {Case{"a%20b%2f%2F", false, "a b//"}, Case{"%C3%A9", false, "é"},
                               Case{"100%", false, "100%"}, Case{"%4", false, "%4"}, Case{"%zz%41", false, "%zzA"},
                               Case{"a+b", false, "a+b"}, Case{"a+b%2B", true, "a b+"}}) {
    EXPECT_EQ(percent_decode(in, plus), out) << in;
  }
}

TEST(Utf8Append, WritesScalarValuesAndNothingElse) {
  struct Case {
    char32_t cp;
    std::string_view out;
  };
  // The values sit where the length changes: 0x7F takes one byte, 0x80 two, 0x800 three and
  // 0x10000 four. Surrogates and values past 0x10FFFF add nothing.
  for (auto [cp, out] : {Case{U'A', "A"}, Case{0x7F, "\x7f"}, Case{0x80, "\xc2\x80"}, Case{U'é', "é"},
                         Case{0x7FF, "\xdf\xbf"}, Case{0x800, "\xe0\xa0\x80"}, Case{U'€', "€"},
                         Case{0xFFFD, "\uFFFD"}, Case{0x10000, "\xf0\x90\x80\x80"}, Case{U'𝄞', "𝄞"},
                         Case{0x10FFFF, "\xf4\x8f\xbf\xbf"}, Case{0xD800, ""}, Case{0xDFFF, ""},
                         Case{0x110000, ""}}) {
    // Starting from a non-empty string shows that the function appends, and that a refused value
    // leaves the text as it was.
    std::string s = "<";
    append_utf8(s, cp);
    EXPECT_EQ(s, "<" + std::string(out)) << std::hex << static_cast<std::uint32_t>(cp);
  }
}

}  // namespace
}  // namespace ruvarivedo::base
