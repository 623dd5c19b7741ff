// The import wizard's sub-commands.
#include "campaign/bodies/import_bodies.hpp"
#include "campaign/bodies/poll_bodies.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/sub_command.hpp"

namespace ruvarivedo::commands {

void add_import_blocks(Catalogue& c) {
  c.add<&bodies::import_preview>("import_preview");
  // A consent declaration or a linked source is not undone with the rows.
  c.add<&bodies::import_commit>("import_commit", undo("l'import") | drops_clean_point);
  c.add<&bodies::import_stage_list>("import_stage_list", stages_rows | uses_api);
  // Answered by the doc_call front while a preview or a commit reads its file.
  c.add<&bodies::import_progress>("import_progress", front_only);
  c.add<&bodies::import_stop>("import_stop", front_only);
}

}  // namespace ruvarivedo::commands
