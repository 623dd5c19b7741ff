/*
 * Turns the text of a release manifest into a checked Manifest, or into a translated error text.
 * Fields are read in turn and the first bad one ends the reading, so a caller gets no half-filled
 * result. Notes, date and platforms may be absent or null, but a wrong type is an error. The date
 * goes through a strict parser that works at fixed positions.
 */
#include "update/manifest.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "i18n/text.hpp"
#include "update/semver.hpp"

namespace ruvarivedo::update {
namespace {

using json = nlohmann::json;

// Reads exactly `n` decimal digits from position `at`. A text that is too short, or any other
// character (a sign included), gives none, so callers can probe fixed positions without measuring
// the text first.
std::optional<int> digits(std::string_view s, std::size_t at, std::size_t n) {
  if (at + n > s.size()) return std::nullopt;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
  }
  return v;
}

std::string unreadable(std::string_view why) {
  return i18n::user_message("manifeste de version illisible : {why}", {{"why", i18n::translate_owned(why)}});
}

}  // namespace

std::optional<std::int64_t> rfc3339_seconds(std::string_view s) {
  auto year = digits(s, 0, 4), month = digits(s, 5, 2), day = digits(s, 8, 2);
  auto hour = digits(s, 11, 2), minute = digits(s, 14, 2), second = digits(s, 17, 2);
  // The numbers are tested before the separators: once `second` is read, the text has at least 19
  // characters and these positions can be indexed.
  if (!year || !month || !day || !hour || !minute || !second || s[4] != '-' || s[7] != '-' ||
      (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || s[13] != ':' || s[16] != ':')
    return std::nullopt;
  std::size_t at = 19;
  if (at < s.size() && s[at] == '.') {
    ++at;
    std::size_t start = at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == start) return std::nullopt;
  }
  if (at >= s.size()) return std::nullopt;
  int offset_minutes = 0;
  if (s[at] == 'Z' || s[at] == 'z') {
    ++at;
  } else if (s[at] == '+' || s[at] == '-') {
    auto oh = digits(s, at + 1, 2), om = digits(s, at + 4, 2);
    if (!oh || !om || at + 3 >= s.size() || s[at + 3] != ':' || *oh > 23 || *om > 59) return std::nullopt;
    // A positive offset means local time is ahead of UTC, hence the subtraction at the end:
    // 10:00:00+02:00 gives 120 minutes, so 7200 seconds come off and 08:00:00 UTC remains.
    offset_minutes = (*oh * 60 + *om) * (s[at] == '-' ? -1 : 1);
    at += 6;
  } else {
    return std::nullopt;
  }
  if (at != s.size()) return std::nullopt;
  using namespace std::chrono;
  year_month_day ymd{std::chrono::year(*year), std::chrono::month(unsigned(*month)), std::chrono::day(unsigned(*day))};
  // ok() refuses a day such as 30 February and has to come before the conversion to days. Second
  // 60 is let through as a leap second and counts as the start of the next minute.
  if (!ymd.ok() || *hour > 23 || *minute > 59 || *second > 60) return std::nullopt;
  auto days = sys_days(ymd).time_since_epoch().count();
  return std::int64_t(days) * 86400 + *hour * 3600 + *minute * 60 + *second - std::int64_t(offset_minutes) * 60;
}

std::expected<Manifest, std::string> read_manifest(std::string_view body) {
  // With exceptions turned off, malformed JSON gives a discarded value, which is no object, so the
  // next test covers both cases.
  auto j = json::parse(body, nullptr, false);
  if (!j.is_object()) return std::unexpected(unreadable("ce n'est pas un objet JSON"));
  Manifest m;
  auto version = j.find("version");
  if (version == j.end() || !version->is_string() || !parse_version(version->get<std::string>()))
    return std::unexpected(unreadable("version absente ou invalide"));
  m.version = version->get<std::string>();
  if (auto notes = j.find("notes"); notes != j.end() && !notes->is_null()) {
    if (!notes->is_string()) return std::unexpected(unreadable("notes invalides"));
    m.notes = notes->get<std::string>();
  }
  if (auto date = j.find("pub_date"); date != j.end() && !date->is_null()) {
    auto seconds = date->is_string() ? rfc3339_seconds(date->get<std::string>()) : std::nullopt;
    if (!seconds) return std::unexpected(unreadable("date de publication invalide"));
    m.date = seconds;
  }
  auto take = [&m](const json& entry) -> std::expected<void, std::string> {
    auto url = entry.find("url");
    auto signature = entry.find("signature");
    if (url == entry.end() || !url->is_string() || signature == entry.end() || !signature->is_string())
      return std::unexpected(unreadable("adresse ou signature de l'archive invalide"));
    m.url = url->get<std::string>();
    m.signature = signature->get<std::string>();
    return {};
  };
  auto platforms = j.find("platforms");
  if (platforms != j.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return std::unexpected(unreadable("liste des plates-formes invalide"));
    // An entry for this platform settles the matter: the top-level fields are then not looked at,
    // even if the entry is faulty.
    if (auto entry = platforms->find(std::string(platform_key)); entry != platforms->end()) {
      if (!entry->is_object()) return std::unexpected(unreadable("adresse ou signature de l'archive invalide"));
      TRY(take(*entry));
      return m;
    }
  }
  // Either field alone is enough to demand both. With neither, the manifest is still valid and
  // simply carries no archive.
  if (j.contains("url") || j.contains("signature"))
    TRY(take(j));
  return m;
}

}  // namespace ruvarivedo::update
