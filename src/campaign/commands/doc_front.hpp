#pragma once
// The doc_call front and the process-wide progress it answers without the document: the send
// progress with its cancel flag, and the account-lists and Cloud-transfer progress, whose
// owners install their snapshot functions.
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"
#include "campaign/bodies/send_progress.hpp"
#include "campaign/commands/doc_call.hpp"
#include "campaign/records/doc_info.hpp"

namespace ruvarivedo::commands {

// The send progress and its cancel flag, which the sending's body writes and reads.
using bodies::send_cancel_flag;
using bodies::send_progress_slot;
using bodies::SendProgressSlot;

// The sub-commands the front answers itself, without the document and never through the dispatcher.
inline constexpr std::array<std::string_view, 4> front_answered = {"send_cancel", "send_progress", "lists_progress",
                                                                   "transfer_progress"};

// A copy of a progress record as JSON, or null when idle.
using ProgressSnapshotFn = std::function<Result<nlohmann::json>()>;
void set_lists_progress_source(ProgressSnapshotFn fn);
void set_transfer_progress_source(ProgressSnapshotFn fn);

// The French label of the undo step the front opens around a sub-command, or none.
std::optional<std::string_view> undo_label_for(std::string_view name, const nlohmann::json& args);

// Bodies that need another sub-command call dispatch_doc_command, never the front again.

// What runs a body behind the front: dispatch_doc_command, unless a test puts another.
using DispatchFn = std::function<Result<nlohmann::json>(DocCallContext&, std::string_view, nlohmann::json)>;
Result<nlohmann::json> run_doc_command_with(DocCallContext& ctx, std::string_view name, nlohmann::json args,
                                            const DispatchFn& dispatch);

}  // namespace ruvarivedo::commands
