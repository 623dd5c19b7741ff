#pragma once
// Reading a campaign package of the previous generation: a folder or a ZIP archive holding the
// Access database edb.edb, message.html and the message's images, or the bare database.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "campaign/legacy/legacy_campaign.hpp"

namespace ruvarivedo::legacy {

inline constexpr std::uint64_t max_database_entry_bytes = 2'147'483'648ull;  // refused from here on
inline constexpr std::size_t max_message_file_bytes = 5'242'880;
inline constexpr std::size_t max_image_bytes = 5'242'880;
inline constexpr std::size_t max_images_total_bytes = 5'242'880;

// How the message file's bytes become text (a byte-order mark decides, else detection): the
// list import's decoder, handed in by the caller.
using MessageDecoder = std::function<std::string(std::string bytes)>;

// A file named edb.edb whose folder holds message.html is read as that folder.
// The package changes not; an archive's database is copied to `work_folder` as "reprise-" + a
// token + ".edb" and removed again whatever the outcome. Failure: one user message.
std::expected<LegacyCampaign, std::string> read_legacy_campaign(const std::filesystem::path& path,
                                                                const std::filesystem::path& work_folder,
                                                                const MessageDecoder& decode_message);

class LegacyRecipientRows;
// The same reading with the recipients left in the database until `use` reads them: it gets the
// campaign without them and their rows, both valid during the call only (an archive's copy of its
// database is removed after it).
std::expected<void, std::string> read_legacy_campaign_leaving_recipients(
    const std::filesystem::path& path, const std::filesystem::path& work_folder, const MessageDecoder& decode_message,
    const std::function<void(LegacyCampaign&, LegacyRecipientRows&)>& use);

bool is_legacy_image_name(std::string_view name);
std::optional<std::string> legacy_date_text(const LegacyRow& row, std::string_view column);
bool legacy_html_has_content(std::string_view text);

struct ImageChoice {
  std::vector<LegacyImage> images;
  std::int64_t left_out = 0;
};
ImageChoice select_message_images(std::vector<LegacyImage> images, std::string_view xml);

}  // namespace ruvarivedo::legacy
