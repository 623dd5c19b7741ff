// The grid's sub-commands: view, windows of rows, user columns and highlight names.
#include "campaign/bodies/view_bodies.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/sub_command.hpp"

namespace ruvarivedo::commands {

void add_view_blocks(Catalogue& c) {
  using namespace bodies;
  c.add<&view_set>("view_set");
  c.add<&view_rows>("view_rows");
  c.add<&view_ids>("view_ids");
  c.add<&view_index>("view_index");
  c.add<&column_add>("column_add");
  c.add<&column_rename>("column_rename");
  c.add<&column_delete>("column_delete");
  c.add<&columns_reorder>("columns_reorder");
  c.add<&column_width>("column_width");
  c.add<&column_values>("column_values");
  c.add<&highlight_label_set>("highlight_label_set");
}

}  // namespace ruvarivedo::commands
