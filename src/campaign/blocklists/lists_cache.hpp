#pragma once
// The local copy of one account's blocklists: one SQLite file per account in the application-data
// folder's "lists" folder, holding the entries of every list (kind "unsub@{id}" per unsubscribe
// list, "bounce", "complaint"), each list's synchronisation state and the address verification's
// answers. Every operation opens its own connection and closes it when it ends. Also here: the
// reads of a list for the page and the export, the addresses of a pasted text, and the block keys
// that decide which recipients must not be mailed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/records/blocklist_records.hpp"
#include "campaign/records/grid_records.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::blocklists {

using records::Kind;
using records::ListEntry;
using records::ListStatus;
namespace sqlite = store::sqlite;

// ---------------------------------------------------------------- the file

// <parent of base>/lists/<key>.db, the key being the account text with every character other
// than ASCII letters, digits and "-" turned into "_". Failure: "Compte inconnu : reconnectez-vous."
// when nothing but "_" is left.
Result<std::filesystem::path> account_lists_db_path(const std::filesystem::path& base, std::string_view account);
// <parent of base>/Sauvegardes
std::filesystem::path backups_dir(const std::filesystem::path& base);

// Opens (creating it and its folder), waits up to 10 s on a locked file, brings the schema to the
// current version: an older file loses its lists (the next synchronisation reloads them) but
// keeps its verification answers.
Result<sqlite::Connection> open_lists_db(const std::filesystem::path& db);
// "Listes du compte : erreur de la copie locale ({e})."
CmdError lists_db_error(std::string_view e);

// The cached unsubscribe lists (id, caption), in the server's order.
Result<std::vector<std::pair<std::string, std::optional<std::string>>>> unsub_lists(sqlite::Connection& conn);
// The unsubscribe list an operation concerns: the cached one matching `requested` (ASCII case
// ignored), else `requested` itself; without a request the first cached one, or none.
Result<std::optional<std::string>> resolve_unsub_list(sqlite::Connection& conn, const std::optional<std::string>& requested);
// The cache's kind text of a list: "unsub@{resolved id}", "bounce", "complaint", "unroutable".
Result<std::string> list_kind_text(sqlite::Connection& conn, Kind kind, const std::optional<std::string>& tracking);

// ---------------------------------------------------------------- reading lists

// The unsubscribe lists (or one placeholder), the bounces, the complaints.
Result<std::vector<ListStatus>> lists_status(const std::filesystem::path& db);
// The LIKE pattern of a search: the keys containing it, "%", "_" and "\" standing for themselves.
std::string search_like_pattern(std::string_view search);
// At most 1,000 entries a page.
Result<records::RowsPage<ListEntry>> lists_page(const std::filesystem::path& db, Kind kind,
                                                const std::optional<std::string>& tracking, std::string_view search,
                                                std::int64_t offset, std::int64_t limit);
Result<std::vector<std::string>> lists_emails(const std::filesystem::path& db, Kind kind,
                                              const std::optional<std::string>& tracking, std::string_view search);
Result<std::vector<ListEntry>> read_list_entries(const std::filesystem::path& db, Kind kind,
                                                 const std::optional<std::string>& tracking);
// The caption of an origin code; an unknown code stays as it is.
std::string origin_caption(std::string_view code);
// The file of a list for the user: UTF-8 with a byte-order mark, ";" between fields, CR LF; the
// addresses, and the date and origin but for complaints, and the reason of bounces.
Result<std::string> write_list_export(Kind kind, const std::vector<ListEntry>& entries);

// The distinct addresses of a pasted text (or of an exported list), as written, in order.
std::vector<std::string> parse_address_list(std::string_view text);
std::vector<std::string> parse_address_tokens(std::string_view text);

// ---------------------------------------------------------------- block keys

// Strongest first.
enum class BlockReason { unsubscribed = 0, bounced = 1, complaint = 2, unroutable = 3 };

struct BlockKeys {
  std::vector<std::pair<std::string, BlockReason>> patterns;  // entries with "*", by reason
  std::unordered_map<std::string, BlockReason> addresses;
  std::unordered_map<std::string, BlockReason> domains;       // "*@domain" entries
  std::unordered_set<std::string> unroutable;                 // verified unroutable
};

// The campaign's unsubscribe list (of `tracking`, else the first), the bounces, the complaints and
// the verified unroutable addresses. None when this computer has no usable copy of the lists.
Result<std::optional<BlockKeys>> load_block_keys(const std::filesystem::path& db,
                                                 const std::optional<std::string>& tracking);
std::optional<BlockReason> lookup_block_reason(const BlockKeys& keys, std::string_view email_key);
// The campaign's block_reason: "unsubscribed", "bounced", or "redlist" for complaints and
// unroutable addresses.
std::optional<std::string> block_reason_of(std::optional<BlockReason> reason);
// The keys as the store's verdict function; `keys` must outlive it.
store::BlockVerdict store_verdict(const BlockKeys& keys);
// Does the whole of `text` match `pattern`, where "*" stands for any run of characters?
bool matches_pattern(std::string_view pattern, std::string_view text);

// ---------------------------------------------------------------- dates

// An RFC 3339 date-time as Unix seconds.
std::optional<std::int64_t> parse_rfc3339_seconds(std::string_view text);
// A wall-clock "%Y-%m-%d %H:%M:%S" in Paris as Unix seconds: the earlier instant of a time that
// occurs twice, none for one that does not exist.
std::optional<std::int64_t> paris_wall_clock_seconds(std::string_view text);
// 00:05 in Paris on the day after the one holding `t`.
std::optional<std::int64_t> paris_next_day_0005(std::int64_t t);

}  // namespace ruvarivedo::blocklists
