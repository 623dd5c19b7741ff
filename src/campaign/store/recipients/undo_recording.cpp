/*
 * Turns changes to recipient rows into undo steps. Temporary triggers, built from the table's
 * current columns, write the reversing SQL to temp.undolog, with old values spelled by the SQL
 * function undo_literal. doc.log_mark holds the seq up to which the log is accounted for; closing
 * a step compares it with the highest seq and puts the range between them on doc.undo_stack.
 * rebuild_undo_triggers has to run first on a connection, and changes count as a step only when
 * begin_undo_step has set a label.
 */
#include "campaign/store/recipients/undo_recording.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "base/try.hpp"
#include "campaign/store/recipients/bulk_undo.hpp"
#include "campaign/store/file/db_result.hpp"
#include "campaign/store/sqlite/user_function.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::store {
namespace {

// The column names go into SQL text unquoted, so each one must be a name we made ourselves.
Result<std::vector<std::string>> recipient_columns(sqlite::Connection& conn) {
  auto scan = TRY(scan_recipient_columns(conn));
  if (scan.foreign)
    return std::unexpected(cmd_error("Colonne inattendue dans la liste : « {bad} ».", {{"bad", *scan.foreign}}));
  return std::move(scan.names);
}

// undo_literal(x): the SQL literal that gives x back, as quote() writes it, except that a text
// holding a NUL character (which quote() would cut short there) is written as the cast of its
// bytes.
std::string undo_literal(const sqlite::FunctionArgs& args, int i) {
  static constexpr char hex[] = "0123456789ABCDEF";
  auto hex_of = [](std::string& out, std::string_view bytes) {
    for (unsigned char b : bytes) {
      out.push_back(hex[b >> 4]);
      out.push_back(hex[b & 15]);
    }
  };
  std::string out;
  switch (args.type(i)) {
    case SQLITE_INTEGER:
      out = fmt::format("{}", args.int64(i));
      break;
    case SQLITE_FLOAT: {
      double d = args.real(i);
      // NaN is the one value unequal to itself, and SQLite has no literal for it. An infinity
      // minus itself gives NaN, so d - d != 0 picks out the infinities; 9.0e+999 is past a
      // double's range and reads back as infinity.
      if (d != d) {
        out = "NULL";
      } else if (d - d != 0) {
        out = d > 0 ? "9.0e+999" : "-9.0e+999";
      } else {
        // Seventeen significant digits give back the same double. 3.0 prints as "3", which would
        // come back as an integer, so ".0" is added.
        out = fmt::format("{:.17g}", d);
        if (out.find_first_of(".e") == std::string::npos) out += ".0";
      }
      break;
    }
    case SQLITE_BLOB: {
      out = "X'";
      hex_of(out, args.blob(i));
      out += '\'';
      break;
    }
    case SQLITE_TEXT: {
      const std::string_view text = args.text(i);
      if (text.find('\0') != std::string_view::npos) {
        out = "CAST(X'";
        hex_of(out, text);
        out += "' AS TEXT)";
        break;
      }
      out.reserve(text.size() + 2);
      out += '\'';
      for (char c : text) {
        if (c == '\'') out += '\'';
        out += c;
      }
      out += '\'';
      break;
    }
    default:
      out = "NULL";
  }
  return out;
}

void undo_literal_sql(const sqlite::FunctionArgs& args, sqlite::FunctionResult& out) {
  try {
    out.text(undo_literal(args, 0));
  } catch (const std::exception&) {  // nothing may unwind through SQLite
    out.out_of_memory();
  }
}

std::string old_literal(const std::string& x) { return fmt::format("undo_literal(old.{})", x); }

// A deleted row is logged with all its columns, but id, block_reason and block_seen_at are left
// out of the update trigger: an update that changes nothing else logs nothing.
std::string trigger_batch(const std::vector<std::string>& names) {
  std::vector<std::string> values, tracked, conditions, assignments;
  for (const auto& x : names) {
    values.push_back(old_literal(x));
    if (x == "id" || x == "block_reason" || x == "block_seen_at") continue;
    tracked.push_back(x);
    conditions.push_back(fmt::format("old.{0} IS NOT new.{0}", x));
    // A changed column adds ",name=literal", an unchanged one an empty text, and substr(..., 2)
    // cuts the first comma. If only a column city changed on row 7, the log gets UPDATE recipients
    // SET city='Lyon' WHERE id=7. The WHEN clause keeps the SET list from being empty.
    assignments.push_back(fmt::format("CASE WHEN old.{0} IS NOT new.{0} THEN ',{0}=' || {1} ELSE '' END", x, old_literal(x)));
  }
  std::string sql =
      "CREATE TEMP TABLE IF NOT EXISTS undolog (seq INTEGER PRIMARY KEY AUTOINCREMENT, sql TEXT NOT NULL);"
      "DELETE FROM undolog;";
  sql += bulk_undo_tables_sql;
  sql += undo_insert_trigger_sql;
  sql += fmt::format(
      "CREATE TEMP TRIGGER undo_del BEFORE DELETE ON main.recipients BEGIN "
      "INSERT INTO undolog (sql) VALUES ('INSERT INTO recipients ({}) VALUES (' || {} || ')'); END;",
      sqlite::join_sql(names, ","), sqlite::join_grouped(values, " || ',' || "));
  sql += fmt::format(
      "CREATE TEMP TRIGGER undo_upd AFTER UPDATE ON main.recipients WHEN {} BEGIN "
      "INSERT INTO undolog (sql) VALUES ('UPDATE recipients SET ' || substr({}, 2) || ' WHERE id=' || old.id); END;",
      sqlite::join_grouped(conditions, " OR "), sqlite::join_grouped(assignments, " || "));
  return sql;
}

}  // namespace

std::int64_t undo_log_position(CampaignDoc& doc) {
  auto p = doc.conn.query_int64("SELECT COALESCE(MAX(seq), 0) FROM temp.undolog");
  if (!p || !*p) return 0;
  return **p;
}

Result<void> rebuild_undo_triggers(CampaignDoc& doc) {
  TRY(store::db(doc.conn.create_function("undo_literal", 1, SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, sqlite::scalar<undo_literal_sql>())));
  // trigger_batch creates undo_del and undo_upd without IF NOT EXISTS, so it would fail if those
  // of an earlier call were still there.
  TRY(store::db(doc.conn.exec("DROP TRIGGER IF EXISTS temp.undo_ins; DROP TRIGGER IF EXISTS temp.undo_del; "
                             "DROP TRIGGER IF EXISTS temp.undo_upd;")));
  auto names = TRY(recipient_columns(doc.conn));
  TRY(store::db(doc.conn.exec(trigger_batch(names))));
  doc.undo_stack.clear();
  doc.redo_stack.clear();
  doc.pending_label.reset();
  doc.clean_depth.reset();
  doc.log_mark = undo_log_position(doc);
  return {};
}

Result<void> begin_undo_step(CampaignDoc& doc, std::string label) {
  TRY(close_undo_step(doc));
  doc.pending_label = std::move(label);
  return {};
}

Result<void> close_undo_step(CampaignDoc& doc) {
  const std::int64_t p = undo_log_position(doc);
  // The label is taken before the test below, so a step that logged nothing also ends here and its
  // name cannot pass to later changes.
  std::optional<std::string> label = std::exchange(doc.pending_label, std::nullopt);
  if (doc.log_mark >= p) return {};

  if (!label) {
    // Rows changed outside any step: what the log holds no longer undoes to a known state.
    TRY(store::db(doc.conn.exec("DELETE FROM temp.undolog; DELETE FROM temp.undo_rows; DELETE FROM temp.undo_batch_owner;")));
    doc.undo_stack.clear();
    doc.redo_stack.clear();
    doc.clean_depth.reset();
    note_rows_changed_elsewhere(doc);
  } else {
    note_rows_edited_here(doc);
    std::vector<UndoStep> redo = std::exchange(doc.redo_stack, {});
    TRY(drop_undo_range(doc, redo));
    // With the redo steps gone, a depth above the present stack cannot be reached again: a
    // clean_depth of 3 means nothing once only one step is left.
    if (doc.clean_depth && *doc.clean_depth > doc.undo_stack.size()) doc.clean_depth.reset();
    const bool full = doc.undo_stack.size() >= max_undo_steps;
    // The start is excluded and the end included: with log_mark 12 and p 15, the step owns seq 13
    // to 15.
    doc.undo_stack.push_back(UndoStep{std::move(*label), doc.log_mark, p});
    if (full) {
      UndoStep oldest = std::move(doc.undo_stack.front());
      doc.undo_stack.erase(doc.undo_stack.begin());
      TRY(drop_undo_step(doc, oldest));
      // Removing the front step shifts the depths down by one, so 5 becomes 4. Depth 0 lay before
      // that step and is now out of reach.
      if (doc.clean_depth) {
        if (*doc.clean_depth == 0)
          doc.clean_depth.reset();
        else
          --*doc.clean_depth;
      }
    }
  }
  // Deleting log rows can lower the highest seq, down to 0 for an emptied log, while AUTOINCREMENT
  // goes on counting above p. Taking the larger value keeps the mark from moving back.
  doc.log_mark = std::max(p, undo_log_position(doc));
  return {};
}

UndoLabels undo_redo_labels(const CampaignDoc& doc) {
  UndoLabels labels;
  if (!doc.undo_stack.empty()) labels.undo = doc.undo_stack.back().label;
  if (!doc.redo_stack.empty()) labels.redo = doc.redo_stack.back().label;
  return labels;
}

Result<void> drop_undo_step(CampaignDoc& doc, const UndoStep& step) {
  TRY(store::db(doc.conn.run("DELETE FROM temp.undolog WHERE seq > ?1 AND seq <= ?2", step.from_seq, step.to_seq)));
  return store::db(drop_bulk_batches(doc.conn, step.from_seq, step.to_seq));
}

Result<void> drop_undo_range(CampaignDoc& doc, const std::vector<UndoStep>& steps) {
  for (const auto& step : steps)
    TRY(drop_undo_step(doc, step));
  return {};
}

}  // namespace ruvarivedo::store
