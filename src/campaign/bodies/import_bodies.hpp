#pragma once
// The import wizard's bodies: the preview, the commit, and the staging of fetched rows.
#include "campaign/bodies/body_frame.hpp"
#include "campaign/records/import_records.hpp"

namespace ruvarivedo::bodies {

Result<json> preview_import(const DocState& state, const records::Source& source);
// {info, report}
Result<json> import_commit(DocCallContext& ctx, records::ImportCommit&& args);
// Replaces the pending import by the table and answers its preview. The table is dropped when
// no campaign is open.
Result<json> stage_import_rows(const DocState& state, store::SourceTable table);
// Reads the account's list `list_id` from the service, then stages it.
Result<json> stage_account_list(const DocCallContext& ctx, std::int64_t list_id);

Result<json> import_preview(DocCallContext& ctx, records::ImportArg&& a);
Result<json> import_stage_list(DocCallContext& ctx, records::ImportStageListArgs&& a);

}  // namespace ruvarivedo::bodies
