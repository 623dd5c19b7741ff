#pragma once
// The domains of the recipient addresses: counts with operator and probable typo, and the two
// bulk corrections (rename, delete). The corrections go through ordinary statements, so the
// document's undo triggers record them like any other edit.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/records/domain_records.hpp"

namespace ruvarivedo::store {
struct CampaignDoc;
}

namespace ruvarivedo::lists {

using records::DomainStat;

// Every domain with its number of rows, most frequent first, then in byte order.
Result<std::vector<DomainStat>> count_recipients_by_domain(store::CampaignDoc& doc);

// The domains that look mistyped among the valid addresses of id above `after_id` (the rows an
// import just added; 0 for the whole list), with their count among those rows, most frequent
// first. An invalid address is counted as invalid, never as mistyped too.
Result<std::vector<DomainStat>> count_typos_after(store::CampaignDoc& doc, std::int64_t after_id);
// The highest row id of the campaign, 0 without rows.
Result<std::int64_t> last_recipient_id(store::CampaignDoc& doc);

// The webmail domain the given one most likely misspells, or none.
std::optional<std::string> suggest_domain_fix(std::string_view domain);
// Levenshtein distance in code points (a swap of two neighbours costs 2).
std::size_t edit_distance(std::string_view a, std::string_view b);
// Same name before the last dot, and the domain's own extension is a real one: "gmail.de" is not
// a typo of "gmail.com".
bool differs_by_known_extension(std::string_view domain, std::string_view candidate);
// The display name of the operator group that serves the domain, or none.
std::optional<std::string_view> mail_operator_of(std::string_view domain);

// Rewrites the text after the last "@" of every address of the given domains to `to` (trimmed,
// lower-cased, checked) in one transaction; the number of addresses rewritten.
Result<std::int64_t> rename_domain(store::CampaignDoc& doc, const std::vector<std::string>& domains,
                                   std::string_view to);
// Deletes every row of the given domains in one transaction; the number of rows deleted.
Result<std::int64_t> delete_recipients_of_domain(store::CampaignDoc& doc, const std::vector<std::string>& domains);

}  // namespace ruvarivedo::lists
