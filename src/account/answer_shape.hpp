#pragma once
// The shape each call of the API must answer with. A captive portal, a proxy or a server in
// trouble can answer valid JSON that is not what was asked ({}, an array, a page of something
// else): it is refused here, once for every caller, rather than read as an empty profile or list.
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"

namespace ruvarivedo::account {

// None when `value` has the shape the call (method, path without base URL; a query is ignored)
// must answer with, or when no shape is known for that call.
std::optional<CmdError> unexpected_answer(std::string_view method, std::string_view path,
                                          const nlohmann::json& value);

}  // namespace ruvarivedo::account
