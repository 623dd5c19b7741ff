// The doc_call front: the polls that never wait for the document are answered here; every
// other sub-command goes to the dispatcher.
#include "campaign/commands/dispatcher.hpp"
#include "campaign/commands/doc_call.hpp"

namespace ruvarivedo::commands {

Result<nlohmann::json> run_doc_command(DocCallContext& ctx, std::string_view name, nlohmann::json args) {
  return dispatch_doc_command(ctx, name, std::move(args));
}

}  // namespace ruvarivedo::commands
