#pragma once
// The polls the page runs while a long sub-command holds the document: the sending's progress and
// its cancellation, the account lists' progress, the Cloud transfer's, and the reading of an
// import file with its stop. None of them takes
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
// The reading of an import file: how far it is (none while none runs), and the user's stop (false
// when none runs).
Result<std::optional<records::Progress>> import_progress(DocCallContext& ctx);
Result<bool> import_stop(DocCallContext& ctx);

}  // namespace ruvarivedo::bodies
