/*
 * Manages a campaign's user columns, each one a row of the columns table plus a text field of
 * recipients named from its id. Because that name does not depend on the label, renaming and
 * reordering touch the columns table alone, while adding also alters recipients and then rebuilds
 * the undo triggers. New and changed labels pass check_column_label before they are written, which
 * keeps two columns from sharing a merge key.
 */
#include "campaign/store/columns.hpp"

#include <fmt/format.h>

#include "campaign/store/doc.hpp"
#include "campaign/store/rows.hpp"
#include "campaign/store/undo_log.hpp"
#include "campaign/store/unicode_text.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::store {
namespace {

// The highest column id ever given out, so that ids are not reused after a delete.
constexpr std::string_view last_column_id_key = "last_column_id";

// Reads by index: the SELECTs of list_columns and find_column must both keep this order of fields.
Column read_column(const sqlite::Statement& st) {
  return Column{st.int64(0), st.text(1), st.text(2), st.int64(3), st.opt_int64(4)};
}

// Takes the larger of the highest id present and the one remembered in meta: with column 7 deleted
// and 5 the highest left, the answer is still 7 and the next column gets 8. Each COALESCE matters,
// as SQLite's two-argument MAX is NULL as soon as one argument is.
sqlite::DbResult<std::int64_t> highest_column_id(sqlite::Connection& conn) {
  auto r = conn.query_int64(
      "SELECT MAX(COALESCE((SELECT MAX(id) FROM columns), 0), COALESCE((SELECT CAST(value AS INTEGER) FROM meta WHERE "
      "key = ?1), 0))",
      last_column_id_key);
  if (!r) return std::unexpected(r.error());
  return r->value_or(0);
}

// The stored value can only rise: remembering 5 over 7 changes nothing. The casts make the
// comparison numeric, since as text "10" sorts before "9".
sqlite::DbResult<void> remember_column_id(sqlite::Connection& conn, std::int64_t id) {
  return conn.run(
      "INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value WHERE "
      "CAST(value AS INTEGER) < CAST(excluded.value AS INTEGER)",
      last_column_id_key, std::to_string(id));
}

// Rebuilds the triggers whatever happened before; its own failure wins.
Result<void> rebuild_after(CampaignDoc& doc, const sqlite::DbResult<void>& step) {
  auto rebuilt = rebuild_undo_triggers(doc);
  if (!rebuilt) return rebuilt;
  if (!step) return std::unexpected(campaign_file_error(step.error()));
  return {};
}

}  // namespace

// Id 12 gives c12, so no text typed by the user ends up in a field name.
std::string column_sql_name(std::int64_t id) { return fmt::format("c{}", id); }
std::string quoted_column(std::int64_t id) { return sqlite::quote_identifier(column_sql_name(id)); }

Result<std::vector<Column>> list_columns(sqlite::Connection& conn) {
  // The id settles the order of columns that share a position.
  auto st = conn.prepare("SELECT id, label, merge_key, position, width FROM columns ORDER BY position, id");
  if (!st) return std::unexpected(campaign_file_error(st.error()));
  std::vector<Column> out;
  for (;;) {
    auto row = st->step();
    if (!row) return std::unexpected(campaign_file_error(row.error()));
    if (!*row) break;
    out.push_back(read_column(*st));
  }
  return out;
}

Result<Column> find_column(sqlite::Connection& conn, std::int64_t id) {
  auto st = conn.prepare("SELECT id, label, merge_key, position, width FROM columns WHERE id = ?1");
  if (!st) return std::unexpected(campaign_file_error(st.error()));
  st->bind(1, id);
  auto row = st->step();
  if (!row) return std::unexpected(campaign_file_error(row.error()));
  // This also catches an unknown id in rename_column, whose UPDATE succeeds without matching a
  // row.
  if (!*row) return std::unexpected(cmd_error("Colonne introuvable."));
  return read_column(*st);
}

Result<CheckedLabel> check_column_label(sqlite::Connection& conn, std::string_view label,
                                        std::optional<std::int64_t> changing) {
  auto checked = check_label_text(label);
  if (!checked) return checked;
  // IS NOT also works with a null: when adding, ?2 is null and every column is compared, whereas
  // <> would match none. When renaming, the column's own row is left out, so a label may change in
  // case or accents only.
  auto other = conn.query_text("SELECT label FROM columns WHERE merge_key = ?1 AND id IS NOT ?2", checked->merge_key,
                               changing);
  if (!other) return std::unexpected(campaign_file_error(other.error()));
  if (*other)
    return std::unexpected(cmd_error(
        "« {label} » désigne le même champ de fusion que la colonne « {other} » (majuscules, accents et ponctuation "
        "ne comptent pas).",
        {{"label", checked->label}, {"other", **other}}));
  return checked;
}

Result<Column> add_column(CampaignDoc& doc, std::string_view label) {
  auto checked = check_column_label(doc.conn, label, std::nullopt);
  if (!checked) return std::unexpected(checked.error());
  std::int64_t id = 0;
  // The columns row, the remembered id and the new recipients field are committed together; any
  // failure returns before the commit.
  auto added = [&]() -> sqlite::DbResult<void> {
    auto tx = sqlite::Transaction::begin(doc.conn);
    if (!tx) return std::unexpected(tx.error());
    auto highest = highest_column_id(doc.conn);
    if (!highest) return std::unexpected(highest.error());
    id = *highest + 1;
    if (auto r = doc.conn.run(
            "INSERT INTO columns (id, label, merge_key, position) VALUES (?1, ?2, ?3, (SELECT COALESCE(MAX(position), "
            "0) + 1 FROM columns))",
            id, checked->label, checked->merge_key);
        !r)
      return r;
    if (auto r = remember_column_id(doc.conn, id); !r) return r;
    // The name is formatted into the statement because SQL parameters cannot stand for
    // identifiers.
    if (auto r = doc.conn.exec(fmt::format("ALTER TABLE recipients ADD COLUMN {} TEXT", quoted_column(id))); !r)
      return r;
    return tx->commit();
  }();
  if (!added) return std::unexpected(campaign_file_error(added.error()));
  // Done once the new field is committed, so that the triggers are rebuilt against the changed
  // table.
  if (auto r = rebuild_undo_triggers(doc); !r) return std::unexpected(r.error());
  return find_column(doc.conn, id);
}

Result<Column> rename_column(CampaignDoc& doc, std::int64_t id, std::string_view label) {
  auto checked = check_column_label(doc.conn, label, id);
  if (!checked) return std::unexpected(checked.error());
  if (auto r = doc.conn.run("UPDATE columns SET label = ?1, merge_key = ?2 WHERE id = ?3", checked->label,
                            checked->merge_key, id);
      !r)
    return std::unexpected(campaign_file_error(r.error()));
  return find_column(doc.conn, id);
}

Result<void> reorder_columns(CampaignDoc& doc, const std::vector<std::int64_t>& ids) {
  auto done = [&]() -> sqlite::DbResult<void> {
    auto tx = sqlite::Transaction::begin(doc.conn);
    if (!tx) return std::unexpected(tx.error());
    auto st = doc.conn.prepare("UPDATE columns SET position = ?1 WHERE id = ?2");
    if (!st) return std::unexpected(st.error());
    std::int64_t position = 0;
    // Positions restart at 1 in the order given: {4, 2} puts column 4 at 1 and column 2 at 2. A
    // column left out of the list keeps its old position, and an unknown id updates nothing.
    for (auto id : ids) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      st->reset();
      st->bind(1, ++position).bind(2, id);
      if (auto r = st->run(); !r) return r;
    }
    return tx->commit();
  }();
  if (!done) return std::unexpected(campaign_file_error(done.error()));
  return {};
}

Result<void> set_highlight_label(CampaignDoc& doc, std::int64_t code, std::string_view label) {
  // A label that is empty or only spaces deletes the code's row; any other is stored trimmed,
  // replacing the previous one.
  std::string trimmed(trim_unicode_space(label));
  auto r = trimmed.empty()
               ? doc.conn.run("DELETE FROM highlight_labels WHERE code = ?1", code)
               : doc.conn.run("INSERT INTO highlight_labels (code, label) VALUES (?1, ?2) ON CONFLICT(code) DO UPDATE "
                              "SET label = excluded.label",
                              code, trimmed);
  if (!r) return std::unexpected(campaign_file_error(r.error()));
  return {};
}

}  // namespace ruvarivedo::store
