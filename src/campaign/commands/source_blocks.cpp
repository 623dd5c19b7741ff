// The list-source sub-commands. An update runs an outside source's import stage through the
// dispatcher, which is installed here for the bodies.
#include "campaign/bodies/source_bodies.hpp"
#include "campaign/bodies/sub_command_runner.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/dispatcher.hpp"
#include "campaign/commands/sub_command.hpp"

namespace ruvarivedo::commands {

void add_source_blocks(Catalogue& c) {
  bodies::set_sub_command_runner(&dispatch_doc_command);
  c.add<&bodies::source_get>("source_get");
  c.add<&bodies::source_unlink>("source_unlink");
  c.add<&bodies::source_sync>("source_sync", uses_api | undo_when_applied("la mise à jour depuis la source") | drops_clean_point);
}

}  // namespace ruvarivedo::commands
