/*
 * Both text functions find their member through json_get; json_value_text flattens a nested value
 * by recursion, whereas json_field_text leaves an array or object as JSON.
 */
#include "campaign/connectors/json_text.hpp"

#include "base/ascii_case.hpp"
#include "base/unicode_text.hpp"

namespace ruvarivedo::connectors {
namespace {

// Compact JSON text that never throws on invalid UTF-8 taken from the service.
std::string compact(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

// `out` and `first` are shared by the whole recursion, so separators fall only between texts that
// are not empty: {"a":"x","b":["",null,"y"]} gives "x, y".
void append_value_text(const json& v, int depth, std::string& out, bool& first) {
  auto add = [&](std::string_view text) {
    if (text.empty()) return;
    if (!first) out += ", ";
    out += text;
    first = false;
  };
  if (v.is_null()) return;
  if (v.is_string()) return add(base::trim_unicode_space(v.get_ref<const std::string&>()));
  if (!v.is_array() && !v.is_object()) return add(compact(v));
  if (depth >= json_text_depth_cap) return add(compact(v));
  for (const auto& item : v) append_value_text(item, depth + 1, out, first);
}

}  // namespace

// The pointer leads into `value`, which must outlive it. With both "Email" and "email" present,
// "EMAIL" finds "Email", as capitals sort first.
const json* json_get(const json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  if (auto it = value.find(key); it != value.end()) return &*it;
  for (auto it = value.begin(); it != value.end(); ++it)
    if (base::equal_ignoring_ascii_case(it.key(), key)) return &*it;
  return nullptr;
}

std::string json_field_text(const json& value, std::string_view key) {
  const json* found = json_get(value, key);
  if (!found || found->is_null()) return {};
  if (found->is_string()) return std::string(base::trim_unicode_space(found->get_ref<const std::string&>()));
  return compact(*found);
}

std::string json_value_text(const json& value) {
  std::string out;
  bool first = true;
  append_value_text(value, 0, out, first);
  return out;
}

std::string leading_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < n; ++count) {
    // The first byte is taken whatever it is, so malformed text still advances; then its
    // continuation bytes follow. Two characters of "élan" are three bytes.
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return std::string(text.substr(0, i));
}

}  // namespace ruvarivedo::connectors
