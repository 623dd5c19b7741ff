#pragma once
// The account's campaigns side by side (Vizorude 360°): the listing, the reactors of the chosen
// campaigns, a campaign's report, the two exports and the highlighting of the reactors in the open
// list. The listing and the reactors are kept for the process, whatever campaign is open, so that
// the report, the exports and the highlight work on exactly what the page shows.
#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"
#include "campaign/bodies/doc_call_context.hpp"
#include "campaign/records/info_replies.hpp"
#include "campaign/records/stats360_records.hpp"

namespace ruvarivedo::bodies {

Result<records::Stats360ListReply> api_stats360(DocCallContext& ctx, records::MonthsArgs&& a);
Result<records::Stats360ReactorsReply> api_stats360_reactors(DocCallContext& ctx, records::CampaignIdsArgs&& a);
Result<std::string> api_stats360_report(DocCallContext& ctx, records::CampaignIdArgs&& a);
Result<records::PathReply> stats360_export(DocCallContext& ctx, records::Stats360ExportArgs&& a);
Result<records::InfoHighlighted> stats360_highlight(DocCallContext& ctx, records::Stats360HighlightArgs&& a);

}  // namespace ruvarivedo::bodies
