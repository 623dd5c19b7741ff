#pragma once
// Turns a sub-command name into work: exact, whole, case-sensitive matching against the catalogue.
#include <string_view>

#include <nlohmann/json.hpp>

#include "campaign/commands/doc_call.hpp"
#include "campaign/commands/sub_command.hpp"

namespace ruvarivedo::commands {

Result<nlohmann::json> dispatch_doc_command(DocCallContext& ctx, std::string_view name, nlohmann::json args);

}  // namespace ruvarivedo::commands
