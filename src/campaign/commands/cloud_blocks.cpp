// The Cloud sub-commands: browsing the account's Cloud space, managing its files and folders,
// checking a name, and opening and saving campaigns there. transfer_progress is answered by the
// front, without the document.
#include "campaign/bodies/cloud_bodies.hpp"
#include "campaign/bodies/poll_bodies.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/sub_command.hpp"

namespace ruvarivedo::commands {

void add_cloud_blocks(Catalogue& c) {
  c.add<&bodies::cloud_folders>("cloud_folders", uses_api);
  c.add<&bodies::cloud_list>("cloud_list", uses_api);
  c.add<&bodies::cloud_space>("cloud_space", uses_api);
  c.add<&bodies::cloud_move>("cloud_move", uses_api);
  c.add<&bodies::cloud_rename>("cloud_rename", uses_api);
  c.add<&bodies::cloud_delete>("cloud_delete", uses_api);
  c.add<&bodies::cloud_folder_create>("cloud_folder_create", uses_api);
  c.add<&bodies::cloud_folder_rename>("cloud_folder_rename", uses_api);
  c.add<&bodies::cloud_folder_delete>("cloud_folder_delete", uses_api);
  c.add<&bodies::name_check>("name_check");
  c.add<&bodies::doc_open_cloud>("doc_open_cloud", uses_api);
  c.add<&bodies::doc_save_cloud>("doc_save_cloud", uses_api | straight_through);
  c.add<&bodies::doc_save_as_cloud>("doc_save_as_cloud", uses_api | straight_through);
  c.add<&bodies::transfer_progress>("transfer_progress", front_only);
}

}  // namespace ruvarivedo::commands
