// The sub-commands that read the signed-in account from the maker's API and answer its JSON
// unchanged: the front end reads what it needs (credit, subscription, tracking accounts ...).
#include "account/api_client.hpp"
#include "base/try.hpp"
#include "campaign/bodies/body_frame.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/sub_command.hpp"

namespace ruvarivedo::commands {
namespace {

Result<nlohmann::json> api_user(DocCallContext& ctx) {
  auto api = TRY(bodies::require_api_access(ctx));
  return account::api_get(api, "/user");
}

}  // namespace

void add_account_blocks(Catalogue& c) { c.add<&api_user>("api_user"); }

}  // namespace ruvarivedo::commands
