#pragma once
// Replies whose JSON the core passes on as it came rather than reading it into a record: the
// maker's API answers, and a saved connection's settings. Each wrapper writes its value unchanged
// and names its TypeScript type (`ts_type`), so that the page still reads a named type.
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/record_codec.hpp"

namespace ruvarivedo::records {

// What the maker's API answered: the page reads it with care, nothing is promised of its shape.
struct ServerReply {
  nlohmann::json value;
  bool operator==(const ServerReply&) const = default;
};
inline void to_json(nlohmann::json& j, const ServerReply& r) { j = r.value; }
constexpr std::string_view ts_type(args::Of<ServerReply>) { return "unknown"; }

// connector_saved: the plain settings, and a boolean "has..." in place of each secret; null when
// nothing is saved for the service.
struct SavedConnection {
  nlohmann::json value;
  bool operator==(const SavedConnection&) const = default;
};
inline void to_json(nlohmann::json& j, const SavedConnection& r) { j = r.value; }
constexpr std::string_view ts_type(args::Of<SavedConnection>) {
  return "Record<string, string | number | boolean | null> | null";
}

}  // namespace ruvarivedo::records
