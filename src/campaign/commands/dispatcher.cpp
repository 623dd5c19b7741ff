#include "campaign/commands/dispatcher.hpp"

#include "i18n/text.hpp"

namespace ruvarivedo::commands {

Result<nlohmann::json> dispatch_doc_command(DocCallContext& ctx, std::string_view name, nlohmann::json args) {
  const SubCommand* entry = catalogue().find(name);
  if (!entry) return std::unexpected(cmd_error("Opération inconnue : {cmd}", {{"cmd", std::string(name)}}));
  try {
    return entry->block(ctx, std::move(args));
  } catch (const std::exception& e) {
    // Library exceptions stop at this edge and become the one internal-error message.
    return std::unexpected(internal_error(e.what()));
  }
}

}  // namespace ruvarivedo::commands
