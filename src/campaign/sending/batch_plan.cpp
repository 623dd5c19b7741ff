/*
 * Turns the batch settings, a recipient total and an optional start text into dated slots, or into
 * a refusal message for the user. Times travel as an instant plus the offset they are written in:
 * the start is parsed once, each slot is computed from that instant, and the result is formatted
 * back in the same offset. The planner takes the current time as an argument, so the same inputs
 * and clock value give the same plan.
 */
#include "campaign/sending/batch_plan.hpp"

#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "campaign/store/file/date_time_text.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::sending {
namespace {

using namespace std::chrono;

std::string strftime_in(const OffsetTime& t, const std::string& pattern) {
  // Shifting the instant by its offset first lets gmtime_r yield the wall clock of that offset,
  // whatever the machine's time zone.
  auto local = floor<seconds>(t.instant) + minutes(t.offset_minutes);
  std::time_t secs = system_clock::to_time_t(time_point_cast<system_clock::duration>(local));
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char buf[128];
  std::size_t n = std::strftime(buf, sizeof buf, pattern.c_str(), &tm);
  return std::string(buf, n);
}

std::string thousands(std::uint64_t n) { return i18n::format_thousands(static_cast<std::int64_t>(n)); }

}  // namespace

std::optional<OffsetTime> parse_offset_time(std::string_view s) {
  auto read = store::parse_date_time(s);
  if (!read) return std::nullopt;
  return OffsetTime{Nanos(read->utc) + nanoseconds(read->frac_ns), read->offset_minutes};
}

std::string format_offset_time(const OffsetTime& t) {
  std::string out = strftime_in(t, "%Y-%m-%dT%H:%M:%S");
  if (t.offset_minutes == 0) return out + "Z";
  // The sign is written apart from the digits: -90 gives "-01:30", where dividing the negative
  // number would put a sign on both parts.
  int m = t.offset_minutes < 0 ? -t.offset_minutes : t.offset_minutes;
  return out + fmt::format("{}{:02}:{:02}", t.offset_minutes < 0 ? '-' : '+', m / 60, m % 60);
}

OffsetTime local_now() {
  auto now = system_clock::now();
  std::time_t secs = system_clock::to_time_t(now);
  std::tm tm{};
  ::localtime_r(&secs, &tm);
  return OffsetTime{time_point_cast<nanoseconds>(now), int(tm.tm_gmtoff / 60)};
}

OffsetTime utc_now() { return OffsetTime{time_point_cast<nanoseconds>(system_clock::now()), 0}; }

std::int64_t min_batch_interval(std::int64_t size) {
  // Rounded up, so 5,000 e-mails still need 15 minutes but 5,001 (15.003) need 16.
  auto m = static_cast<std::int64_t>(std::ceil(double(size < 0 ? 0 : size) * 0.003));
  return m < 15 ? 15 : m;
}

std::variant<std::vector<BatchSlot>, std::string> plan_batches(const Batches& b, std::uint64_t total,
                                                               const std::optional<std::string>& start_text,
                                                               const OffsetTime& now) {
  OffsetTime start = now;
  if (start_text) {
    auto parsed = parse_offset_time(*start_text);
    if (!parsed) return i18n::user_message("Date d'envoi illisible.");
    start = *parsed;
  }
  // A size below 2 counts as 1 here, so a total of 0 or 1 gets its single slot before the size is
  // judged.
  const std::uint64_t size1 = b.size >= 2 ? std::uint64_t(b.size) : 1;
  if (total <= size1 || !b.enabled) {
    BatchSlot one{std::nullopt, total};
    if (start_text) one.at = format_offset_time(start);
    return std::vector<BatchSlot>{one};
  }
  if (b.size <= 0) return i18n::user_message("Indiquez le nombre d'e-mails par tranche.");
  const std::uint64_t size = std::uint64_t(b.size);
  // Rounded up: 2,500 addresses by 1,000 make 3 batches, the last carrying 500.
  const std::uint64_t n = (total + size - 1) / size;
  if (n > max_batches)
    return i18n::user_message(
        "{n} tranches de {size} : c'est au-delà de {max} tranches. Augmentez la taille des tranches (au moins {min}).",
        {{"n", thousands(n)}, {"size", thousands(size)}, {"max", thousands(max_batches)},
         {"min", thousands((total + max_batches - 1) / max_batches)}});
  const std::int64_t min_interval = min_batch_interval(b.size);
  // With at most 100 batches, this cap also keeps the multiplication below in range: 99 steps of
  // 129,600 minutes are about 7.7e17 nanoseconds, which fits 64 bits.
  if (b.intervalMinutes > max_interval_minutes)
    return i18n::user_message("Espacement trop grand : l'envoi ne peut pas être planifié à plus de 90 jours.");
  if (b.intervalMinutes < min_interval)
    return i18n::user_message(
        "Espacez les tranches d'au moins {min} minutes (le temps de faire partir {size} e-mails).",
        {{"min", std::to_string(min_interval)}, {"size", thousands(size)}});
  const auto step = minutes(b.intervalMinutes);
  OffsetTime last{start.instant + step * std::int64_t(n - 1), start.offset_minutes};
  // The step is positive by now, so the last batch is the latest and checking it covers the
  // others.
  if (last.instant > now.instant + seconds(max_schedule_seconds))
    return i18n::user_message(
        "La dernière tranche partirait le {date} : l'envoi ne peut pas être planifié à plus de 90 jours. Réduisez "
        "l'espacement ou augmentez la taille des tranches.",
        {{"date", strftime_in(last, i18n::translate_owned("%d/%m/%Y à %H:%M"))}});
  std::vector<BatchSlot> slots;
  slots.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    BatchSlot s{std::nullopt, i + 1 < n ? size : total - (n - 1) * size};
    // Without a start text the first slot has no time; later ones need theirs, counted from now.
    if (i > 0 || start_text) s.at = format_offset_time({start.instant + step * std::int64_t(i), start.offset_minutes});
    slots.push_back(std::move(s));
  }
  return slots;
}

}  // namespace ruvarivedo::sending
