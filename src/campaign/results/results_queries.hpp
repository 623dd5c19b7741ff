#pragma once
// The results screens answered from the stored events: per-recipient results with the segment
// counts, the raw events, the clicks per link; and the SQL vocabulary of reactions (the rows `act`
// and the results segments) that the follow-up and the recipients search reuse.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/records/results_records.hpp"
#include "campaign/records/results_reply_records.hpp"
#include "campaign/store/file/doc.hpp"

namespace ruvarivedo::results {

// The common table expression `act`: one row per recipient token sent by a due real sending,
// with its reaction counts; ?1 is the sending's id, or NULL for all. Ends with a space.
const std::string& act_sql();
// The condition of a results segment on `act`; none for an unknown name.
std::optional<std::string> segment_sql(std::string_view name);
// The segment's recipients as a condition on a recipients row `r`, binding nothing.
std::optional<std::string> segment_predicate_sql(std::string_view name, std::optional<std::int64_t> sending);

Result<ResultsPage> query_results_page(store::CampaignDoc& doc, const records::ResultsQuery& q);
Result<SegmentCounts> segment_counts(store::CampaignDoc& doc, std::optional<std::int64_t> sending);
Result<EventsPage> query_events(store::CampaignDoc& doc, const records::EventsQuery& q);
Result<std::vector<LinkStat>> link_stats(store::CampaignDoc& doc, std::optional<std::int64_t> sending);

}  // namespace ruvarivedo::results
