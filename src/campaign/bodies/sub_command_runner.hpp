#pragma once
// How a body runs another sub-command by name, as the page would (an update from a list source
// runs the source's import stage). The dispatcher stands above the bodies: it installs itself
// when the catalogue is built, so it is there before any body can run.
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"
#include "campaign/bodies/doc_call_context.hpp"

namespace ruvarivedo::bodies {

using SubCommandRunner = Result<nlohmann::json> (*)(DocCallContext& ctx, std::string_view name, nlohmann::json args);
void set_sub_command_runner(SubCommandRunner run);
// "Opération inconnue : {cmd}" while no runner is installed.
Result<nlohmann::json> run_sub_command(DocCallContext& ctx, std::string_view name, nlohmann::json args);

}  // namespace ruvarivedo::bodies
