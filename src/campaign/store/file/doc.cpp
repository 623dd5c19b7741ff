#include "campaign/store/file/doc.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/try.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/recipients/fold.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/file/schema.hpp"
#include "campaign/store/undo/undo_log.hpp"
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

Result<CampaignDoc> prepare_campaign_connection(sqlite::Connection conn, bool read_view) {
  TRY(store::db(register_cor_fold(conn)));
  TRY(store::db(register_view_functions(conn)));

  TRY(check_recipient_columns(conn));

  CampaignDoc doc;
  auto grid = TRY(get_setting(conn, "grid"));
  if (grid) {
    const auto& g = *grid;
    doc.sort_asc = true;
    if (g.is_object()) {
      if (auto it = g.find("sortBy"); it != g.end() && it->is_string()) doc.sort_by = it->get<std::string>();
      if (auto it = g.find("sortAsc"); it != g.end() && it->is_boolean()) doc.sort_asc = it->get<bool>();
    }
  }
  doc.conn = std::move(conn);
  TRY(watch_state_inputs(doc));
  TRY(rebuild_undo_triggers(doc));
  // The clean point comes before the view: nothing of the view is an edit.
  mark_clean(doc);
  if (read_view) TRY(refresh_view_ids(doc));
  return doc;
}

Result<CampaignDoc> open_campaign_db(const fs::path& work_path, bool read_view) {
  auto conn = TRY(store::db(sqlite::Connection::open_read_write(work_path)));
  TRY(migrate_campaign_file(conn));
  TRY(check_schema_columns(conn));
  TRY(store::db(apply_connection_pragmas(conn)));
  auto doc = TRY(prepare_campaign_connection(std::move(conn), read_view));
  doc.work_path = work_path;
  return doc;
}

Result<CampaignDoc> create_campaign_db(const fs::path& work_path, const std::vector<std::string>& labels) {
  std::error_code ec;
  if (fs::exists(fs::symlink_status(work_path, ec)) && !fs::remove(work_path, ec))
    return std::unexpected(cmd_error("Copie de travail inutilisable : {e}", {{"e", ec.message()}}));
  // Private from the start; SQLite gives its log files the same mode.
  (void)platform::create_private_file(work_path);
  auto conn = TRY(store::db(sqlite::Connection::open_read_write(work_path)));
  TRY(store::db(apply_connection_pragmas(conn)));
  TRY(create_campaign_schema(conn));
  TRY(store::db(conn.run("INSERT INTO meta (key, value) VALUES ('file_uuid', ?1), ('created_at', "
                         "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')), ('created_by', ?2)",
                         new_token(), created_by_text)));
  auto doc = TRY(prepare_campaign_connection(std::move(conn)));
  doc.work_path = work_path;
  for (const auto& label : labels) {
    TRY(add_column(doc, label));
  }
  mark_clean(doc);
  return doc;
}

}  // namespace ruvarivedo::store
