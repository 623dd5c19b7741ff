#pragma once
// Replies: a record written as JSON, its rare failure as "Erreur interne : {e}".
#include <optional>
#include <variant>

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

// A reply that is one of several records told apart by their keys (no tag): the one it holds, as
// it is written alone.
template <class... A>
  requires(!args::TaggedDescribed<std::variant<A...>>)
Result<nlohmann::json> to_json_value(const std::variant<A...>& reply) {
  return std::visit([](const auto& r) { return to_json_value(r); }, reply);
}

}  // namespace ruvarivedo
