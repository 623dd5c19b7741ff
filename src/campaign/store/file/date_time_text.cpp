/*
 * Reads a date and time with a mandatory zone into a UTC instant, a separate count of nanoseconds
 * and the zone offset in minutes. Fixed positions are read first, then a cursor walks the optional
 * fraction and the zone, and must end exactly at the end of the text.
 */
#include "campaign/store/file/date_time_text.hpp"

namespace ruvarivedo::store {

using namespace std::chrono;

bool read_digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

std::optional<DateTimeText> parse_date_time(std::string_view s) {
  auto digits = [&](std::size_t at, std::size_t n, int& out) { return read_digits(s, at, n, out); };
  int y, mo, d, h, mi, se;
  // Nineteen fixed characters plus at least one for the zone: this length check makes the direct
  // indexing up to s[16] valid.
  if (s.size() < 20 || !digits(0, 4, y) || s[4] != '-' || !digits(5, 2, mo) || s[7] != '-' || !digits(8, 2, d))
    return std::nullopt;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return std::nullopt;
  if (!digits(11, 2, h) || s[13] != ':' || !digits(14, 2, mi) || s[16] != ':' || !digits(17, 2, se)) return std::nullopt;
  std::size_t at = 19;
  std::int64_t nanos = 0;
  if (at < s.size() && s[at] == '.') {
    std::size_t first = ++at;
    // Each digit weighs a tenth of the one before: ".25" gives 250,000,000. After nine digits the
    // scale is 0, so further ones are accepted but add nothing.
    std::int64_t scale = 100'000'000;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
      nanos += (s[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    if (at == first) return std::nullopt;
  }
  int offset = 0;
  if (at < s.size() && (s[at] == 'Z' || s[at] == 'z')) {
    ++at;
  } else if (at < s.size() && (s[at] == '+' || s[at] == '-')) {
    int oh, om;
    if (!digits(at + 1, 2, oh) || at + 3 >= s.size() || s[at + 3] != ':' || !digits(at + 4, 2, om) || oh > 23 ||
        om > 59)
      return std::nullopt;
    offset = (oh * 60 + om) * (s[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != s.size()) return std::nullopt;
  year_month_day ymd{year(y), month(unsigned(mo)), day(unsigned(d))};
  // Second 60 is let through for leap seconds; the sum below carries it into the next minute.
  if (!ymd.ok() || h > 23 || mi > 59 || se > 60) return std::nullopt;
  // Local time minus offset gives UTC: 12:00 at +02:00 becomes 10:00, with 120 kept as the offset.
  return DateTimeText{sys_days(ymd) + hours(h) + minutes(mi) + seconds(se) - minutes(offset), nanos, offset};
}

}  // namespace ruvarivedo::store
