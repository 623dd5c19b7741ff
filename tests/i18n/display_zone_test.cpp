/*
 * Formats fixed UTC instants in a chosen display zone and compares the text, covering the date
 * change, summer time, refused zone names and the English clock. Zone and language are set through
 * free functions and outlast a test, so the fixture puts them back after each one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <date/date.h>

#include "i18n/display_zone.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::i18n {
namespace {

using std::chrono::system_clock;

system_clock::time_point utc(int y, unsigned m, unsigned d, int hh, int mm, int ss = 0) {
  auto day = date::sys_days{date::year{y} / date::month{m} / date::day{d}};
  return system_clock::time_point(day.time_since_epoch() + std::chrono::hours(hh) + std::chrono::minutes(mm) +
                                  std::chrono::seconds(ss));
}

// The computer's zone is UTC for these tests, so "local" results are predictable.
struct ZoneTest : ::testing::Test {
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    set_display_time_zone(std::nullopt);
    set_ui_language(Language::French);
  }
};

TEST_F(ZoneTest, ParisAfterMidnightInWinterShowsTheNextDay) {
  set_display_time_zone("Europe/Paris");
  // Paris is at UTC+1 in winter, so 23:30 becomes 00:30 on the 16th.
  EXPECT_EQ(format_in_display_zone(utc(2024, 1, 15, 23, 30), "%d/%m/%Y %H:%M"), "16/01/2024 00:30");
  EXPECT_EQ(format_in_display_zone(utc(2024, 1, 15, 23, 30, 7), "%d.%m.%Y %Hh%M.%S"), "16.01.2024 00h30.07");
}

TEST_F(ZoneTest, SummerTimeChangeSkipsAnHour) {
  set_display_time_zone("Europe/Paris");
  // 31 March 2024: 02:00 local becomes 03:00.
  EXPECT_EQ(format_in_display_zone(utc(2024, 3, 31, 0, 30), "%H:%M"), "01:30");
  // The change falls at 01:00 UTC: 00:30 is shown at +1, 01:30 at +2.
  EXPECT_EQ(format_in_display_zone(utc(2024, 3, 31, 1, 30), "%H:%M"), "03:30");
}

TEST_F(ZoneTest, UnknownOrMiscasedNamesAndNoZoneUseTheComputersZone) {
  for (std::optional<std::string> name : {std::optional<std::string>("europe/paris"), std::optional<std::string>("Mars/Olympus"),
                                          std::optional<std::string>()}) {
    // Tokyo is set first so that a refused name which left the former zone in place would show
    // 08:30 and fail.
    set_display_time_zone("Asia/Tokyo");
    EXPECT_EQ(format_in_display_zone(utc(2024, 1, 15, 23, 30), "%H:%M"), "08:30");
    set_display_time_zone(name);
    EXPECT_EQ(display_time_zone_name(), std::nullopt);
    EXPECT_EQ(format_in_display_zone(utc(2024, 1, 15, 23, 30), "%Y-%m-%d %H:%M:%S"), "2024-01-15 23:30:00");
  }
}

TEST_F(ZoneTest, TwelveHourClockAndCopiedCharacters) {
  set_display_time_zone("Europe/Paris");
  set_ui_language(Language::English);
  auto pattern = std::string(translate("%d/%m/%Y à %H:%M"));
  EXPECT_EQ(format_in_display_zone(utc(2024, 3, 5, 13, 7), pattern), "03/05/2024 at 2:07 PM");
  // 23:05 UTC is 00:05 the next day in Paris, and hour 0 reads as 12 AM.
  EXPECT_EQ(format_in_display_zone(utc(2024, 3, 5, 23, 5), pattern), "03/06/2024 at 12:05 AM");
  EXPECT_EQ(format_in_display_zone(utc(2024, 3, 5, 11, 0), "%-I %p"), "12 PM");
  // A percent sign before a space, an unsupported letter or the end of the pattern is copied as it
  // stands.
  EXPECT_EQ(format_in_display_zone(utc(2024, 3, 5, 11, 0), "100% %x %"), "100% %x %");
}

}  // namespace
}  // namespace ruvarivedo::i18n
