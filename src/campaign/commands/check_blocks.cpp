// The pre-send check sub-commands. The campaign is read under the document lock; the editor
// server and the API are asked with the lock released, so the campaign stays usable meanwhile.
#include "campaign/bodies/checklist_bodies.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/sub_command.hpp"

namespace ruvarivedo::commands {

void add_check_blocks(Catalogue& c) {
  c.add<&bodies::antispam_run>("antispam_run", uses_api);
  c.add<&bodies::checklist_run>("checklist_run", uses_api);
  c.add<&bodies::steps>("steps");
}

}  // namespace ruvarivedo::commands
