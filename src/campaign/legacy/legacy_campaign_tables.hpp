#pragma once
// The tables of an old campaign's database read into its record, with what the package holds
// beside the database (the message file and the images).
#include <expected>
#include <functional>
#include <string_view>
#include <optional>
#include <string>
#include <vector>

#include "campaign/legacy/access_database.hpp"
#include "campaign/legacy/legacy_campaign.hpp"
#include "campaign/legacy/legacy_package.hpp"

namespace ruvarivedo::legacy {

struct PackageFiles {
  std::optional<std::string> message_html;  // raw bytes, never empty when present
  // The package's image files whose names the editor design mentions. Read only once the design
  // is known, so that images nothing refers to are never held in memory.
  std::function<std::vector<LegacyImage>(std::string_view xml)> referenced_images;
};

// Fails with the message of the first table that cannot be read, or when there is no ADDRESSES.
std::expected<LegacyCampaign, std::string> read_campaign_tables(AccessDatabase& db, PackageFiles files,
                                                                const MessageDecoder& decode_message);

}  // namespace ruvarivedo::legacy
