#pragma once
// The pre-send checklist and the step bar's summary: the campaign is read once under the
// document lock; the checks that need the server run afterwards, in parallel, with the lock free.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/bodies/doc_call_context.hpp"
#include "campaign/records/checklist_records.hpp"
#include "campaign/records/results_records.hpp"

namespace ruvarivedo::bodies {

using records::ChecklistReply;
using records::StepsReply;

Result<ChecklistReply> checklist_run(DocCallContext& ctx, records::ChecklistRunArgs&& a);
Result<StepsReply> steps(DocCallContext& ctx);

// {analysis, at}: the editor server's antispam analysis of the message as it is stored.
Result<records::AntispamReply> antispam_run(DocCallContext& ctx, records::AntispamRunArgs&& a);

}  // namespace ruvarivedo::bodies
