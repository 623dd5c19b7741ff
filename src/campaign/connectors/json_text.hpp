#pragma once
// Reading an outside service's JSON answer into text cells. Keys are looked up exactly first, then
// without regard to ASCII case, since services are not consistent about "Email" and "email".
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ruvarivedo::connectors {

using json = nlohmann::json;

// Nesting deeper than this is shown as its compact text rather than walked: an answer built to
// recurse without end must not exhaust the worker's stack.
inline constexpr int json_text_depth_cap = 64;

// The value under `key` of an object: the exact key, else the first key (in byte order) equal to
// it without regard to ASCII case; nothing for another value or no such key.
const json* json_get(const json& value, std::string_view key);
// The text of the value under `key` (see json_value_text for strings, numbers and booleans);
// arrays and objects give their compact JSON text.
std::string json_field_text(const json& value, std::string_view key);
// A cell's text: strings trimmed, null empty, numbers and booleans as JSON, arrays and objects
// as the texts of their elements (values only), the empty ones left out, joined by ", ".
std::string json_value_text(const json& value);

// The first n characters (code points, not bytes) of a text.
std::string leading_chars(std::string_view text, std::size_t n);

}  // namespace ruvarivedo::connectors
