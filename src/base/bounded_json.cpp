#include "base/bounded_json.hpp"

#include <fmt/format.h>

namespace ruvarivedo::base {
namespace {

// Where the nesting first goes past the limit, as a line and a column (both from 1), or none.
// Brackets inside strings do not count; a text that is not JSON at all is left to the parser.
struct Place {
  std::size_t line, column;
};
std::optional<Place> too_deep(std::string_view text) {
  std::size_t depth = 0, line = 1, line_start = 0;
  bool in_string = false, escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
      case '[':
      case '{':
        if (++depth > max_json_depth) return Place{line, i - line_start + 1};
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      case '\n':
        ++line;
        line_start = i + 1;
        break;
      default: break;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string json_error_text(const nlohmann::json::exception& e) {
  std::string_view text = e.what();
  // "[json.exception.parse_error.101] " first: the library's own numbering.
  if (text.starts_with("[json.exception.")) {
    if (auto close = text.find("] "); close != std::string_view::npos) text.remove_prefix(close + 2);
  }
  // "...; last read: '<the text read so far of the current token>'" and what follows it.
  if (auto excerpt = text.find("; last read: "); excerpt != std::string_view::npos) text = text.substr(0, excerpt);
  return std::string(text);
}

std::expected<nlohmann::json, std::string> parse_json(std::string_view text) {
  if (auto at = too_deep(text))
    return std::unexpected(
        fmt::format("nesting deeper than {} levels at line {}, column {}", max_json_depth, at->line, at->column));
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(json_error_text(e));
  }
}

}  // namespace ruvarivedo::base
