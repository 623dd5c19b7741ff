#include "base/outside_json.hpp"

#include <algorithm>
#include <cstring>
#include <new>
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

// The container an element of that type is (its type checked by the caller), held by name: a
// range-for over the library's temporary result would outlive it.
dom::array array_of(dom::element e) {
  dom::array out;
  if (e.get_array().get(out) != simdjson::SUCCESS) return {};
  return out;
}
dom::object object_of(dom::element e) {
  dom::object out;
  if (e.get_object().get(out) != simdjson::SUCCESS) return {};
  return out;
}

// Big-endian, so that comparing two of them as integers orders their bytes as text does: a key's
// first sixteen bytes held beside it spare the sort a trip to the text for almost every comparison.
std::uint64_t prefix_at(std::string_view key, std::size_t from) {
  unsigned char bytes[8] = {};
  if (from < key.size()) std::memcpy(bytes, key.data() + from, std::min<std::size_t>(key.size() - from, 8));
  std::uint64_t v = 0;
  for (unsigned char b : bytes) v = v << 8 | b;
  return v;
}

struct Member {
  std::uint64_t head = 0, next = 0;  // the key's first sixteen bytes, zero past its end
  std::string_view key;
  std::size_t at = 0;  // its place in the text
  dom::element value;
  std::string_view text;  // the value's, when it is a text: read while the tape is walked in order
  bool is_text = false;
};

bool member_before(const Member& x, const Member& y) {
  if (x.head != y.head) return x.head < y.head;
  if (x.next != y.next) return x.next < y.next;
  if (x.key.size() > 16 || y.key.size() > 16 || x.key.size() != y.key.size())
    if (const int c = x.key.compare(y.key); c != 0) return c < 0;
  return x.at < y.at;
}

bool key_before(const Member& x, const Member& y) { return x.key != y.key ? x.key < y.key : x.at < y.at; }

// Two members of one object named alike. Where the prefixes are held (`many`), a key of sixteen
// bytes or fewer is known from them alone: the sorted members point all over the text, and a trip
// there for every neighbour would cost a cache miss each.
bool same_key(const Member& x, const Member& y, bool many) {
  if (x.key.size() != y.key.size()) return false;
  if (!many) return x.key == y.key;
  return x.head == y.head && x.next == y.next && (x.key.size() <= 16 || x.key == y.key);
}

// The object's members in key order, a repeated key's members in the order written (the last
// one is the value). A small object's keys are compared as they are.
bool holds_prefixes(std::size_t size) { return size > 32; }

std::vector<Member> sorted_members(dom::object object) {
  std::vector<Member> members;
  const std::size_t size = object.size();
  const bool many = holds_prefixes(size);
  members.reserve(size);
  std::size_t at = 0;
  for (dom::key_value_pair kv : object) {
    Member& m = members.emplace_back();
    if (many) {
      m.head = prefix_at(kv.key, 0);
      m.next = prefix_at(kv.key, 8);
    }
    m.key = kv.key;
    m.at = at++;
    m.value = kv.value;
    if (kv.value.is_string()) {
      m.text = kv.value.get_string().value_unsafe();
      m.is_text = true;
    }
  }
  const auto before = many ? member_before : key_before;
  if (!std::is_sorted(members.begin(), members.end(), before)) std::sort(members.begin(), members.end(), before);
  return members;
}

// The key whose second member comes first in the text, if any.
std::optional<std::string> first_repeat(const std::vector<Member>& members) {
  std::optional<std::string> out;
  std::size_t second = SIZE_MAX;
  const bool many = holds_prefixes(members.size());
  for (std::size_t i = 1; i < members.size(); ++i)
    if (same_key(members[i], members[i - 1], many) && (i < 2 || !same_key(members[i - 2], members[i], many)) &&
        members[i].at < second) {
      second = members[i].at;
      out = std::string(members[i].key);
    }
  return out;
}

// The first key met twice in an object of the value, found without building anything: where
// `keep` leaves members out, their objects are still looked at.
void find_repeat(dom::element e, std::optional<std::string>& repeated) {
  if (e.is_array()) {
    for (dom::element item : array_of(e))
      if (find_repeat(item, repeated), repeated) return;
  } else if (e.is_object()) {
    const std::vector<Member> members = sorted_members(object_of(e));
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
        const dom::array array = array_of(e);
        items.reserve(array.size());
        for (dom::element item : array) {
          items.push_back(build(item, depth + 1));
          if (repeated) break;
        }
        return out;
      }
      case dom::element_type::OBJECT: return build_object(object_of(e), depth);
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
    // Sorted, the members point all over the text: the bytes a few members ahead are fetched
    // while this one is built.
    constexpr std::size_t ahead = 16;
    const bool many = holds_prefixes(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i + ahead < members.size()) {
        __builtin_prefetch(members[i + ahead].key.data());
        __builtin_prefetch(members[i + ahead].text.data());
      }
      const Member& m = members[i];
      if (i + 1 < members.size() && same_key(members[i + 1], m, many)) continue;
      if (options.keep && !options.keep(depth + 1, m.key)) continue;
      map.emplace_hint(map.end(), std::string(m.key), m.is_text ? json(std::string(m.text)) : build(m.value, depth + 1));
      if (repeated) break;
    }
    return out;
  }
};

constexpr std::uint64_t golden = 0x9e3779b97f4a7c15ull;

std::uint64_t text_hash(std::string_view s) { return std::hash<std::string_view>{}(s); }

// An object's members are summed, so that the same members in another order give the same digest.
std::uint64_t digest_of(dom::element e) {
  switch (e.type()) {
    case dom::element_type::ARRAY: {
      std::uint64_t acc = 0, count = 0;
      for (dom::element item : array_of(e)) {
        acc = digest_mix(acc ^ digest_of(item)) + golden;
        ++count;
      }
      return digest_tagged(json::value_t::array, digest_mix(acc + count));
    }
    case dom::element_type::OBJECT: {
      std::uint64_t acc = 0, count = 0;
      for (dom::key_value_pair kv : object_of(e)) {
        acc += digest_mix(text_hash(kv.key) * golden + digest_of(kv.value));
        ++count;
      }
      return digest_tagged(json::value_t::object, digest_mix(acc + count));
    }
    case dom::element_type::STRING: return digest_tagged(json::value_t::string, text_hash(e.get_string().value_unsafe()));
    case dom::element_type::INT64: {
      const std::int64_t v = e.get_int64().value_unsafe();
      return digest_tagged(v >= 0 ? json::value_t::number_unsigned : json::value_t::number_integer, std::uint64_t(v));
    }
    case dom::element_type::UINT64: return digest_tagged(json::value_t::number_unsigned, e.get_uint64().value_unsafe());
    case dom::element_type::DOUBLE: return digest_tagged(json::value_t::number_float, std::hash<double>{}(e.get_double().value_unsafe()));
    case dom::element_type::BOOL: return digest_tagged(json::value_t::boolean, e.get_bool().value_unsafe());
    case dom::element_type::NULL_VALUE: break;
  }
  return digest_tagged(json::value_t::null, 0);
}

// The text laid out on the parser's tape, or the error.
simdjson::error_code parse_tape(dom::parser& parser, std::string_view text, dom::element& root) {
  if (parser.allocate(std::max<std::size_t>(text.size(), 1), max_json_depth) != simdjson::SUCCESS) return simdjson::MEMALLOC;
  return parser.parse(text.data(), text.size(), true).get(root);
}

}  // namespace

std::uint64_t digest_mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

std::uint64_t digest_tagged(json::value_t type, std::uint64_t h) { return digest_mix(h ^ (std::uint64_t(type) << 56)); }

OutsideArray read_outside_array(std::string_view text, const std::function<bool(std::size_t, std::string_view)>& keep,
                                const std::function<void(json&&)>& on_object) {
  dom::parser parser;
  dom::element root;
  const simdjson::error_code error = parse_tape(parser, text, root);
  if (error == simdjson::NUMBER_ERROR) return {OutsideArray::Kind::Wide};
  if (error == simdjson::MEMALLOC) throw std::bad_alloc();
  if (error) return {};
  OutsideArray out{OutsideArray::Kind::NotArray, 0, digest_of(root)};
  if (!root.is_array()) return out;
  out.kind = OutsideArray::Kind::Array;
  const OutsideJsonOptions options{false, keep};
  Builder builder{options, std::nullopt};
  for (dom::element item : array_of(root)) {
    ++out.count;
    if (item.is_object()) on_object(builder.build(item, 1));
  }
  return out;
}

std::expected<json, std::string> read_outside_json(std::string_view text, const OutsideJsonOptions& options) {
  dom::parser parser;
  dom::element root;
  const simdjson::error_code error = parse_tape(parser, text, root);
  if (error == simdjson::MEMALLOC) return std::unexpected(std::string(outside_json_out_of_memory));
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
