#pragma once
// Follow-up campaigns: the recipients that chosen results segments select, and the reduction of a
// new working copy to them without sending history.
#include <cstdint>
#include <string>

#include "base/cmd_error.hpp"
#include "campaign/records/results_records.hpp"
#include "campaign/store/file/doc.hpp"

namespace ruvarivedo::results {

// The condition on `act` rows of the chosen groups; recipients who unsubscribed, complained or
// bounced are never selected, so a group made only of them is refused rather than making an
// empty campaign.
Result<std::string> followup_predicate(const records::FollowUp& f);
Result<std::int64_t> count_followup_targets(store::CampaignDoc& doc, const records::FollowUp& f);
// Deletes data: `doc` must be the new working copy. Answers the number of recipients kept.
Result<std::int64_t> prepare_followup_copy(store::CampaignDoc& doc, const records::FollowUp& f);
Result<std::int64_t> count_recipients(store::CampaignDoc& doc);

}  // namespace ruvarivedo::results
