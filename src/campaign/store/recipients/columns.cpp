#include "campaign/store/recipients/columns.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "base/try.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/recipients/stored_functions.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/recipients/undo_recording.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "campaign/store/file/db_result.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::store {
namespace {

// The highest column id ever given out, so that ids are not reused after a delete.
constexpr std::string_view last_column_id_key = "last_column_id";

Column read_column(const sqlite::Statement& st) {
  return Column{st.int64(0), st.text(1), st.text(2), st.int64(3), st.opt_int64(4)};
}

// Past every id a row, the kept mark or a column of recipients has used: another program may
// have deleted a row of columns (and the mark) and left its column behind.
sqlite::DbResult<std::int64_t> highest_column_id(sqlite::Connection& conn) {
  auto r = TRY(conn.query_int64(
      "SELECT MAX(COALESCE((SELECT MAX(id) FROM columns), 0), COALESCE((SELECT CAST(value AS INTEGER) FROM meta WHERE "
      "key = ?1), 0), COALESCE((SELECT MAX(CAST(substr(name, 2) AS INTEGER)) FROM pragma_table_info('recipients') "
      "WHERE name GLOB 'c[0-9]*'), 0))",
      last_column_id_key));
  return r.value_or(0);
}

sqlite::DbResult<void> remember_column_id(sqlite::Connection& conn, std::int64_t id) {
  return conn.run(
      "INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value WHERE "
      "CAST(value AS INTEGER) < CAST(excluded.value AS INTEGER)",
      last_column_id_key, std::to_string(id));
}

// Rebuilds the triggers whatever happened before; its own failure wins.
Result<void> rebuild_after(CampaignDoc& doc, const sqlite::DbResult<void>& step) {
  TRY(rebuild_undo_triggers(doc));
  if (!step) return std::unexpected(campaign_file_error(step.error()));
  return {};
}

// True when a rule of the stored sending filters names the column: deleting it would make the
// rule vanish and the next sending reach more recipients than the user chose.
Result<bool> used_by_sending_filters(sqlite::Connection& conn, const std::string& name) {
  auto filters = TRY(get_setting(conn, "filters"));
  if (!filters || !filters->is_object()) return false;
  auto rules = filters->find("rules");
  if (rules == filters->end() || !rules->is_array()) return false;
  for (const auto& r : *rules) {
    if (!r.is_object()) continue;
    auto f = r.find("field");
    if (f != r.end() && f->is_string() && f->get_ref<const std::string&>() == name) return true;
  }
  return false;
}

// Rules on the deleted column leave the view's finder, and a text search limited to it goes:
// both are shown with the view, so the wider view is visible.
void forget_in_finder(CampaignDoc& doc, const std::string& name) {
  if (!doc.view.finder) return;
  std::erase_if(doc.view.finder->rules, [&](const records::Rule& r) { return r.field == name; });
  if (doc.view.finder->field == std::optional<std::string>(name)) {
    doc.view.finder->field.reset();
    doc.view.finder->text.clear();
  }
}

// The linked list source maps source headers to columns: the pairs whose target is the deleted
// column go, the others stay in order. A stored value of another shape is left as it is.
Result<void> forget_in_list_source(sqlite::Connection& conn, std::int64_t id) {
  auto stored = TRY(get_setting(conn, "listSource"));
  if (!stored || !stored->is_object()) return {};
  nlohmann::json source = std::move(*stored);
  auto mapping = source.find("mapping");
  if (mapping == source.end() || !mapping->is_array()) return {};
  const auto targets_column = [&](const nlohmann::json& pair) {
    if (!pair.is_array() || pair.size() != 2 || !pair[1].is_object()) return false;
    const auto& target = pair[1];
    auto kind = target.find("kind");
    auto tid = target.find("id");
    return kind != target.end() && *kind == "column" && tid != target.end() && tid->is_number_integer() &&
           tid->get<std::int64_t>() == id;
  };
  const auto before = mapping->size();
  mapping->erase(std::remove_if(mapping->begin(), mapping->end(), targets_column), mapping->end());
  if (mapping->size() == before) return {};
  return set_setting(conn, "listSource", source);
}

}  // namespace

std::string column_sql_name(std::int64_t id) { return fmt::format("c{}", id); }
std::string quoted_column(std::int64_t id) { return sqlite::quote_identifier(column_sql_name(id)); }

Result<std::vector<Column>> list_columns(sqlite::Connection& conn) {
  auto st = TRY(store::db(conn.prepare("SELECT id, label, merge_key, position, width FROM columns ORDER BY position, id")));
  std::vector<Column> out;
  for (;;) {
    auto row = TRY(store::db(st.step()));
    if (!row) break;
    out.push_back(read_column(st));
  }
  return out;
}

Result<Column> find_column(sqlite::Connection& conn, std::int64_t id) {
  auto st = TRY(store::db(conn.prepare("SELECT id, label, merge_key, position, width FROM columns WHERE id = ?1")));
  st.bind(1, id);
  auto row = TRY(store::db(st.step()));
  if (!row) return std::unexpected(cmd_error("Colonne introuvable."));
  return read_column(st);
}

Result<CheckedLabel> check_column_label(sqlite::Connection& conn, std::string_view label,
                                        std::optional<std::int64_t> changing) {
  auto checked = TRY(check_label_text(label));
  auto other = TRY(store::db(conn.query_text("SELECT label FROM columns WHERE merge_key = ?1 AND id IS NOT ?2", checked.merge_key,
                               changing)));
  if (other)
    return std::unexpected(cmd_error(
        "« {label} » désigne le même champ de fusion que la colonne « {other} » (majuscules, accents et ponctuation "
        "ne comptent pas).",
        {{"label", checked.label}, {"other", *other}}));
  return checked;
}

Result<Column> add_column(CampaignDoc& doc, std::string_view label) {
  auto checked = TRY(check_column_label(doc.conn, label, std::nullopt));
  // SQLite takes a table of as many columns as it reads in one row, but reading every column of
  // the list beside one more value then fails, and the file would no longer open: one short.
  const auto have = TRY(store::db(doc.conn.query_int64("SELECT COUNT(*) FROM pragma_table_info('recipients')"))).value_or(0);
  const int most = sqlite3_limit(doc.conn.handle(), SQLITE_LIMIT_COLUMN, -1) - 1;
  if (have >= most) {
    const auto fixed = have - TRY(store::db(doc.conn.query_int64("SELECT COUNT(*) FROM columns"))).value_or(0);
    return std::unexpected(cmd_error("Une campagne compte au plus {n} colonnes : supprimez-en une avant d'en ajouter une autre.",
                                     {{"n", i18n::format_thousands(most - fixed)}}));
  }
  std::int64_t id = 0;
  auto added = [&]() -> sqlite::DbResult<void> {
    auto tx = TRY(sqlite::Transaction::begin(doc.conn));
    auto highest = TRY(highest_column_id(doc.conn));
    id = highest + 1;
    TRY(doc.conn.run(
            "INSERT INTO columns (id, label, merge_key, position) VALUES (?1, ?2, ?3, (SELECT COALESCE(MAX(position), "
            "0) + 1 FROM columns))",
            id, checked.label, checked.merge_key));
    TRY(remember_column_id(doc.conn, id));
    TRY(doc.conn.exec(fmt::format("ALTER TABLE recipients ADD COLUMN {} TEXT", quoted_column(id))));
    return tx.commit();
  }();
  TRY(store::db(std::move(added)));
  TRY(rebuild_undo_triggers(doc));
  return find_column(doc.conn, id);
}

Result<Column> rename_column(CampaignDoc& doc, std::int64_t id, std::string_view label) {
  auto checked = TRY(check_column_label(doc.conn, label, id));
  TRY(store::db(doc.conn.run("UPDATE columns SET label = ?1, merge_key = ?2 WHERE id = ?3", checked.label,
                            checked.merge_key, id)));
  return find_column(doc.conn, id);
}

Result<void> set_column_width(CampaignDoc& doc, std::int64_t id, std::int64_t width) {
  TRY(store::db(doc.conn.run("UPDATE columns SET width = ?1 WHERE id = ?2", width, id)));
  return {};
}

Result<void> reorder_columns(CampaignDoc& doc, const std::vector<std::int64_t>& ids) {
  auto done = [&]() -> sqlite::DbResult<void> {
    auto tx = TRY(sqlite::Transaction::begin(doc.conn));
    auto st = TRY(doc.conn.prepare("UPDATE columns SET position = ?1 WHERE id = ?2"));
    std::int64_t position = 0;
    for (auto id : ids) {
      st.reset();
      st.bind(1, ++position).bind(2, id);
      TRY(st.run());
    }
    return tx.commit();
  }();
  return store::db(std::move(done));
}

Result<void> delete_column(CampaignDoc& doc, std::int64_t id) {
  auto column = TRY(find_column(doc.conn, id));
  const std::string name = column_sql_name(id);
  auto used = TRY(used_by_sending_filters(doc.conn, name));
  if (used)
    return std::unexpected(cmd_error(
        "La colonne « {label} » est utilisée par les filtres d'envoi : retirez d'abord cette condition.",
        {{"label", column.label}}));

  auto dropped = [&]() -> sqlite::DbResult<void> {
    TRY(doc.conn.exec("DROP TRIGGER IF EXISTS temp.undo_ins; DROP TRIGGER IF EXISTS temp.undo_del; DROP "
                               "TRIGGER IF EXISTS temp.undo_upd;"));
    auto tx = TRY(sqlite::Transaction::begin(doc.conn));
    TRY(remember_column_id(doc.conn, id));
    TRY(doc.conn.run("DELETE FROM columns WHERE id = ?1", id));
    TRY(doc.conn.exec(fmt::format("ALTER TABLE recipients DROP COLUMN {}", quoted_column(id))));
    return tx.commit();
  }();
  TRY(rebuild_after(doc, dropped));

  TRY(forget_in_list_source(doc.conn, id));
  TRY(forget_column_in_functions(doc.conn, id));
  if (doc.view.sortBy == std::optional<std::string>(name)) {
    doc.view.sortBy.reset();
    TRY(set_grid_setting(doc));
  }
  forget_in_finder(doc, name);
  return refresh_view_ids(doc);
}

Result<void> set_highlight_label(CampaignDoc& doc, std::int64_t code, std::string_view label) {
  std::string trimmed(trim_unicode_space(label));
  TRY(store::db(trimmed.empty()
               ? doc.conn.run("DELETE FROM highlight_labels WHERE code = ?1", code)
               : doc.conn.run("INSERT INTO highlight_labels (code, label) VALUES (?1, ?2) ON CONFLICT(code) DO UPDATE "
                              "SET label = excluded.label",
                              code, trimmed)));
  return {};
}

}  // namespace ruvarivedo::store
