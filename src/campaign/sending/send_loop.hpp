#pragma once
// The send loop: the prepared requests go to the account API batch by batch, each answer is
// recorded in the campaign file as it comes, a cancel takes effect between requests, and a
// request that may have gone out unanswered is never posted again.
//
// Durability: before a real request leaves, its recipients are marked sent in the file by a synced
// commit; the marks are lifted in the transaction that records the answer (the accepted ones then
// count through their results), or kept when no usable answer came. Answers are recorded once a
// few wait (answers_per_write), while the next request is in flight, as many of them in one
// transaction as the trip leaves time for: each write then covers the same pages of the results'
// indexes once for several requests. Once the answer of the request in flight is in, the marks of
// the one after it go in the same transaction, so that it leaves at once, never marked before the
// answer ahead of it. A process killed in the middle therefore leaves the requests it had recorded
// exactly, those answered since and the one in flight marked sent, and the batch row "pending":
// recover_unrecorded_results then gives them the results the service accounts for, and
// settle_interrupted_sendings closes the row.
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

// The log's bound while a sending runs: each answer writes its results over pages all through
// their table's key and token index, more than the log's usual bound.
inline constexpr std::int64_t sending_checkpoint_pages = 32'768;

// How many answered requests wait before their results are written beside a trip. Each write of
// results touches nearly every page of the results' token indexes once the list's tokens are
// random, for one request as for several; their recipients stay marked sent until then. Each such
// write takes at least one of them, so that no more than this many wait for long.
inline constexpr std::size_t answers_per_write = 4;

// How the loop reports its progress and learns of a cancel; the channel owns both records.
struct SendControl {
  std::function<void(const std::function<void(records::SendProgress&)>&)> progress;
  std::function<bool()> cancel_requested;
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
