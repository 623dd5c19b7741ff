#pragma once
// A previous-generation package turned into a new campaign document, open and not yet saved,
// with its conversion report.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "base/cmd_error.hpp"
#include "campaign/legacy/legacy_conversion.hpp"
#include "campaign/legacy/legacy_package.hpp"
#include "campaign/records/legacy_records.hpp"
#include "campaign/store/file/doc.hpp"

namespace ruvarivedo::legacy {

using ImportedLegacy = std::pair<store::CampaignDoc, records::LegacyReport>;

// A failed conversion closes the new document, whose working copy goes with it.
Result<ImportedLegacy> import_legacy_campaign(const std::filesystem::path& work_folder, const std::filesystem::path& package,
                                              const MessageDecoder& decode_message);
// The same, the document's suggested save path set beside the package.
Result<ImportedLegacy> import_legacy_file(const std::filesystem::path& work_folder, const std::filesystem::path& package,
                                          const MessageDecoder& decode_message);

// A previous-generation file downloaded from the Cloud under `name`: written under its own name
// into a folder of its own in the working folder, converted, and the folder removed whatever the outcome.
Result<ImportedLegacy> open_downloaded_legacy(const std::filesystem::path& work_folder, std::string bytes,
                                              std::string_view name, const MessageDecoder& decode_message);

// The package path with its extension replaced by "ruvarivedo" (appended when it has none; a
// leading dot is no extension).
std::filesystem::path legacy_save_path(const std::filesystem::path& package);

}  // namespace ruvarivedo::legacy
