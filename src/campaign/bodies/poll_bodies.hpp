#pragma once
// The four polls the page runs while a long sub-command holds the document: the sending's progress
// and its cancellation, the account lists' progress and the Cloud transfer's. None of them takes
// the document; each reads a process-wide record behind a lock of its own.
#include <optional>

#include "base/cmd_error.hpp"
#include "campaign/bodies/doc_call_context.hpp"
#include "campaign/records/blocklist_records.hpp"
#include "campaign/records/cloud_records.hpp"
#include "campaign/records/doc_info.hpp"

namespace ruvarivedo::bodies {

// True when a sending was running and is now asked to stop after the request in flight.
Result<bool> send_cancel(DocCallContext& ctx);
// None while no sending runs (written as null).
Result<std::optional<records::SendProgress>> send_progress(DocCallContext& ctx);
Result<std::optional<records::ListsProgress>> lists_progress(DocCallContext& ctx);
Result<std::optional<records::Progress>> transfer_progress(DocCallContext& ctx);

}  // namespace ruvarivedo::bodies
