// The sub-commands about the application itself: about box, options, language, network test,
// the check of one typed address.
#include "campaign/bodies/application_bodies.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/sub_command.hpp"

namespace ruvarivedo::commands {

void add_application_blocks(Catalogue& c) {
  using namespace bodies;
  c.add<&app_info>("app_info");
  c.add<&options_get>("options_get");
  c.add<&options_set>("options_set");
  c.add<&i18n_set>("i18n_set");
  c.add<&network_diagnose>("network_diagnose");
  c.add<&email_valid>("email_valid");
}

}  // namespace ruvarivedo::commands
