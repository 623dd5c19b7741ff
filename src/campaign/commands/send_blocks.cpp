// The send page's sub-commands and the sending itself. send_progress and send_cancel are answered
// by the doc_call front without the document; the sending writes the progress they read and reads
// their cancel flag.
#include "campaign/bodies/poll_bodies.hpp"
#include "campaign/bodies/send_bodies.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/sub_command.hpp"

namespace ruvarivedo::commands {

void add_send_blocks(Catalogue& c) {
  c.add<&bodies::send_state>("send_state", api_if_signed_in);
  c.add<&bodies::filters_set>("filters_set");
  c.add<&bodies::test_addresses_set>("test_addresses_set");
  c.add<&bodies::tracking_set>("tracking_set");
  c.add<&bodies::consent_declare>("consent_declare");
  c.add<&bodies::batches_plan>("batches_plan", straight_through);
  c.add<&bodies::scheduled_cancel>("scheduled_cancel", uses_api);
  c.add<&bodies::send_elsewhere_answer>("send_elsewhere_answer", api_if_signed_in);
  c.add<&bodies::send_campaign>("send_campaign", uses_api);
  c.add<&bodies::send_progress>("send_progress", front_answered);
  c.add<&bodies::send_cancel>("send_cancel", front_only);
}

}  // namespace ruvarivedo::commands
