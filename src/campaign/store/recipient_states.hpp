#pragma once
// Counts by derived state, state labels, sent marks and the copy of the blocklists' verdicts in
// `block_reason`. The states themselves are the SQL of state_sql.hpp.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "campaign/commands/cmd_error.hpp"
#include "campaign/records/grid_records.hpp"
#include "campaign/records/targets.hpp"
#include "campaign/store/sqlite.hpp"

namespace ruvarivedo::store {

struct CampaignDoc;

using StateCounts = records::StateCounts;

Result<StateCounts> count_recipients_by_state(sqlite::Connection& conn);
// The label of a state in the interface language; empty for a text that is not a state.
std::string state_label(std::string_view state);

Result<std::set<std::int64_t>> sent_row_ids(sqlite::Connection& conn);
Result<std::int64_t> count_sent_rows(sqlite::Connection& conn);

// Marks the rows of these tokens sent, leaving rows that already count as sent alone; the number
// of rows changed.
Result<std::int64_t> mark_sent_by_token(CampaignDoc& doc, const std::vector<std::string>& tokens);
// Marks a target's rows sent (only those not yet sent) or not sent (only those sent: their mark
// goes and every sending recorded so far stops counting for them).
Result<std::int64_t> set_sent_state(CampaignDoc& doc, const records::Target& target, bool sent);

// The verdict of the account's blocklists for an address key: "unsubscribed", "bounced",
// "redlist", or none.
using BlockVerdict = std::function<std::optional<std::string>(std::string_view email_key)>;
// Brings block_reason in line with the verdicts; a clean campaign stays clean. The number of rows
// changed. The view is recomputed when it depends on states.
Result<std::int64_t> refresh_block_reasons(CampaignDoc& doc, const BlockVerdict& verdict);

struct HighlightAndBlock {
  std::int64_t id = 0;
  std::optional<std::int64_t> highlight;
  std::optional<std::string> block_reason;
};
Result<void> set_highlight_and_block(CampaignDoc& doc, const std::vector<HighlightAndBlock>& rows);

}  // namespace ruvarivedo::store
