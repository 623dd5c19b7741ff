#pragma once
// JSON answers of the outside world (the maker's API, the connectors' services) read at the pace
// they arrive, whatever their shape. The text is checked and laid out by simdjson (its tape is
// a few passes over the bytes); the value is then built from the tape, each object's members
// sorted once and put in place in order, instead of one search of the growing object per member:
// an object of a million keys costs a sort, not a million look-ups. What is built is the value
// nlohmann's own parser gives for the same text (the last of a repeated key wins), nesting
// bounded as base::parse_json bounds it.
//
// A reader that reads only part of an answer names what it keeps: a member that `keep` refuses
// is checked as JSON but never built, so the rest of a large answer costs only its checking.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ruvarivedo::base {

struct OutsideJsonOptions {
  // A member named twice in one object makes the text unreadable ("duplicate field `k`").
  bool refuse_repeated_keys = false;
  // Called with the nesting of the object (1 for the top value's members) and the member's key;
  // false leaves the member out of the value. None: every member is built.
  std::function<bool(std::size_t depth, std::string_view key)> keep{};
};

// The value, or the fault: "duplicate field `k`", "nesting deeper than 128 levels",
// outside_json_out_of_memory when the text cannot be laid out in the memory left, or the reader's
// own short description of the error (never an excerpt of the text).
inline constexpr std::string_view outside_json_out_of_memory = "out of memory reading JSON";
std::expected<nlohmann::json, std::string> read_outside_json(std::string_view text, const OutsideJsonOptions& options = {});

// A text that should be an array, read element by element: each element that is an object is
// built (`keep` as above, its members at depth 2) and handed to `on_object` as soon as it is; the
// digest is of every value, built or not (types, keys in any order, contents), so that the same
// page sent again is known whatever its spacing or order of members.
struct OutsideArray {
  // Unreadable: not JSON or nested too deep; Wide: an integer past 64 bits, left to the plain
  // reader. A text that cannot be laid out in the memory left throws std::bad_alloc, as building
  // what it holds would.
  enum class Kind { Array, NotArray, Unreadable, Wide };
  Kind kind = Kind::Unreadable;
  std::size_t count = 0;  // the array's elements
  std::uint64_t digest = 0;
};
OutsideArray read_outside_array(std::string_view text, const std::function<bool(std::size_t depth, std::string_view key)>& keep,
                                const std::function<void(nlohmann::json&&)>& on_object);

// The digest's mixing, shared with the readers that digest a value as they go: splitmix64's
// finaliser, a value's type folded in.
std::uint64_t digest_mix(std::uint64_t x);
std::uint64_t digest_tagged(nlohmann::json::value_t type, std::uint64_t h);

}  // namespace ruvarivedo::base
