#pragma once
// What a request's answer writes. Each accepted request's result rows, and the keys of its flight
// marks, are appended to a log in temporary tables of the campaign's connection as the answer
// comes: an append at the end of two tables, never synced. The batch's results are written from
// it once (`fold`), in key order, with the logged requests' marks lifted in the same transaction:
// the results' key and token indexes are then covered once for the whole batch instead of once
// per few requests, each of those writes touching nearly every one of their pages once the
// list's tokens are random.
//
// Until then the answered recipients keep their marks and have no result row, on the disk as in
// the file's copies: a process stopped meanwhile leaves them as it leaves a request without an
// answer, sent and never posted again, and the recovery of unrecorded results asks the service
// what it received of them (unrecorded_results.hpp).
#include <cstdint>
#include <string>

#include "base/cmd_error.hpp"
#include "campaign/sending/flight_marks.hpp"
#include "campaign/sending/history.hpp"
#include "campaign/store/file/doc.hpp"

namespace ruvarivedo::sending {

// Appends the rows `answered` has not written yet for batch `sending_id`, and the marks of `keys`
// stamped `stamp` when `marked`; once logged, those rows count as written in `answered`.
Result<void> log_answer(store::CampaignDoc& doc, std::int64_t sending_id, SendOutcome& answered, const FlightKeys& keys, const std::string& stamp,
                        bool marked);

// Writes everything logged for batch `sending_id` as its results, its counts from `totals`, and
// lifts its logged marks, in one transaction; the log is then empty, whatever batch it held
// (nothing logged: only the counts are written). A failure leaves the log as it was, its
// recipients marked.
Result<void> fold_answer_log(store::CampaignDoc& doc, std::int64_t sending_id, const SendOutcome& totals);

}  // namespace ruvarivedo::sending
