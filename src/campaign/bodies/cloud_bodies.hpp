#pragma once
// Campaigns opened from and saved to the account's Cloud space.
#include <nlohmann/json.hpp>

#include "campaign/bodies/body_frame.hpp"
#include "campaign/records/cloud_records.hpp"

namespace ruvarivedo::bodies {

// {info, report}: the downloaded campaign becomes the open one and joins the recent campaigns.
Result<json> doc_open_cloud(DocCallContext& ctx, records::DocOpenCloudArgs&& a);
// {info, conflict}: to the campaign's own Cloud place, or to `path`/`name` when both are given.
Result<json> doc_save_cloud(DocCallContext& ctx, records::DocSaveCloudArgs&& a);
// {conflict} alone, or {info, cleared, conflict: null}: saved in place when the campaign has no
// file and no other Cloud place, else as a new campaign without the sending history.
Result<json> doc_save_as_cloud(DocCallContext& ctx, records::DocSaveAsCloudArgs&& a);

}  // namespace ruvarivedo::bodies
