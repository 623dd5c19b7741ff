#pragma once
// The marks that stand for a request in flight: before a real request leaves, its recipients'
// `sent_marked_at` is set to the request's stamp by a synced commit, so that a process stopped
// at any moment never leaves anyone the service may have reached unmarked. They are lifted only
// in the transaction that writes their results (answer_log.hpp), or when the request never left.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/sending/selection.hpp"
#include "campaign/store/file/doc.hpp"

namespace ruvarivedo::sending {

// A request's recipient known by its row.
struct FlightRow {
  std::int64_t id = 0;
  std::string token;
};

// A request's recipients, keyed twice for the statements that mark them: their rows with their
// tokens, and the tokens alone.
struct FlightKeys {
  std::vector<FlightRow> rows;  // empty when the slice's rows are not known
  std::vector<std::string> tokens;
  std::size_t count = 0;
};

FlightKeys flight_keys(std::vector<std::string> tokens, const std::vector<SendRecipient>* slice = nullptr);

// Sets (`on`) or lifts the marks of `keys` stamped `stamp`, in the caller's transaction when one
// is open.
Result<void> set_flight_marks(store::CampaignDoc& doc, const FlightKeys& keys, const std::string& stamp, bool on);

// Runs `change`, a write of marks, outside the undo log when the log already holds anything past
// its mark: more entries would tell it nothing but that rows changed outside the user's steps, at
// a trigger run and a log row per recipient. The caller's transaction must be open.
Result<void> without_undo_entries(store::CampaignDoc& doc, const std::function<Result<void>()>& change);

}  // namespace ruvarivedo::sending
