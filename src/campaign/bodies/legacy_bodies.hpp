#pragma once
// The previous product generation: its notice, and its campaign files opened as new campaigns.
#include <nlohmann/json.hpp>

#include "campaign/bodies/body_frame.hpp"
#include "campaign/legacy/legacy_conversion.hpp"
#include "campaign/legacy/legacy_package.hpp"
#include "campaign/records/application_records.hpp"
#include "campaign/records/cloud_records.hpp"
#include "campaign/records/info_replies.hpp"
#include "campaign/store/file/source_table.hpp"

namespace ruvarivedo::bodies {

// What every reader of old packages is handed: the list import's decoder for the message file.
legacy::MessageDecoder legacy_message_decoder();

// A package's columns and recipients as an import source: "e-mail" then its column names, one
// row per recipient. The system's temporary folder takes an archive's working copy.
Result<store::SourceTable> legacy_package_contacts(const std::filesystem::path& path);

// {notice, rollback}, from the marker files of the application-data folder.
Result<records::LegacyStatus> legacy_status(DocCallContext& ctx);
// Writes the marker that hides the notice for good; true.
Result<bool> legacy_notice_dismiss(DocCallContext& ctx);
// {info, report}: the converted campaign becomes the open one, not yet saved.
Result<records::LegacyImportReply> legacy_import(DocCallContext& ctx, records::LegacyImportArgs&& a);

}  // namespace ruvarivedo::bodies
