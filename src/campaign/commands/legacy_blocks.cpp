// The sub-commands of the previous product generation: its notice, and its campaign files
// converted into new campaigns.
#include "campaign/bodies/legacy_bodies.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/sub_command.hpp"

namespace ruvarivedo::commands {

void add_legacy_blocks(Catalogue& c) {
  c.add<&bodies::legacy_status>("legacy_status");
  c.add<&bodies::legacy_notice_dismiss>("legacy_notice_dismiss");
  c.add<&bodies::legacy_import>("legacy_import");
}

}  // namespace ruvarivedo::commands
