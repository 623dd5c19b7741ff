#include "campaign/store/file/doc.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/try.hpp"
#include "campaign/store/file/schema.hpp"
#include "campaign/store/file/db_result.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::store {
namespace fs = std::filesystem;

CmdError campaign_file_error(const sqlite::Error& e) {
  if (auto known = damage_or_size_error(e)) return *known;
  return cmd_error("Erreur du fichier de campagne : {e}", {{"e", e.message}});
}

sqlite::DbResult<void> apply_connection_pragmas(sqlite::Connection& conn) {
  // A large cache (taken only as pages are read): a step over a million rows keeps its index pages
  // in memory instead of reading them back from the log over and over.
  return conn.exec(
      "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA cache_size = "
      "-131072;");
}

bool is_known_recipient_column(std::string_view name) {
  for (auto fixed : fixed_recipient_columns)
    if (name == fixed) return true;
  if (name.size() < 2 || name[0] != 'c') return false;
  for (char ch : name.substr(1))
    if (ch < '0' || ch > '9') return false;
  return true;
}

void mark_clean(CampaignDoc& doc) {
  doc.clean_changes = doc.conn.total_changes();
  doc.clean_depth = doc.undo_stack.size();
}

void note_rows_edited_here(CampaignDoc& doc) {
  if (doc.kept_pattern && doc.kept_pattern->confirmed) doc.kept_pattern->edited = true;
}

void note_rows_changed_elsewhere(CampaignDoc& doc) { doc.kept_pattern.reset(); }

bool is_dirty(const CampaignDoc& doc) { return doc.forced_dirty || doc.conn.total_changes() != doc.clean_changes; }

Result<RecipientColumnScan> scan_recipient_columns(sqlite::Connection& conn) {
  // table_xinfo also lists generated and hidden columns, which we never make.
  auto st = TRY(store::db(conn.prepare("SELECT name, hidden FROM pragma_table_xinfo('recipients') ORDER BY cid")));
  RecipientColumnScan scan;
  for (;;) {
    auto row = TRY(store::db(st.step()));
    if (!row) break;
    std::string name = st.text(0);
    if (!is_known_recipient_column(name) || st.int64(1) != 0) {
      scan.foreign = std::move(name);
      break;
    }
    scan.names.push_back(std::move(name));
  }
  return scan;
}

Result<void> check_user_columns(sqlite::Connection& conn, const std::vector<std::string>& sql_columns) {
  auto st = TRY(store::db(conn.prepare("SELECT id FROM columns ORDER BY id")));
  for (;;) {
    auto row = TRY(store::db(st.step()));
    if (!row) break;
    std::string name = fmt::format("c{}", st.int64(0));
    if (std::find(sql_columns.begin(), sql_columns.end(), name) == sql_columns.end())
      return std::unexpected(modified_file_error("missing", name));
  }
  return {};
}

Result<void> check_recipient_columns(sqlite::Connection& conn) {
  // The names of user columns are written into SQL text elsewhere: a file that carries any
  // other column was not made by us and is refused.
  auto scan = TRY(scan_recipient_columns(conn));
  if (scan.foreign) return std::unexpected(modified_file_error("column", *scan.foreign));
  // A column row without its SQL column would be read through a name that names nothing.
  return check_user_columns(conn, scan.names);
}

}  // namespace ruvarivedo::store
