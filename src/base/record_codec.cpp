/*
 * Builds the English failure texts that the codec templates put in their `err` strings. The type
 * and value messages first render the offending JSON value, with strings quoted and escaped and
 * floats in plain decimal, then add what was expected. The others are formatted from keys, counts
 * and names alone. Nothing here keeps state between calls.
 */
#include "base/record_codec.hpp"

#include <charconv>
#include <fmt/format.h>
#include <cstdlib>

#include <unicode/utf8.h>


namespace ruvarivedo {

namespace args {
namespace {

// Control characters without a short escape are written as \u{hex}; every other character is
// written as received.
bool escaped_as_hex(UChar32 c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// Works by code point, not byte, so that escapes never split a multi-byte character. Each
// `continue` in the switch goes on to the next character of the loop.
void append_quoted(std::string& out, std::string_view s) {
  out += '"';
  std::int32_t i = 0;
  const auto len = std::int32_t(s.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  while (i < len) {
    const std::int32_t start = i;
    UChar32 c;
    // Moves i past the sequence it reads and sets c negative when the bytes are ill-formed;
    // `start` keeps where the sequence began so it can be copied whole.
    U8_NEXT(bytes, i, len, c);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (c < 0) {
      // Not UTF-8: shown as the replacement character, as a lossy decoding would.
      out += "\xEF\xBF\xBD";
    } else if (escaped_as_hex(c)) {
      out += fmt::format("\\u{{{:x}}}", std::uint32_t(c));
    } else {
      out.append(s.substr(std::size_t(start), std::size_t(i - start)));
    }
  }
  out += '"';
}

}  // namespace

// Takes the shortest round-trip digits from to_chars in scientific form, then moves the decimal
// point by hand.
std::string float_text(double x) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view sci(buf, ec == std::errc() ? std::size_t(end - buf) : 0);
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  if (sci == "inf") return out + "inf";
  // Returned without `out`, so a NaN loses its sign, while infinities and zero keep theirs
  // ("-inf", "-0.0").
  if (sci == "nan") return "NaN";
  if (x == 0) return out + "0.0";
  // The shortest digits d1d2...dn and the exponent: x = d1.d2...dn * 10^e, written out in plain
  // decimal, never with an exponent.
  auto epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos)) {
    if (c != '.') digits += c;
  }
  // Copied into a std::string because atoi needs a terminating null, which to_chars does not
  // write.
  const int e = std::atoi(std::string(sci.substr(epos + 1)).c_str());
  const int length = int(digits.size());
  const int kk = e + 1;  // 10^(kk-1) <= x < 10^kk
  // 1000 arrives as "1e+03": digits "1", kk 4, so three zeros are appended.
  if (kk >= length) {
    out += digits;
    out.append(std::size_t(kk - length), '0');
    out += ".0";  // a whole number keeps its decimal point
  } else if (kk > 0) {
    // 12.5 has digits "125" and kk 2: the point goes after "12".
    out += digits.substr(0, std::size_t(kk));
    out += '.';
    out += digits.substr(std::size_t(kk));
  } else {
    out += "0.";
    // 0.00000015 is 1.5e-07: digits "15", kk -6, so six zeros follow the point.
    out.append(std::size_t(-kk), '0');
    out += digits;
  }
  return out;
}

std::string describe_found(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    // Unsigned and signed integers are read apart, since an unsigned value above the int64 maximum
    // would not fit the signed type.
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case json::value_t::number_float: return "floating point `" + float_text(v.get<double>()) + "`";
    case json::value_t::string: {
      std::string out = "string ";
      append_quoted(out, v.get_ref<const json::string_t&>());
      return out;
    }
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::binary: return "byte array";
    case json::value_t::discarded: break;
  }
  // Reached for a discarded value, such as the failed parse of a map key in `parse_key`, which
  // ignores the text.
  return "unit value";
}

// For a value of the wrong JSON kind; a number of the right kind but out of range goes to
// `invalid_value`.
std::string invalid_type(const json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_found(found), expected);
}

std::string invalid_value(const json& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_found(found), expected);
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

// `at` is the zero-based position of the first element absent from the array form, hence also the
// number of elements given.
std::string invalid_length_struct(std::size_t at, std::string_view name, std::size_t fields) {
  return fmt::format("invalid length {}, expected struct {} with {} element{}", at, name, fields, fields == 1 ? "" : "s");
}

std::string invalid_length_long(std::size_t len) {
  return fmt::format("invalid length {}, expected fewer elements in array", len);
}

// `len` leaves out the tag: ["ids", [1], 5] for a one-field case reports length 2, expected 1.
std::string invalid_length_in_sequence(std::size_t len, std::size_t expected) {
  return fmt::format("invalid length {}, expected {} element{} in sequence", len, expected, expected == 1 ? "" : "s");
}

// `names` are listed in the order given, and only the two-name form uses "or".
std::string unknown_variant(std::string_view found, const std::vector<std::string_view>& names) {
  std::string out = fmt::format("unknown variant `{}`, ", found);
  switch (names.size()) {
    case 0: return out + "there are no variants";
    case 1: return out + fmt::format("expected `{}`", names[0]);
    case 2: return out + fmt::format("expected `{}` or `{}`", names[0], names[1]);
    default: break;
  }
  out += "expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

}  // namespace args

}  // namespace ruvarivedo
