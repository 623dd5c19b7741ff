/*
 * Streams a JSON text through a SAX handler, without building a document, to find a key written
 * twice in the same object. Opening and closing brackets push and pop a level, key checks the
 * innermost one, and a callback that returns false ends the parse, so the first repeat is the one
 * reported.
 */
#include "base/repeated_keys.hpp"

#include <set>
#include <vector>

#include <nlohmann/json.hpp>

namespace ruvarivedo::base {
namespace {

using json = nlohmann::json;

// Keeps one key set per open object (an array level holds none) and stops at the first repeat.
struct RepeatedKeyWatch : json::json_sax_t {
  std::vector<std::optional<std::set<std::string>>> levels;
  std::optional<std::string> repeated;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(json::number_integer_t) override { return true; }
  bool number_unsigned(json::number_unsigned_t) override { return true; }
  bool number_float(json::number_float_t, const json::string_t&) override { return true; }
  bool string(json::string_t&) override { return true; }
  bool binary(json::binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    levels.emplace_back(std::set<std::string>{});
    return true;
  }
  bool key(json::string_t& k) override {
    // In {"a":{"a":1},"a":2} the inner a goes into a set of its own; the second outer a fails to
    // insert and is reported.
    if (!levels.empty() && levels.back() && !levels.back()->insert(k).second) {
      repeated = k;
      return false;
    }
    return true;
  }
  bool end_object() override {
    levels.pop_back();
    return true;
  }
  bool start_array(std::size_t) override {
    levels.emplace_back(std::nullopt);
    return true;
  }
  bool end_array() override {
    levels.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const json::exception&) override { return false; }
};

}  // namespace

std::optional<std::string> first_repeated_key(std::string_view text) {
  RepeatedKeyWatch watch;
  // The result is ignored: a syntax error just ends the parse, and a repeat met before it is still
  // returned.
  json::sax_parse(text.begin(), text.end(), &watch, json::input_format_t::json, false);
  return watch.repeated;
}

}  // namespace ruvarivedo::base
