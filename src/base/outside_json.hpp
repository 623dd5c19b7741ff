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
  std::function<bool(std::size_t depth, std::string_view key)> keep;
};

// The value, or the fault: "duplicate field `k`", "nesting deeper than 128 levels", or the
// reader's own short description of the error (never an excerpt of the text).
std::expected<nlohmann::json, std::string> read_outside_json(std::string_view text, const OutsideJsonOptions& options = {});

}  // namespace ruvarivedo::base
