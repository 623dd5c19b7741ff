#pragma once
// The account's blocklists on the maker's server: the synchronisation of the lists into the local
// cache (incremental when it can be, whole when it must), adding and removing addresses, and the
// verification of addresses against the server's red list within the account's daily cap.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "account/api_access.hpp"
#include "account/api_client.hpp"
#include "base/cmd_error.hpp"
#include "campaign/records/blocklist_records.hpp"
#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::blocklists {

using records::ChecksStatus;
using records::Kind;

inline constexpr int sync_page_size = 5000;
inline constexpr std::size_t edit_chunk = 100;
inline constexpr std::size_t check_chunk = 5000;
// A removal of more addresses than this, or of the whole list, needs the user's confirmation.
inline constexpr std::size_t mass_removal = 10;

// What the account's list of lists announces for an unsubscribe list.
struct ServerListState {
  std::optional<std::string> cs;
  std::optional<std::int64_t> last_id;
};

// One unsubscribe list ("unsub@{id}") or the bounce list, from the server into the cache.
Result<void> sync_list(const account::ApiAccess& api, store::sqlite::Connection& conn, const std::string& kind,
                       bool bounce, const account::Pairs& pairs, bool force, const std::optional<ServerListState>& server);

// Every list of the account; a list that fails keeps its entries and records its failure. False
// at once when a synchronisation of the same file runs already.
Result<bool> sync_account_lists(const account::ApiAccess& api, const std::filesystem::path& db, bool force);

// The number of addresses sent.
Result<std::uint64_t> add_list_addresses(const account::ApiAccess& api, const std::filesystem::path& db, Kind kind,
                                         const std::optional<std::string>& tracking,
                                         const std::vector<std::string>& addresses);

struct Removal {
  std::uint64_t count = 0;
  std::optional<std::string> backup;  // written before a mass removal
};
Result<Removal> remove_list_addresses(const account::ApiAccess& api, const std::filesystem::path& db, Kind kind,
                                      const std::optional<std::string>& tracking,
                                      const std::vector<std::string>& addresses, std::optional<std::uint64_t> confirm,
                                      const std::filesystem::path& backups);

// At most `limit` addresses sent (none: all); answers reused for a day; a failed request
// suspends the verification (until 00:05 Paris time after the daily cap, six hours otherwise)
// instead of failing the call.
Result<ChecksStatus> check_addresses(const account::ApiAccess& api, const std::filesystem::path& db,
                                     const std::vector<std::string>& addresses, std::optional<std::size_t> limit);
// The end of the pause a failure at `t` starts: the daily cap's, or any other failure's.
std::int64_t verification_pause_end(std::int64_t t, bool daily_cap);

}  // namespace ruvarivedo::blocklists
