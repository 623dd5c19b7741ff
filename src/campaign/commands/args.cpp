#include "campaign/commands/args.hpp"

#include <charconv>
#include <fmt/format.h>
#include <cstdlib>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "i18n/text.hpp"

namespace ruvarivedo::commands {

namespace args {
namespace {

// A code point that the reader writes as \u{hex}: controls, format and private-use characters,
// surrogates, unassigned code points, separators other than the plain space; and a combining mark
// at the very start, where it would attach to the opening quote.
bool escaped_as_hex(UChar32 c, bool first) {
  if (c == ' ') return false;
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return true;
    default:
      return first && u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND);
  }
}

void append_quoted(std::string& out, std::string_view s) {
  out += '"';
  std::int32_t i = 0;
  const auto len = std::int32_t(s.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
  while (i < len) {
    std::int32_t start = i;
    UChar32 c;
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
    } else if (escaped_as_hex(c, start == 0)) {
      out += fmt::format("\\u{{{:x}}}", std::uint32_t(c));
    } else {
      out.append(s.substr(std::size_t(start), std::size_t(i - start)));
    }
  }
  out += '"';
}

}  // namespace

std::string float_text(double x) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view sci(buf, ec == std::errc() ? std::size_t(end - buf) : 0);
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  if (x == 0) return out + "0.0";
  if (sci == "inf") return out + "inf";
  if (sci == "nan") return "NaN";
  // The shortest digits d1d2...dn and the exponent: x = d1.d2...dn * 10^e.
  auto epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos)) {
    if (c != '.') digits += c;
  }
  int e = std::atoi(std::string(sci.substr(epos + 1)).c_str());
  const int length = int(digits.size());
  const int kk = e + 1;  // 10^(kk-1) <= x < 10^kk
  const int k = kk - length;
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(std::size_t(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, std::size_t(kk));
    out += '.';
    out += digits.substr(std::size_t(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(std::size_t(-kk), '0');
    out += digits;
  } else if (length == 1) {
    out += digits;
    out += 'e';
    out += std::to_string(kk - 1);
  } else {
    out += digits[0];
    out += '.';
    out += digits.substr(1);
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

std::string describe_found(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return v.get<bool>() ? "boolean `true`" : "boolean `false`";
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
  return "unit value";
}

std::string invalid_type(const json& found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", describe_found(found), expected);
}

std::string invalid_value(const json& found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", describe_found(found), expected);
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }

std::string invalid_length_struct(std::size_t at, std::string_view name, std::size_t fields) {
  return fmt::format("invalid length {}, expected struct {} with {} element{}", at, name, fields, fields == 1 ? "" : "s");
}

std::string invalid_length_long(std::size_t len) {
  return fmt::format("invalid length {}, expected fewer elements in array", len);
}

std::string invalid_length_in_sequence(std::size_t len, std::size_t expected) {
  return fmt::format("invalid length {}, expected {} element{} in sequence", len, expected, expected == 1 ? "" : "s");
}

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

CmdError invalid_args(std::string_view e) { return cmd_error("Paramètres invalides : {e}", {{"e", std::string(e)}}); }

}  // namespace ruvarivedo::commands
