#pragma once
// The import wizard's bodies: the preview, the commit, and the staging of fetched rows.
#include "campaign/bodies/body_frame.hpp"
#include "campaign/records/import_records.hpp"
#include "campaign/records/info_replies.hpp"

namespace ruvarivedo::bodies {

Result<records::ImportPreview> preview_import(const DocState& state, const records::Source& source);
// {info, report}
Result<records::ImportCommitReply> import_commit(DocCallContext& ctx, records::ImportCommit&& args);
// Replaces the pending import by the table and answers its preview. The table is dropped when
// no campaign is open.
Result<records::ImportPreview> stage_import_rows(const DocState& state, store::SourceTable table);
// Reads the account's list `list_id` from the service, then stages it.
Result<records::ImportPreview> stage_account_list(const DocCallContext& ctx, std::int64_t list_id);

Result<records::ImportPreview> import_preview(DocCallContext& ctx, records::ImportArg&& a);
Result<records::ImportPreview> import_stage_list(DocCallContext& ctx, records::ImportStageListArgs&& a);

}  // namespace ruvarivedo::bodies
