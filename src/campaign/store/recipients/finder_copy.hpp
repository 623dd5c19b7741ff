#pragma once
// The search pane's finder answered from the quick search's folded copy and the keys beside it,
// instead of folding every cell of the table in SQL: its text in every field or in one, each mode,
// its rules, colours, states and consent, its text, rules or list on the stored domain, its results
// segment and reactions (tracking_keys.hpp), with the view's state and colour filters. What the
// copy cannot hold is still asked of the table, for the rows the rest leaves: the sent flag, and
// the negative reactions, while the copy's sent dates are not those of the sendings; a segment not
// known here; the cells, and the listed domains, of rows whose folded copy cannot tell them.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/records/view_records.hpp"

namespace ruvarivedo::store {

struct CampaignDoc;
struct RowStates;
struct SearchCopy;

// The ids, ascending, of the rows the view selects when it holds a finder (its sort left aside),
// the same rows as the view's statement on the table; none when the copy cannot answer it.
// `states` are the document's kept states when the view needs them. The list is the one the
// document keeps for the same criteria until the rows change.
Result<std::shared_ptr<const std::vector<std::int64_t>>> finder_rows_from_copy(CampaignDoc& doc,
                                                                               const records::ViewSpec& view,
                                                                               const RowStates* states);

}  // namespace ruvarivedo::store
