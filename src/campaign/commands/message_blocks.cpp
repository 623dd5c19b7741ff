// The message step's sub-commands: the message fields, what the editor saved and its start
// data, the message options and the merge functions. None changes a recipient row, so none
// opens an undo step.
#include "campaign/bodies/message_bodies.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/sub_command.hpp"

namespace ruvarivedo::commands {

void add_message_blocks(Catalogue& c) {
  using namespace bodies;
  c.add<&message_set>("message_set");
  c.add<&editor_saved>("editor_saved");
  c.add<&editor_init>("editor_init");
  c.add<&message_options_get>("message_options_get");
  c.add<&message_options_set>("message_options_set");
  c.add<&message_preview>("message_preview");
  c.add<&preview_attachment_open>("preview_attachment_open");
  c.add<&functions_get>("functions_get");
  c.add<&functions_set>("functions_set");
  c.add<&functions_count>("functions_count");
}

}  // namespace ruvarivedo::commands
