#pragma once
// The bodies of the results step: the refresh of the tracking events and of the statistics, the
// report addresses, the results, events and click-map pages, and the follow-up campaign.
#include <cstdint>
#include <string>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/bodies/doc_call_context.hpp"
#include "campaign/records/results_records.hpp"
#include "campaign/records/row_args.hpp"
#include "campaign/records/results_reply_records.hpp"
#include "campaign/records/send_records.hpp"

namespace ruvarivedo::bodies {

Result<results::RefreshReply> results_refresh(DocCallContext& ctx, results::FullArgs&& a);
Result<sending::InfoSendReply> stats_refresh(DocCallContext& ctx);
Result<std::vector<std::string>> report_url(DocCallContext& ctx, records::SendingOpt&& a);
Result<results::ResultsPage> results_page(DocCallContext& ctx, records::ResultsQuery&& q);
Result<results::EventsPage> events_page(DocCallContext& ctx, records::EventsQuery&& q);
Result<results::ClickMap> click_map(DocCallContext& ctx, records::SendingOpt&& a);
Result<std::int64_t> followup_count(DocCallContext& ctx, records::FollowUp&& f);
Result<results::FollowUpReply> followup_create(DocCallContext& ctx, records::FollowUp&& f);

// A report address is kept only when it is an https page (http on this machine only) of the
// API's own host: the page shows it in a frame.
bool report_address_allowed(const std::string& url, const std::string& api_base);

}  // namespace ruvarivedo::bodies
