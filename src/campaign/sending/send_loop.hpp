#pragma once
// The send loop: the prepared requests go to the account API batch by batch, each answer is
// recorded in the campaign file as it comes, a cancel takes effect between requests, and a
// request that may have gone out unanswered is never posted again.
//
// Durability: before a real request leaves, its recipients are marked sent in the file by a synced
// commit. Its answer goes to the batch's answer log while the next request travels, and the
// batch's results are written from the log once, when the batch ends, with the marks of its
// answered requests lifted in the same transaction (answer_log.hpp); a request without a usable
// answer keeps its marks. The next request is marked while the one before it travels, so that it
// leaves as soon as that answer is in, and unmarked when it does not leave. A process killed in
// the middle therefore leaves every request since the batch began marked sent without a result,
// the last two perhaps never received, and the batch row "pending": recover_unrecorded_results
// then gives them the results the service accounts for (and lifts the marks of requests it never
// received), and settle_interrupted_sendings closes the row.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "account/api_access.hpp"
#include "base/cmd_error.hpp"
#include "campaign/records/doc_info.hpp"
#include "campaign/records/send_records.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/file/doc_slot.hpp"

namespace ruvarivedo::sending {

// The log's bound while a sending runs: each request's marks are committed and synced before it
// leaves, and copying the log back every few of those (the usual bound) would sync the file as
// often. About one region of the log's index (the -shm mapping, 32 KiB per 4,096 frames, which
// stays resident as large as the log ever grew): the index then holds a region or two while a
// list of any length is sent, where a bound of many regions let it grow with the list.
inline constexpr std::int64_t sending_checkpoint_pages = 4'096;

// How the loop reports its progress and learns of a cancel; the channel owns both records.
struct SendControl {
  std::function<void(const std::function<void(records::SendProgress&)>&)> progress;
  std::function<bool()> cancel_requested;
  // Run on the document while the save after a sending that reached anyone writes its copy: only
  // reads (what the caller's reply needs), which then take no time of their own.
  std::function<void(store::CampaignDoc&)> beside_final_save = {};
};

// Everything after the guards of send_campaign: /user, the reply-to check, the preparation, the
// credit check, the posting and the final record. The caller holds the sending-in-progress flag.
Result<SendSummary> run_send_loop(const store::DocState& state, const std::optional<account::ApiAccess>& api, bool test,
                                  const std::optional<std::string>& scheduled_at, const SendControl& control);

// Closes the batches a stopped process left "pending": recorded answers stay; a batch wholly
// answered becomes what the loop would have made it, a scheduled one the server holds stays
// "scheduled" (cancellable), another becomes "partial" (an API id is known) or "error", with a
// sentence saying what happened. Only call while no sending of this campaign runs.
Result<void> settle_interrupted_sendings(store::CampaignDoc& doc);
// The sentence such a batch keeps in its `error`.
std::string stopped_during_sending_text();
// Whether a batch's `error` is that sentence, in whichever language it was written.
bool says_stopped_during_sending(std::string_view error);

std::string interruption_message(std::uint64_t accepted, bool scheduled, bool test = false);

}  // namespace ruvarivedo::sending
