/*
 * Turns an SQLite file into a CampaignDoc ready for editing. Opening and creating differ in how
 * the schema gets there, by migration or from scratch; both then hand their connection to
 * prepare_campaign_connection, which restores the saved sort and sets the clean point. The first
 * step to fail under TRY ends the work and its error goes to the caller.
 */
#include "campaign/store/document/open_doc.hpp"

#include "base/try.hpp"
#include "campaign/store/file/db_result.hpp"
#include "campaign/store/file/schema.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/recipients/fold.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "campaign/store/recipients/undo_recording.hpp"
#include "i18n/system_error.hpp"
#include "i18n/text.hpp"
#include "platform/file_lock.hpp"

namespace ruvarivedo::store {
namespace fs = std::filesystem;

Result<CampaignDoc> prepare_campaign_connection(sqlite::Connection conn, bool read_view) {
  // SQLite keeps such functions per connection, not in the file, so they are registered again at
  // each opening.
  TRY(store::db(register_cor_fold(conn)));
  TRY(store::db(register_view_functions(conn)));

  TRY(check_recipient_columns(conn));

  CampaignDoc doc;
  auto grid = TRY(get_setting(conn, "grid"));
  if (grid) {
    const auto& g = *grid;
    // Any stored grid starts from ascending, and a field of the wrong type is skipped: {"sortBy":
    // 3, "sortAsc": false} sets no column but does sort descending.
    doc.view.sortAsc = true;
    if (g.is_object()) {
      if (auto it = g.find("sortBy"); it != g.end() && it->is_string()) doc.view.sortBy = it->get<std::string>();
      if (auto it = g.find("sortAsc"); it != g.end() && it->is_boolean()) doc.view.sortAsc = it->get<bool>();
    }
  }
  // The document owns the connection from here on; the steps below reach it through doc.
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
  // Migration comes before the column check, so an older file is brought up to date before it is
  // judged.
  TRY(migrate_campaign_file(conn));
  TRY(check_schema_columns(conn));
  TRY(store::db(apply_connection_pragmas(conn)));
  auto doc = TRY(prepare_campaign_connection(std::move(conn), read_view));
  doc.work_path = work_path;
  return doc;
}

Result<CampaignDoc> create_campaign_db(const fs::path& work_path, const std::vector<std::string>& labels) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link at this path, even a dangling one, is
  // removed without touching its target.
  if (fs::exists(fs::symlink_status(work_path, ec)) && !fs::remove(work_path, ec))
    return std::unexpected(cmd_error("Copie de travail inutilisable : {e}", {{"e", i18n::system_error_text(ec.value())}}));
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
  // Adding the columns came after the clean point set during preparation; setting it again keeps a
  // new campaign from starting with unsaved changes.
  mark_clean(doc);
  return doc;
}

}  // namespace ruvarivedo::store
