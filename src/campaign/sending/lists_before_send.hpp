#pragma once
// Before a real sending: the account's blocklists brought up to date, the addresses about to be
// sent checked by the server, the campaign's block reasons refreshed from both, and a stop when
// some address would make the server refuse the whole sending.
#include <filesystem>
#include <optional>
#include <string>

#include "account/api_access.hpp"
#include "base/cmd_error.hpp"
#include "campaign/blocklists/lists_cache.hpp"
#include "campaign/store/file/doc_slot.hpp"

namespace ruvarivedo::sending {

// The largest number of addresses lists_check sends in one call.
inline constexpr std::size_t check_limit = 50000;

Result<void> refresh_lists_before_send(const store::DocState& state, const std::filesystem::path& work_dir,
                                       const std::optional<account::ApiAccess>& api, const std::string& account);

// refresh_block_reasons on the open campaign; the number of rows whose reason changed.
Result<std::int64_t> refresh_block_reasons_in_doc(const store::DocState& state, const blocklists::BlockKeys& keys);

// The stop for addresses the server would refuse the sending for (after they were red-listed).
CmdError critical_addresses_error(const std::vector<std::string>& critic);

}  // namespace ruvarivedo::sending
