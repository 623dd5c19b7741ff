#pragma once
// The campaign file: identification, base schema, migration steps, identifier tokens.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::store {

// "CRV1" read as a big-endian 32-bit number.
inline constexpr std::int32_t campaign_application_id = 0x43525631;
inline constexpr std::int32_t campaign_schema_version = 5;
inline constexpr std::string_view created_by_text = "Ruvarivedo Desktop 11.0.1";

// The fixed columns of `recipients` at the current version, in creation order.
inline constexpr std::string_view fixed_recipient_columns[] = {
    "id",         "token",      "email",       "email_key",        "domain",
    "syntax_ok",  "highlight",  "block_reason", "block_seen_at",   "source",
    "created_at", "updated_at", "tracking_consent", "sent_marked_at", "sent_reset"};

// Why a campaign file cannot be read, told from SQLite's error: not a database, damaged, an
// interrupted write of another program (a hot journal), busy, or the system's reason.
CmdError source_read_error(const sqlite::Error& e);
// "Ce fichier de campagne est endommagé et ne peut pas être lu."
CmdError damaged_file_error();
// The user's message for SQLite's codes of a damaged file (corrupt, unsupported format) and of
// one too large for memory; none for any other code.
std::optional<CmdError> damage_or_size_error(const sqlite::Error& e);
// The first column of the first row of "PRAGMA <name>" as a 32-bit integer.
Result<std::int32_t> read_pragma_int(sqlite::Connection& conn, std::string_view pragma);
// The schema version of a campaign file, or why it is not one we can open: besides the
// identification, every table, index, view and trigger of the file must be one that our own
// schema makes (a trigger brought by a file would run on the user's edits).
Result<std::int32_t> check_campaign_file(sqlite::Connection& conn);
// The first object of the main schema that our schema does not make, as "type name".
Result<std::optional<std::string>> foreign_schema_object(sqlite::Connection& conn);
// "Ce fichier de campagne est endommagé ou a été modifié (…) : ouverture refusée."
CmdError modified_file_error(std::string_view what, std::string_view name);
// After migration: every column our schema makes is there. The names of the tables are checked
// before, but a file whose schema text was altered may lack a column ("no such column: reply_to"
// at the first read of it).
Result<void> check_schema_columns(sqlite::Connection& conn);
// Brings a file of version 1 to 4 to the current version; each step commits by itself.
Result<void> migrate_campaign_file(sqlite::Connection& conn);
Result<void> apply_migration_step(sqlite::Connection& conn, std::string_view statements, std::int32_t version);
// The whole schema on a new, empty database.
Result<void> create_campaign_schema(sqlite::Connection& conn);

// The statements of the step that reaches `version` (2 to 5).
std::string_view migration_step_text(std::int32_t version);
// The tables of version 1.
std::string_view base_schema_text();

// "d" and 20 characters of a-z0-9: recipient tokens, file ids, working-copy ids, machine id.
inline constexpr std::size_t token_size = 21;
std::string new_token();
// The same written at `out`, which has room for token_size characters.
void new_token_into(char* out);

// Maps the field names of a previous-generation campaign to recipients columns.
struct LegacyFieldColumn {
  struct OldColumn {
    std::string name;
    std::string merge_key;  // what the column was converted to
  };
  struct NewColumn {
    std::int64_t id = 0;
    std::string merge_key;
  };
  std::vector<OldColumn> old_columns;
  std::vector<NewColumn> new_columns;

  std::optional<std::string> operator()(std::string_view field) const;
};

}  // namespace ruvarivedo::store
