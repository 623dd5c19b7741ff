// The domain dialog's sub-commands and the export of rows.
#include "campaign/bodies/list_tool_bodies.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/sub_command.hpp"

namespace ruvarivedo::commands {

// Registers the domain tools, giving an undo label to those whose changes form a step.
void add_list_tool_blocks(Catalogue& c) {
  using namespace bodies;
  c.add<&domains_list>("domains_list");
  c.add<&domains_typos>("domains_typos");
  c.add<&send_typos>("send_typos");
  // With a label, the front refuses the call before dispatch when no campaign is open; unlabelled
  // entries skip that check.
  c.add<&domains_fix>("domains_fix", undo("la correction des adresses mal tapées"));
  c.add<&domains_rename>("domains_rename", undo("le renommage de domaine"));
  c.add<&domains_delete>("domains_delete", undo("la suppression de domaines"));
  c.add<&domains_check>("domains_check");
  c.add<&export_rows>("export_rows");
}

}  // namespace ruvarivedo::commands
