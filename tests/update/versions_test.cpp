/*
 * Pins down how the update code reads text from outside: version numbers and their order, the
 * release named in a signature comment, and publication dates. Each test walks its own table and
 * prints the failing input, and no state passes between tests.
 */
#include <gtest/gtest.h>

#include "update/manifest.hpp"
#include "update/minisign.hpp"
#include "update/semver.hpp"

namespace ruvarivedo::update {
namespace {

TEST(Versions, SemanticOrder) {
  struct Case {
    const char* lower;
    const char* higher;
  };
  // Numbers compare as integers, so 11.0.10 follows 11.0.9; in a pre-release, a number ranks below
  // a word and a prefix below its longer form.
  const Case cases[] = {
      {"11.0.1", "11.0.2"},          {"11.0.9", "11.0.10"},        {"9.9.9", "10.0.0"},
      {"11.0.1-beta", "11.0.1"},     {"11.0.1-alpha", "11.0.1-beta"}, {"11.0.1-beta.2", "11.0.1-beta.11"},
      {"11.0.1-1", "11.0.1-alpha"},  {"11.0.1-beta", "11.0.1-beta.1"},
  };
  for (const auto& c : cases) {
    auto a = parse_version(c.lower), b = parse_version(c.higher);
    // Stops the whole test before an empty result is dereferenced below.
    ASSERT_TRUE(a && b) << c.lower << " " << c.higher;
    EXPECT_EQ(compare(*a, *b), std::strong_ordering::less) << c.lower << " < " << c.higher;
    EXPECT_EQ(compare(*b, *a), std::strong_ordering::greater) << c.higher << " > " << c.lower;
  }
  EXPECT_EQ(compare(*parse_version("v11.0.1+build.7"), *parse_version("11.0.1")), std::strong_ordering::equal);
  for (auto bad : {"11.0", "11.0.1.2", "011.0.1", "11.0.x", "11.0.1-", "11.0.1-01", "", "v"})
    EXPECT_FALSE(parse_version(bad)) << bad;
}

TEST(Versions, TrustedCommentNamesTheRelease) {
  struct Case {
    const char* comment;
    bool names;
  };
  // The leading "v" and the "+linux" suffix don't affect the match.
  const Case cases[] = {
      {"version:11.0.2", true},
      {"timestamp:1\tfile:a.zip\tversion:v11.0.2", true},
      {"version:11.0.2+linux", true},
      {"version:11.0.3", false},
      {"timestamp:1 version:11.0.2", false},  // a field is what stands between tabs
      {"file:version:11.0.2", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(names_version(c.comment, "v11.0.2"), c.names) << c.comment;
}

TEST(Versions, PublicationDates) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  };
  // 10:00 at +02:00 and 05:30 at -02:30 are both 08:00 UTC; the .250 fraction is dropped, and a
  // missing offset gives no value.
  const Case cases[] = {
      {"2026-12-17T08:00:00Z", 1797494400},
      {"2026-12-17T10:00:00+02:00", 1797494400},
      {"2026-12-17T05:30:00.250-02:30", 1797494400},
      {"1970-01-01T00:00:00Z", 0},
      {"2026-12-17T08:00:00", std::nullopt},
      {"2026-02-30T08:00:00Z", std::nullopt},
      {"17/12/2026", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(rfc3339_seconds(c.text), c.seconds) << c.text;
}

}  // namespace
}  // namespace ruvarivedo::update
