#pragma once
// Whole campaign files between the account's Cloud space and the open document: the download of a
// campaign, the upload with its guard against replacing a copy that changed elsewhere, the save to
// the document's own Cloud place, and the quiet save around a sending.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "account/api_access.hpp"
#include "base/cmd_error.hpp"
#include "campaign/records/cloud_records.hpp"
#include "campaign/store/file/doc.hpp"

namespace ruvarivedo::cloud {

using records::CloudConflict;

// 99 MiB: the largest campaign the Cloud takes.
inline constexpr std::uint64_t upload_limit = 99ull * 1048576;

// Saved (none), or the copy that stopped the save for the user to decide.
using UploadOutcome = std::optional<CloudConflict>;

// A previous-version file's bytes, under the name the Cloud lists it by, converted into a new campaign.
using LegacyConverter = std::function<Result<store::CampaignDoc>(std::string bytes, std::string_view name)>;

// The downloaded campaign, opened as a new working copy with its Cloud place. A previous-version
// file goes through `convert_legacy` instead (refused without one) and gets no Cloud place, only
// a suggested one beside the old file.
Result<store::CampaignDoc> cloud_download_campaign(const account::ApiAccess& api, const std::filesystem::path& work_dir,
                                                   std::string_view path, std::string_view name,
                                                   const LegacyConverter& convert_legacy = {});
Result<UploadOutcome> cloud_upload_campaign(const account::ApiAccess& api, store::CampaignDoc& doc,
                                            std::string_view path, std::string_view name, bool overwrite);
Result<UploadOutcome> cloud_save_current(const account::ApiAccess& api, store::CampaignDoc& doc, bool overwrite);
// Puts a Cloud campaign back in its place, never over a copy that changed; a failure or a
// conflict is only written to the diagnostic log.
void log_cloud_autosave(const account::ApiAccess& api, store::CampaignDoc& doc);

// The refusal of a campaign of `bytes` bytes, or nothing when the Cloud takes it.
Result<void> check_upload_size(std::uint64_t bytes);

}  // namespace ruvarivedo::cloud
