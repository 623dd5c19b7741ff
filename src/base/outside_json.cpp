#include "base/outside_json.hpp"

#include <algorithm>
#include <utility>
#include <vector>

// GCC 12 takes simdjson's string views of its own padded buffers for dangling temporaries.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#include <simdjson.h>
#pragma GCC diagnostic pop

#include "base/bounded_json.hpp"
#include "base/repeated_keys.hpp"

namespace ruvarivedo::base {
namespace {

using json = nlohmann::json;
namespace dom = simdjson::dom;

struct Member {
  std::string_view key;
  std::size_t at;  // its place in the text
  dom::element value;
};

// The object's members in key order, a repeated key's members in the order written (the last
// one is the value).
std::vector<Member> sorted_members(dom::object object) {
  std::vector<Member> members;
  members.reserve(object.size());
  std::size_t at = 0;
  for (dom::key_value_pair kv : object) members.push_back({kv.key, at++, kv.value});
  std::sort(members.begin(), members.end(), [](const Member& x, const Member& y) { return x.key != y.key ? x.key < y.key : x.at < y.at; });
  return members;
}

// The key whose second member comes first in the text, if any.
std::optional<std::string> first_repeat(const std::vector<Member>& members) {
  std::optional<std::string> out;
  std::size_t second = SIZE_MAX;
  for (std::size_t i = 1; i < members.size(); ++i)
    if (members[i].key == members[i - 1].key && (i < 2 || members[i - 2].key != members[i].key) && members[i].at < second) {
      second = members[i].at;
      out = std::string(members[i].key);
    }
  return out;
}

// The first key met twice in an object of the value, found without building anything: where
// `keep` leaves members out, their objects are still looked at.
void find_repeat(dom::element e, std::optional<std::string>& repeated) {
  if (e.is_array()) {
    for (dom::element item : e.get_array().value_unsafe())
      if (find_repeat(item, repeated), repeated) return;
  } else if (e.is_object()) {
    const std::vector<Member> members = sorted_members(e.get_object().value_unsafe());
    if ((repeated = first_repeat(members))) return;
    for (const Member& m : members)
      if (find_repeat(m.value, repeated), repeated) return;
  }
}

struct Builder {
  const OutsideJsonOptions& options;
  std::optional<std::string> repeated;  // the first key met twice, when that is refused

  // `depth`: how many objects and arrays hold the value.
  json build(dom::element e, std::size_t depth) {
    switch (e.type()) {
      case dom::element_type::ARRAY: {
        json out = json::array();
        auto& items = out.get_ref<json::array_t&>();
        const dom::array array = e.get_array().value_unsafe();
        items.reserve(array.size());
        for (dom::element item : array) {
          items.push_back(build(item, depth + 1));
          if (repeated) break;
        }
        return out;
      }
      case dom::element_type::OBJECT: return build_object(e.get_object().value_unsafe(), depth);
      case dom::element_type::STRING: return json(std::string(e.get_string().value_unsafe()));
      // The plain parser reads every integer without a sign as unsigned.
      case dom::element_type::INT64: {
        const std::int64_t v = e.get_int64().value_unsafe();
        return v >= 0 ? json(std::uint64_t(v)) : json(v);
      }
      case dom::element_type::UINT64: return json(e.get_uint64().value_unsafe());
      case dom::element_type::DOUBLE: return json(e.get_double().value_unsafe());
      case dom::element_type::BOOL: return json(e.get_bool().value_unsafe());
      case dom::element_type::NULL_VALUE: break;
    }
    return json(nullptr);
  }

  json build_object(dom::object object, std::size_t depth) {
    const std::vector<Member> members = sorted_members(object);
    if (options.refuse_repeated_keys && (repeated = first_repeat(members))) return json(nullptr);
    json out = json::object();
    auto& map = out.get_ref<json::object_t&>();
    for (std::size_t i = 0; i < members.size(); ++i) {
      const Member& m = members[i];
      if (i + 1 < members.size() && members[i + 1].key == m.key) continue;
      if (options.keep && !options.keep(depth + 1, m.key)) continue;
      map.emplace_hint(map.end(), std::string(m.key), build(m.value, depth + 1));
      if (repeated) break;
    }
    return out;
  }
};

}  // namespace

std::expected<json, std::string> read_outside_json(std::string_view text, const OutsideJsonOptions& options) {
  dom::parser parser;
  if (parser.allocate(std::max<std::size_t>(text.size(), 1), max_json_depth) != simdjson::SUCCESS)
    return std::unexpected("out of memory reading JSON");
  dom::element root;
  const simdjson::error_code error = parser.parse(text.data(), text.size(), true).get(root);
  if (error == simdjson::DEPTH_ERROR) return std::unexpected("nesting deeper than " + std::to_string(max_json_depth) + " levels");
  if (error == simdjson::NUMBER_ERROR) {
    // An integer past 64 bits, which the plain parser reads as a floating-point number: rare
    // enough to be left to it.
    auto value = parse_json(text);
    if (value && options.refuse_repeated_keys)
      if (auto key = first_repeated_key(text)) return std::unexpected("duplicate field `" + *key + "`");
    return value;
  }
  if (error) return std::unexpected(std::string("syntax error: ") + simdjson::error_message(error));
  Builder builder{options, std::nullopt};
  json value = builder.build(root, 0);
  if (!builder.repeated && options.refuse_repeated_keys && options.keep) find_repeat(root, builder.repeated);
  if (builder.repeated) return std::unexpected("duplicate field `" + *builder.repeated + "`");
  return value;
}

}  // namespace ruvarivedo::base
