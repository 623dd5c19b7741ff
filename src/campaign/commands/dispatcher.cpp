#include "campaign/commands/dispatcher.hpp"

#include "i18n/text.hpp"

namespace ruvarivedo::commands {

Result<nlohmann::json> dispatch_doc_command(DocCallContext& ctx, std::string_view name, nlohmann::json args) {
  const SubCommand* entry = catalogue().find(name);
  // The front's own polls are not the dispatcher's names (send_progress is both).
  if (!entry || entry->facts.front_only) return std::unexpected(cmd_error("Opération inconnue : {cmd}", {{"cmd", std::string(name)}}));
  // A library's exception goes on up to the edge of the call's task (app/invoke_handler.cpp).
  return entry->block(ctx, std::move(args));
}

}  // namespace ruvarivedo::commands
