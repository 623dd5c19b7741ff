#pragma once
// The import wizard's bodies: the preview, the commit, and the staging of fetched rows.
#include "campaign/bodies/body_frame.hpp"
#include "campaign/records/import_records.hpp"

namespace ruvarivedo::bodies {

Result<json> import_preview(const DocState& state, const records::Source& source);
// {info, report}
Result<json> import_commit(DocCallContext& ctx, records::ImportCommit&& args);
// Replaces the pending import by the table and answers its preview. The table is dropped when
// no campaign is open.
Result<json> stage_import_rows(const DocState& state, store::SourceTable table);
Result<json> import_stage_list(const DocCallContext& ctx, std::int64_t list_id);

}  // namespace ruvarivedo::bodies
