/*
 * Writes instants as date and time text in a time zone shared by the whole process. Setting a name
 * resolves it to a zone pointer kept behind a mutex; formatting copies that pointer, turns the
 * instant into calendar fields, then expands the pattern from them. A null pointer stands for the
 * computer's own zone, which goes through the C library instead of the date library.
 */
#include "i18n/display_zone.hpp"

#include <ctime>
#include <shared_mutex>

#include <date/tz.h>
#include <fmt/format.h>

namespace ruvarivedo::i18n {
namespace {

struct Slot {
  std::shared_mutex mutex;
  const date::time_zone* zone = nullptr;
};

Slot& slot() {
  static Slot s;
  return s;
}

struct LocalFields {
  int year, month, day, hour, minute, second;
};

LocalFields fields_in(const date::time_zone* zone, std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  // Rounds down, not toward zero: half a second before 1970 began becomes second -1, thus 23:59:59
  // UTC and not 00:00:00.
  auto secs = floor<seconds>(instant);
  if (zone) {
    auto local = zone->to_local(secs);
    auto day = date::floor<date::days>(local);
    date::year_month_day ymd{day};
    date::hh_mm_ss<seconds> tod{local - day};
    return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())), int(tod.hours().count()),
            int(tod.minutes().count()), int(tod.seconds().count())};
  }
  std::time_t t = system_clock::to_time_t(time_point_cast<system_clock::duration>(secs));
  std::tm tm{};
  ::localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace

void set_display_time_zone(const std::optional<std::string>& name) {
  const date::time_zone* zone = nullptr;
  if (name) {
    try {
      zone = date::locate_zone(*name);
    } catch (const std::exception&) {
      zone = nullptr;  // unknown name: the computer's zone
    }
  }
  auto& s = slot();
  std::unique_lock lock(s.mutex);
  s.zone = zone;
}

std::optional<std::string> display_time_zone_name() {
  auto& s = slot();
  std::shared_lock lock(s.mutex);
  if (!s.zone) return std::nullopt;
  return std::string(s.zone->name());
}

std::string format_in_display_zone(std::chrono::system_clock::time_point instant, std::string_view pattern) {
  const date::time_zone* zone;
  {
    auto& s = slot();
    std::shared_lock lock(s.mutex);
    // The pointer is copied and the lock dropped before formatting, so one text uses one zone even
    // if the setting changes meanwhile.
    zone = s.zone;
  }
  LocalFields f = fields_in(zone, instant);
  std::string out;
  out.reserve(pattern.size() + 16);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c != '%' || i + 1 >= pattern.size()) {
      out += c;
      continue;
    }
    char k = pattern[i + 1];
    switch (k) {
      case 'Y': out += fmt::format("{:04}", f.year); break;
      case 'm': out += fmt::format("{:02}", f.month); break;
      case 'd': out += fmt::format("{:02}", f.day); break;
      case 'H': out += fmt::format("{:02}", f.hour); break;
      case 'M': out += fmt::format("{:02}", f.minute); break;
      case 'S': out += fmt::format("{:02}", f.second); break;
      case 'p': out += f.hour < 12 ? "AM" : "PM"; break;
      case '-':
        if (i + 2 < pattern.size() && pattern[i + 2] == 'I') {
          // Hours 0 and 12 both give 12, and 15 gives 3.
          int h12 = f.hour % 12 == 0 ? 12 : f.hour % 12;
          out += std::to_string(h12);
          // Two here and one from the loop pass over the three characters of %-I.
          i += 2;
          continue;
        }
        out += c;
        continue;
      // i stays on the %, so the next character is looked at again: %%Y gives % and then the year.
      default:
        out += c;  // not a field: copied as written
        continue;
    }
    ++i;
  }
  return out;
}

}  // namespace ruvarivedo::i18n
