#pragma once
// The recipients of another campaign file, as an import source. The file is only read: opened
// read-only, never created, with none of the functions or triggers of our own open, and with
// the defensive settings every campaign connection has.
#include <filesystem>
#include <functional>

#include "base/cmd_error.hpp"
#include "campaign/store/file/source_table.hpp"

namespace ruvarivedo::lists {

// Any file that is not of the current format, and a folder, is a previous-generation package.
Result<store::SourceTable> read_campaign_contacts(const std::filesystem::path& path);

// The legacy subsystem, on the floor beside this one, reads those packages: the command
// catalogue hands its reader in once, before any command runs. Without one they are refused.
using LegacyPackageContacts = std::function<Result<store::SourceTable>(const std::filesystem::path& path)>;
void set_legacy_package_contacts(LegacyPackageContacts reader);

}  // namespace ruvarivedo::lists
