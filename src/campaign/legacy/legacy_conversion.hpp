#pragma once
// One previous-generation campaign written into a new campaign document: recipients, columns,
// highlights and blocks, sending history, functions, message, settings, labels, test addresses,
// attachments and the meta values that tie the document to its old file.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/legacy/legacy_campaign.hpp"
#include "campaign/legacy/legacy_filter.hpp"
#include "campaign/records/legacy_records.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/file/doc.hpp"

namespace ruvarivedo::legacy {

// The document is new and used by this call alone; the first store failure ends the conversion
// (the caller discards the document). Legacy data itself never makes it fail. The old campaign's
// attachments are not attached: the report offers those that pass the checks.
Result<records::LegacyReport> convert_legacy_campaign(store::CampaignDoc& doc, const LegacyCampaign& legacy,
                                                      std::string_view source);

// The recipients as the conversion reads them, when they are too many to hold: `each(fn)` hands
// each one over in turn and answers how many rows of the source could not be read; `expected` is
// about how many there are. They may come in any order: the document gets the record's order.
struct RecipientFeed {
  std::int64_t expected = 0;
  std::function<std::expected<std::int64_t, std::string>(const std::function<void(const LegacyRecipient&)>&)> each;
};
// The same conversion with the recipients read from `recipients` instead of `legacy`.
Result<records::LegacyReport> convert_legacy_campaign(store::CampaignDoc& doc, const LegacyCampaign& legacy,
                                                      const RecipientFeed& recipients, std::string_view source);

// The highlight code of a legacy colour value, none for a colour of no code.
std::optional<std::int64_t> legacy_highlight_code(std::int64_t color);

// "email" for e-mail (ASCII case ignored); else the column whose label the first column pair of
// that legacy name (ASCII case ignored) gave: "c" + its id.
std::optional<std::string> resolve_legacy_field(const std::vector<std::pair<std::string, std::string>>& column_pairs,
                                                const std::vector<store::Column>& columns, std::string_view name);

std::optional<records::Rule> legacy_condition_to_rule(std::string_view text, const FieldResolver& resolve);
bool is_drive_path(std::string_view path);
std::string personal_pattern_to_merge_tags(std::string_view path);

}  // namespace ruvarivedo::legacy
