#pragma once
// The recording of recipient edits for undo. Temporary triggers write, for every changed row of
// `recipients`, the SQL that reverses the change into temp.undolog; a step is a range of that
// log, named by the edit that made it. Changes of thousands of rows are logged in bulk instead
// (bulk_undo.hpp). Replaying a step is undo/undo_log.hpp.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/store/file/doc.hpp"

namespace ruvarivedo::store {

inline constexpr std::size_t max_undo_steps = 100;

// The per-row insert trigger; large inserts drop it and log id ranges instead.
inline constexpr const char* undo_insert_trigger_sql =
    "CREATE TEMP TRIGGER IF NOT EXISTS undo_ins AFTER INSERT ON main.recipients BEGIN "
    "INSERT INTO undolog (sql) VALUES ('DELETE FROM recipients WHERE id=' || new.id); END;";

// Highest logged seq; a database error reads as 0.
std::int64_t undo_log_position(CampaignDoc& doc);

// Re-creates the triggers over the current recipients columns and empties the history.
Result<void> rebuild_undo_triggers(CampaignDoc& doc);
// Closes any open step, then opens one with this (French) label.
Result<void> begin_undo_step(CampaignDoc& doc, std::string label);
Result<void> close_undo_step(CampaignDoc& doc);
struct UndoLabels {
  std::optional<std::string> undo;
  std::optional<std::string> redo;
};
UndoLabels undo_redo_labels(const CampaignDoc& doc);

// Deletes the log rows (and bulk rows) of this step, of these steps.
Result<void> drop_undo_step(CampaignDoc& doc, const UndoStep& step);
Result<void> drop_undo_range(CampaignDoc& doc, const std::vector<UndoStep>& steps);

}  // namespace ruvarivedo::store
