#pragma once
// The recipients of another campaign file, as an import source. The file is only read: opened
// read-only, never created, with none of the functions or triggers of our own open, and with
// the defensive settings every campaign connection has.
#include <filesystem>

#include "base/cmd_error.hpp"
#include "campaign/store/file/source_table.hpp"

namespace ruvarivedo::lists {

Result<store::SourceTable> read_campaign_contacts(const std::filesystem::path& path);

}  // namespace ruvarivedo::lists
