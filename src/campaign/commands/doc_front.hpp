#pragma once
// The doc_call front: the polls registered as answered by the front (send_progress, send_cancel,
// lists_progress, transfer_progress) run without the document; the others get their undo step
// or their watch around the dispatcher.
#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"
#include "campaign/bodies/send_progress.hpp"
#include "campaign/commands/doc_call.hpp"

namespace ruvarivedo::commands {

// The send progress and its cancel flag, which the sending's body writes and reads.
using bodies::send_cancel_flag;
using bodies::send_progress_slot;
using bodies::SendProgressSlot;

// The French label of the undo step the front opens around a sub-command, or none.
std::optional<std::string_view> undo_label_for(std::string_view name, const nlohmann::json& args);

// Bodies that need another sub-command call dispatch_doc_command, never the front again.

// What runs a body behind the front: dispatch_doc_command, unless a test puts another.
using DispatchFn = std::function<Result<nlohmann::json>(DocCallContext&, std::string_view, nlohmann::json)>;
Result<nlohmann::json> run_doc_command_with(DocCallContext& ctx, std::string_view name, nlohmann::json args,
                                            const DispatchFn& dispatch);

}  // namespace ruvarivedo::commands
