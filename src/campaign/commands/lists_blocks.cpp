// The account blocklists' sub-commands. lists_progress is answered by the doc_call front, without
// the document, from the progress these publish.
#include "campaign/bodies/lists_bodies.hpp"
#include "campaign/bodies/poll_bodies.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/sub_command.hpp"

namespace ruvarivedo::commands {

void add_lists_blocks(Catalogue& c) {
  c.add<&bodies::lists_status>("lists_status");
  c.add<&bodies::lists_sync>("lists_sync", uses_api);
  c.add<&bodies::lists_page>("lists_page");
  c.add<&bodies::lists_emails>("lists_emails");
  c.add<&bodies::lists_add>("lists_add", uses_api);
  c.add<&bodies::lists_remove>("lists_remove", uses_api);
  c.add<&bodies::lists_export>("lists_export");
  c.add<&bodies::lists_check>("lists_check", uses_api);
  // Block reasons follow the account's lists: not an edit of the campaign.
  c.add<&bodies::blocks_refresh>("blocks_refresh", straight_through);
  c.add<&bodies::lists_progress>("lists_progress", front_only);
}

}  // namespace ruvarivedo::commands
