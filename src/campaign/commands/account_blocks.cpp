// The sub-commands that read and change the signed-in account through the maker's API: the user,
// its lists, senders, sending domains and scheduled sendings.
#include "campaign/bodies/account_bodies.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/sub_command.hpp"

namespace ruvarivedo::commands {

void add_account_blocks(Catalogue& c) {
  using namespace bodies;
  c.add<&api_user>("api_user", uses_api);
  c.add<&api_lists>("api_lists", uses_api);
  c.add<&api_senders>("api_senders", uses_api);
  c.add<&api_sender_add>("api_sender_add", uses_api);
  c.add<&api_sender_remove>("api_sender_remove", uses_api);
  c.add<&api_domains>("api_domains", uses_api);
  c.add<&api_domains_reserved>("api_domains_reserved", uses_api);
  c.add<&api_domain_add>("api_domain_add", uses_api);
  c.add<&api_domain_remove>("api_domain_remove", uses_api);
  c.add<&api_domain_refresh>("api_domain_refresh", uses_api);
  c.add<&api_domain_tracking>("api_domain_tracking", uses_api);
  c.add<&api_scheduled>("api_scheduled", uses_api);
  c.add<&api_scheduled_cancel>("api_scheduled_cancel", uses_api);
  c.add<&api_check>("api_check", uses_api);
}

}  // namespace ruvarivedo::commands
