#pragma once
// The tracking account of a campaign, fixed before each sending: a campaign that already left
// for real goes on with the account it started with; otherwise the account chosen on the send
// page (or the account's first) is stored, which the requests then carry.
#include <optional>
#include <string>

#include "account/api_access.hpp"
#include "base/cmd_error.hpp"
#include "campaign/store/file/doc_slot.hpp"

namespace ruvarivedo::sending {

// GET /user without the document lock, then the check and the store under it.
Result<void> resolve_tracking_account(const store::DocState& state, const std::optional<account::ApiAccess>& api,
                                      const std::optional<std::string>& tracking_account, bool real);

}  // namespace ruvarivedo::sending
