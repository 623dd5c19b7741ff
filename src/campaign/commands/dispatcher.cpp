#include "campaign/commands/dispatcher.hpp"

#include "i18n/text.hpp"

namespace ruvarivedo::commands {

Result<nlohmann::json> dispatch_doc_command(DocCallContext& ctx, std::string_view name, nlohmann::json args) {
  const auto& blocks = catalogue().blocks;
  auto it = blocks.find(name);  // hashes the view: nothing is allocated before a block is chosen
  if (it == blocks.end()) return std::unexpected(cmd_error("Opération inconnue : {cmd}", {{"cmd", std::string(name)}}));
  try {
    return it->second(ctx, std::move(args));
  } catch (const std::exception& e) {
    // Library exceptions stop at this edge and become the one internal-error message.
    return std::unexpected(internal_error(e.what()));
  }
}

}  // namespace ruvarivedo::commands
