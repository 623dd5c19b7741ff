#pragma once
// A process stopped during a sending leaves the requests it had posted but not yet recorded with
// their recipients' flight marks only: marked sent, without result rows, so that the results
// would leave them out for good. Whenever no sending runs, the service is asked how many
// recipients each such batch's sending holds; requests leave in order, so that count tells how
// many of the marked requests it received, whole: those get their "ok" rows, the marks of those it
// never got are lifted (nobody was reached, and a later sending reaches them), and where the count
// does not fall on a request's end (some were refused, or the service cannot be asked about the
// batch), the marks stay and the recipients are kept as unconfirmed ("envoi non confirmé"),
// counted apart from those delivered and asked about again at every recovery.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "account/api_access.hpp"
#include "base/cmd_error.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/file/doc_slot.hpp"

namespace ruvarivedo::sending {

// A batch a stopped sending was posting, and its recipients marked without a result, in the order
// they were posted.
struct UnrecordedBatch {
  std::int64_t sending_id = 0;
  std::optional<std::string> api_id;
  std::string requested_at;
  std::int64_t recorded = 0;  // its result rows, all kinds
  std::int64_t accepted = 0;  // its "ok" rows
  std::int64_t requested = 0;
  bool with_files = false;  // its requests were cut by their files, not by size
  struct Marked {
    std::string token, email;
  };
  std::vector<Marked> marked;
};

// Every batch that a stopped process left with marks and no results, oldest first: of each real
// sending, the first batch not whole, when it was left pending or closed as stopped.
Result<std::vector<UnrecordedBatch>> unrecorded_batches(store::CampaignDoc& doc);

// What the service's count of the recipients it holds for the batch says of its marked ones: the
// first `received` were accepted, the `absent` after them never reached it, and the rest (all,
// when the count says nothing certain: some were refused, no count, one file per recipient,
// another shape) are unconfirmed.
struct Received {
  std::size_t received = 0, absent = 0;
};
Received received_by_count(const UnrecordedBatch& batch, std::optional<std::int64_t> held);

// Writes what `received` says in one transaction: the received ones' "ok" rows, the absent ones'
// marks lifted, the others kept as unconfirmed.
Result<void> write_recovered_results(store::CampaignDoc& doc, const UnrecordedBatch& batch, const Received& received);

// The whole recovery on the open campaign, the service asked without the document lock. When the
// service cannot be asked, every such batch's recipients are kept as unconfirmed and the next call
// asks again. Only call while no sending of this campaign runs.
void recover_unrecorded_results(const store::DocState& state, const account::ApiAccess& api);

// The stamp a real sending starts at. The marks of a stopped sending are told from a later one's
// by their stamps, in whole seconds: those from its start up to the next sending's start. A
// sending prepared within the second of a mark already made (the last one of a process stopped
// just before, say) therefore waits for the next second, so that every earlier mark falls before
// its start and every mark of its own at or after it. A mark stamped past the clock (set back
// since) is not waited for.
std::string sending_start_after(const std::optional<std::string>& latest_mark);

// Recipients of a sending the service did not confirm, whom the campaign keeps marked: a request
// unanswered, or one a stopped process left that the service could not account for.
Result<void> keep_unconfirmed(store::CampaignDoc& doc, std::int64_t sending_id, const std::vector<std::string>& tokens);

}  // namespace ruvarivedo::sending
