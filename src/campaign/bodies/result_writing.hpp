#pragma once
// Replies: a record written as JSON, its rare failure as "Erreur interne : {e}".
#include <optional>

#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"
#include "base/record_codec.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo {

template <class T>
Result<nlohmann::json> to_json_value(const T& record) {
  try {
    return nlohmann::json(record);
  } catch (const std::exception& e) {
    return std::unexpected(internal_error(e.what()));
  }
}

// Progress records: nothing is written as null.
template <class T>
Result<nlohmann::json> to_json_value(const std::optional<T>& record) {
  if (!record) return nlohmann::json(nullptr);
  return to_json_value(*record);
}

}  // namespace ruvarivedo
