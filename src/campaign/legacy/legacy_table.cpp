/*
 * Finds tables of an old Access database by name, streams or collects their rows, and turns cells
 * into text, integers, flags and dates. Collecting a table is built on streaming it, and both give
 * the rows one shared map from lower-cased column name to cell position. `legacy_cell` looks a
 * cell up through that map, the `legacy_value_` functions convert it, and the `_of_row` functions
 * at the end combine the two into typed records. A missing column, a null cell and a blank text
 * all end as "nothing" there, so a row lacking its main field yields no record.
 */
#include "campaign/legacy/legacy_table.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/ascii_case.hpp"
#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::legacy {

std::string table_read_error(std::string_view real, std::string_view e) {
  return i18n::user_message("Lecture de la table {real} impossible : {e}", {{"real", std::string(real)}, {"e", std::string(e)}});
}

namespace {

// The pointer leads into the database's own list of names, so callers copy the string before they
// call the database again. The first match wins.
const std::string* stored_table_name(AccessDatabase& db, std::string_view name) {
  for (const auto& n : db.table_names())
    if (base::equal_ignoring_ascii_case(n, name)) return &n;
  return nullptr;
}

// Sorting the pairs orders by number first and by name on a tie, so numbers 2 "b", 1 "z", 2 "a"
// give z, a, b.
std::vector<std::string> numbered_names(const std::vector<AccessColumn>& columns) {
  std::vector<std::pair<int, std::string>> numbered;
  for (const auto& c : columns) numbered.emplace_back(c.number, c.name);
  std::sort(numbered.begin(), numbered.end());
  std::vector<std::string> names;
  for (auto& [n, column] : numbered) names.push_back(std::move(column));
  return names;
}

}  // namespace

std::expected<std::optional<LegacyTableShape>, std::string> legacy_table_shape(AccessDatabase& db, std::string_view name) {
  const std::string* stored = stored_table_name(db, name);
  if (!stored) return std::optional<LegacyTableShape>();
  const std::string real = *stored;
  auto shape = db.table_shape(real);
  if (!shape) return std::unexpected(table_read_error(real, shape.error()));
  return std::optional<LegacyTableShape>(LegacyTableShape{numbered_names(shape->columns), shape->rows});
}

// One `row` object serves the whole table: its keys are set when the columns arrive, which must be
// before the first values, and its cells are replaced for each row. A callback that wants to keep
// a row must copy it or move its cells out.
std::expected<bool, std::string> stream_legacy_table(AccessDatabase& db, std::string_view name,
                                                     const std::function<void(const LegacyTable&)>& begin,
                                                     const std::function<void(LegacyRow&)>& on_row) {
  const std::string* stored = stored_table_name(db, name);
  if (!stored) return false;
  const std::string real = *stored;
  LegacyRow row;
  auto read = db.stream_table(
      real,
      [&](const std::vector<AccessColumn>& columns) {
        LegacyTable table;
        table.columns = numbered_names(columns);
        // Of two names with one key, the later column wins.
        auto keys = std::make_shared<LegacyColumnKeys>();
        // The position is that in `columns` as the database delivers them, which is the order of
        // the cells, not that of the sorted `table.columns`. With B numbered 2 delivered before A
        // numbered 1, the keys are b=0 and a=1 while the sorted names are A, B; indexing cells by
        // the sorted list would mix up the columns.
        for (std::size_t i = 0; i < columns.size(); ++i) keys->insert_or_assign(store::unicode_lower(columns[i].name), i);
        row.keys = std::move(keys);
        begin(table);
      },
      [&](std::vector<LegacyValue>& values) {
        // Swapping avoids copying the cells and hands the previous row's vector back to the
        // reader.
        row.cells.swap(values);
        on_row(row);
      });
  if (!read) return std::unexpected(table_read_error(real, read.error()));
  return true;
}

std::expected<std::optional<LegacyTable>, std::string> read_legacy_table(AccessDatabase& db, std::string_view name) {
  LegacyTable table;
  // Each kept row shares the key map and takes over the cells, so the names are not stored again
  // per row.
  auto found = stream_legacy_table(
      db, name, [&](const LegacyTable& t) { table.columns = t.columns; },
      [&](LegacyRow& row) { table.rows.emplace_back(row.keys, std::move(row.cells)); });
  if (!TRY(std::move(found))) return std::optional<LegacyTable>();
  return std::optional<LegacyTable>(std::move(table));
}

std::optional<std::string> format_legacy_datetime(double day_count, bool iso) {
  using namespace std::chrono;
  // The bound also keeps the product below in range: 3,000,000 days are about 2.6e14 milliseconds,
  // far within a `long long`.
  if (!std::isfinite(day_count) || std::fabs(day_count) > 3'000'000.0) return std::nullopt;
  // Rounding to whole milliseconds absorbs the error of binary fractions before the value is
  // split. For 2.5 this gives 216,000,000 ms, hence 1 January 1900 at noon: "01/01/1900 12:00".
  const long long ms = std::llround(day_count * 86'400'000.0);
  const sys_days origin = sys_days(year{1899} / December / 30);
  const sys_time<milliseconds> t = origin + milliseconds(ms);
  const sys_days day = floor<days>(t);
  const year_month_day ymd(day);
  if (!ymd.ok()) return std::nullopt;
  const hh_mm_ss<milliseconds> hms(t - day);
  const int y = int(ymd.year());
  const unsigned mo = unsigned(ymd.month()), d = unsigned(ymd.day());
  const long h = hms.hours().count(), mi = hms.minutes().count(), s = long(hms.seconds().count());
  char buf[64];
  if (iso) {
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02ld", y, mo, d, h, mi, s);
  } else if ((t - day).count() == 0) {
    std::snprintf(buf, sizeof buf, "%02u/%02u/%04d", d, mo, y);
  } else {
    std::snprintf(buf, sizeof buf, "%02u/%02u/%04d %02ld:%02ld", d, mo, y, h, mi);
  }
  return std::string(buf);
}

namespace {

std::string real_text(double v) {
  // Whole numbers below 1e15 are written without a decimal part, and negative zero becomes "0".
  // The size test comes before the cast, which is undefined for a double outside the integer's
  // range.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(v));
    return std::string(buf, end);
  }
  // The shortest decimal that reads back as the same double, never in exponent form.
  char buf[512];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return {};
  std::string s(buf, end);
  // The text uses a decimal comma: 2.5 becomes "2,5".
  std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

// Accepts one optional sign and then digits only; an empty text, a lone sign, inner spaces or a
// value outside 64 bits give nothing.
std::optional<std::int64_t> parse_decimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned digit = unsigned(c - '0');
    // Tests for overflow before multiplying. At 1844674407370955161 a next digit 5 still fits the
    // unsigned maximum, while 6 is refused.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                       : std::uint64_t(std::numeric_limits<std::int64_t>::max());
  if (magnitude > limit) return std::nullopt;
  // The lowest value has no positive counterpart in the signed type, so it is returned directly
  // rather than negated.
  if (negative) return magnitude == limit ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(magnitude);
  return std::int64_t(magnitude);
}

}  // namespace

std::string legacy_value_text(const LegacyValue& v) {
  using K = LegacyValue::Kind;
  switch (v.kind) {
    case K::null:
    case K::binary:
      return {};
    case K::boolean:
      return v.integer ? "VRAI" : "FAUX";
    case K::byte:
    case K::int16:
    case K::int32:
    case K::int64:
      return std::to_string(v.integer);
    case K::single:
    case K::real:
      return real_text(v.real);
    case K::datetime:
      return format_legacy_datetime(v.real, false).value_or("");
    case K::text:
    case K::as_text:
      return v.text;
  }
  return {};
}

std::optional<std::string> legacy_value_opt_text(const LegacyValue* v) {
  if (!v) return std::nullopt;
  const std::string text = legacy_value_text(*v);
  const std::string_view trimmed = base::trim_unicode_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// A true boolean reads as -1, as Access counts it. Reals are cut toward zero, so 2.9 gives 2 and
// 0.5 gives 0; text must be a whole number once trimmed, so "2.5" gives nothing.
std::optional<std::int64_t> legacy_value_int(const LegacyValue* v) {
  using K = LegacyValue::Kind;
  if (!v) return std::nullopt;
  switch (v->kind) {
    case K::boolean:
      return v->integer ? -1 : 0;
    case K::byte:
    case K::int16:
    case K::int32:
    case K::int64:
      return v->integer;
    case K::single:
    case K::real: {
      const double t = std::trunc(v->real);
      if (std::isnan(t)) return 0;
      // The limit is 2^63, which a double holds exactly, unlike the largest integer. Values from
      // there up are clamped because the cast would be undefined; -2^63 itself still fits, hence
      // the strict comparison below.
      if (t >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
      if (t < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
      return static_cast<std::int64_t>(t);
    }
    case K::text:
      return parse_decimal(base::trim_unicode_space(v->text));
    default:
      return std::nullopt;
  }
}

// Names are stored as given, so they must already be in lower case for `legacy_cell` to find them.
// With a repeated name the later cell is found, though both stay in `cells`.
LegacyRow::LegacyRow(std::initializer_list<std::pair<std::string, LegacyValue>> named) {
  auto k = std::make_shared<LegacyColumnKeys>();
  for (const auto& [name, value] : named) {
    k->insert_or_assign(name, cells.size());
    cells.push_back(value);
  }
  keys = std::move(k);
}

// The pointer leads into the row and is valid only while its cells stay in place. A row with fewer
// cells than columns is treated as lacking the missing ones.
const LegacyValue* legacy_cell(const LegacyRow& row, std::string_view key) {
  if (!row.keys) return nullptr;
  auto it = row.keys->find(key);
  return it == row.keys->end() || it->second >= row.cells.size() ? nullptr : &row.cells[it->second];
}

// A missing, null or non-numeric cell counts as not set: the text "-1" sets the flag, "VRAI" does
// not.
bool legacy_flag(const LegacyRow& row, std::string_view key) {
  auto n = legacy_value_int(legacy_cell(row, key));
  return n && *n != 0;
}

// Names starting with two underscores and "e-mail" in any ASCII case are excluded; "_", "_x" and
// even an empty name count as user columns.
bool is_legacy_user_column(std::string_view name) {
  if (name.size() <= 1) return true;
  if (name.substr(0, 2) == "__") return false;
  return !base::equal_ignoring_ascii_case(name, "e-mail");
}

bool filter_color_selected(const LegacyRow& row, int n) { return legacy_flag(row, "color" + std::to_string(n)); }

std::optional<LegacyAttachment> legacy_attachment_of_row(const LegacyRow& row) {
  auto path = legacy_value_opt_text(legacy_cell(row, "filepath"));
  if (!path) return std::nullopt;
  return LegacyAttachment{std::move(*path), legacy_flag(row, "perso")};
}

// Only the name is required; the other three texts fall back to empty when missing or blank.
std::optional<LegacyFunction> legacy_function_of_row(const LegacyRow& row) {
  auto name = legacy_value_opt_text(legacy_cell(row, "functionname"));
  if (!name) return std::nullopt;
  return LegacyFunction{std::move(*name), legacy_value_opt_text(legacy_cell(row, "functionsql")).value_or(""),
                        legacy_value_opt_text(legacy_cell(row, "functionresultok")).value_or(""),
                        legacy_value_opt_text(legacy_cell(row, "functionresulterr")).value_or("")};
}

std::optional<std::string> legacy_test_address_of_row(const LegacyRow& row) {
  return legacy_value_opt_text(legacy_cell(row, "avt_email"));
}

}  // namespace ruvarivedo::legacy
