#pragma once
// JSON that comes from outside the program (requests of a page or a script, setting values of a
// campaign file, answers of a server). Two guarantees on top of the plain parser:
// - nesting is limited when the text is read: copying, comparing, writing or destroying a value
//   recurses once per level, so a value nested a hundred thousand levels deep would exhaust the
//   stack long after the parse succeeded;
// - a failure is described by its place and its kind only, never by an excerpt of the text, which
//   may hold a token or a password.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ruvarivedo::base {

// Deeper than any record of the program and than anything the page writes.
inline constexpr std::size_t max_json_depth = 128;

// The value, or the reader's description of the fault ("parse error at line 1, column 7: syntax
// error while parsing value - invalid literal", "nesting deeper than 128 levels at line 1,
// column 129").
std::expected<nlohmann::json, std::string> parse_json(std::string_view text);

// A library failure as text without the excerpt of the input that the JSON library appends to
// its parse errors.
std::string json_error_text(const nlohmann::json::exception& e);

}  // namespace ruvarivedo::base
