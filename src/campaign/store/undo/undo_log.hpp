#pragma once
// Undo and redo of recipient edits: replaying a recorded step (recipients/undo_recording.hpp)
// logs its own inverse, which becomes the step of the other direction; the view and the states
// are read again after it.
#include <optional>
#include <string>

#include "base/cmd_error.hpp"
#include "campaign/store/file/doc.hpp"

namespace ruvarivedo::store {

enum class UndoDirection { Undo, Redo };

// Replays the newest step of the direction; its label, or none when that stack is empty.
Result<std::optional<std::string>> undo_steps(CampaignDoc& doc, UndoDirection direction);

}  // namespace ruvarivedo::store
