#pragma once
// Campaigns opened from and saved to the account's Cloud space.
#include <nlohmann/json.hpp>

#include "campaign/bodies/body_frame.hpp"
#include "campaign/records/cloud_records.hpp"
#include "campaign/records/info_replies.hpp"
#include "campaign/records/passed_replies.hpp"
#include "campaign/records/row_args.hpp"

namespace ruvarivedo::bodies {

// {info, report}: the downloaded campaign becomes the open one and joins the recent campaigns.
Result<records::DocOpenCloudReply> doc_open_cloud(DocCallContext& ctx, records::DocOpenCloudArgs&& a);
// {info, conflict}: to the campaign's own Cloud place, or to `path`/`name` when both are given.
Result<records::CloudSaveReply> doc_save_cloud(DocCallContext& ctx, records::DocSaveCloudArgs&& a);
// {conflict} alone, or {info, cleared, conflict: null}: saved in place when the campaign has no
// file and no other Cloud place, else as a new campaign without the sending history.
Result<records::SaveAsCloudReply> doc_save_as_cloud(DocCallContext& ctx, records::DocSaveAsCloudArgs&& a);

// Browsing the account's Cloud space and managing its files and folders: the open campaign's
// Cloud place follows a rename or a move, the recent campaigns forget a deleted file. The file
// and folder commands answer {name}, the name as the Cloud now has it.
Result<std::vector<std::string>> cloud_folders(DocCallContext& ctx);
Result<std::vector<records::CloudEntry>> cloud_list(DocCallContext& ctx, records::PathArg&& a);
Result<records::ServerReply> cloud_space(DocCallContext& ctx);
Result<records::CloudName> cloud_move(DocCallContext& ctx, records::CloudFileArgs&& a);
Result<records::CloudName> cloud_rename(DocCallContext& ctx, records::CloudFileArgs&& a);
Result<records::CloudName> cloud_delete(DocCallContext& ctx, records::CloudFileArgs&& a);
Result<records::CloudName> cloud_folder_create(DocCallContext& ctx, records::CloudFileArgs&& a);
Result<records::CloudName> cloud_folder_rename(DocCallContext& ctx, records::CloudFileArgs&& a);
Result<records::CloudName> cloud_folder_delete(DocCallContext& ctx, records::CloudFileArgs&& a);
// A campaign name checked as a file name, with the Cloud's rules when `cloud`.
Result<records::CloudName> name_check(DocCallContext& ctx, records::NameCheckArgs&& a);

}  // namespace ruvarivedo::bodies
