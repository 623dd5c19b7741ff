// The attachments dialog's sub-commands: the shared files stored in the campaign and the
// one-file-per-recipient pattern. Each answers the attachments state.
#include "campaign/bodies/attachment_bodies.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/sub_command.hpp"

namespace ruvarivedo::commands {

void add_attachment_blocks(Catalogue& c) {
  using namespace bodies;
  c.add<&attachments_list>("attachments_list");
  c.add<&attachment_add>("attachment_add");
  c.add<&attachment_rename>("attachment_rename");
  c.add<&attachment_remove>("attachment_remove");
  c.add<&attachment_open>("attachment_open");
  c.add<&personal_attachment_set>("personal_attachment_set");
  c.add<&personal_attachment_guess>("personal_attachment_guess");
  c.add<&api_cloud_upload>("api_cloud_upload", uses_api);
  c.add<&cloud_file_forget>("cloud_file_forget", uses_api);
}

}  // namespace ruvarivedo::commands
