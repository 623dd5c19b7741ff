#pragma once
// Export of recipients to a CSV or XLSX file. The file is written beside the target under a
// temporary name created exclusively (never through a link), forced to disk, then renamed over
// the target: a failed export leaves an earlier file of that name as it was.
#include <filesystem>
#include <string_view>

#include "base/cmd_error.hpp"
#include "campaign/records/export_records.hpp"
#include "campaign/records/targets.hpp"

namespace ruvarivedo::store {
struct CampaignDoc;
}

namespace ruvarivedo::lists {

using records::ExportResult;
using records::ExportSpec;

// Rows are read and written this many at a time.
inline constexpr std::size_t export_slice = 1000;

Result<ExportResult> export_recipients(store::CampaignDoc& doc, const records::Target& target, const ExportSpec& spec);

// "Impossible d'écrire « {name} » ...", with the hint about another program holding the file
// when the system refused access.
CmdError file_write_error(const std::filesystem::path& target, int error_number);
// ".Relance.csv.part" beside "Relance.csv".
std::filesystem::path export_temporary_path(const std::filesystem::path& target);

}  // namespace ruvarivedo::lists
