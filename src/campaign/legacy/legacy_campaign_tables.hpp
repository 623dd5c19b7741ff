#pragma once
// The tables of an old campaign's database read into its record, with what the package holds
// beside the database (the message file and the images).
#include <cstdint>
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

// The record's order of recipients: by id, those without one last (sorted stably).
bool comes_before(const LegacyRecipient& a, const LegacyRecipient& b);

// The rows of ADDRESSES left in the database, read when they are written elsewhere: a list of a
// million is never held whole.
class LegacyRecipientRows {
 public:
  LegacyRecipientRows(AccessDatabase& db, std::vector<std::string> columns, std::int64_t announced);
  // The rows the table says it holds (those that decode may be fewer).
  std::int64_t announced() const { return announced_; }
  // Each recipient that decodes, in table order, not sorted; the number of rows left out as
  // unreadable, or the table's read error.
  std::expected<std::int64_t, std::string> each(const std::function<void(const LegacyRecipient&)>& fn);

 private:
  AccessDatabase& db_;
  std::vector<std::string> keys_;
  std::int64_t announced_;
};

// The same reading with the rows of ADDRESSES left to `use`: it gets the campaign (columns set,
// `recipients` empty, `skipped_rows` of the other tables) and the rows, for the call only.
std::expected<void, std::string> read_campaign_tables_leaving_recipients(
    AccessDatabase& db, PackageFiles files, const MessageDecoder& decode_message,
    const std::function<void(LegacyCampaign&, LegacyRecipientRows&)>& use);

}  // namespace ruvarivedo::legacy
