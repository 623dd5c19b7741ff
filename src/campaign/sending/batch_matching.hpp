#pragma once
// A batch whose request left without an answer (the process stopped, the answer was lost) may be
// held by the service all the same, under an id the campaign never learnt: without it the batch
// can be neither cancelled from the campaign's history nor followed. The service names it by the
// campaign name and, for a scheduled batch, the departure time (GET /scheduled); a batch that left
// at once appears in GET /history near the time it was requested, its name read from
// GET /statistics. A batch with exactly one such sending takes its id and status; any other stays
// as the conservative rule left it (its recipients marked sent). Nothing is ever posted again.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/api_client.hpp"
#include "base/cmd_error.hpp"
#include "campaign/store/file/doc.hpp"

namespace ruvarivedo::sending {

struct UnansweredBatch {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> at;  // the departure, for a scheduled batch
  std::string requested_at;
};

struct UnansweredBatches {
  std::vector<UnansweredBatch> batches;
  std::vector<std::string> known_ids;  // the service ids the campaign already holds
};

// Real batches without a service id: the "pending" ones a stopped process left and, with
// `closed_too`, the "error" ones closed after an unanswered request (their recipients marked).
Result<UnansweredBatches> unanswered_batches(store::CampaignDoc& doc, bool closed_too);

// The query of GET /history around the request of a batch that left at once.
account::Pairs history_window(const UnansweredBatch& batch);
// The ids of GET /history not held by the campaign nor still scheduled: the sendings whose names
// GET /statistics is asked for.
std::vector<std::string> history_candidates(const UnansweredBatches& found, const nlohmann::json& history,
                                            const nlohmann::json& scheduled);

// The query of GET /statistics that names those sendings.
account::Pairs statistics_query(const std::vector<std::string>& ids);

struct ServiceAnswers {
  nlohmann::json scheduled;                 // GET /scheduled, or null
  std::vector<nlohmann::json> statistics;   // GET /statistics of each batch's candidates, in order, or null
};
// Gives each batch with exactly one sending of the service its id and status ("scheduled" from the
// scheduled list, "sent" from the history). The number of batches matched.
Result<std::size_t> adopt_service_ids(store::CampaignDoc& doc, const UnansweredBatches& found,
                                      const ServiceAnswers& answers);

// A request refused or left unanswered may still have reached the service (a gateway in front of
// it can answer of its own after forwarding): before anything is posted again, the service is
// asked. `batch` names the sending, its `requested_at` the time the request left; `joined` is the
// service's sending an earlier accepted request of the batch opened, which this one joined.
enum class OnService { held, absent, unknown };
struct RequestOnService {
  OnService state = OnService::unknown;
  std::string id;  // the service's id of the sending that holds it
};
struct Joined {
  std::string id;
  std::uint64_t accepted = 0;  // the recipients the campaign recorded as accepted in it
};
RequestOnService find_request_on_service(const account::ApiAccess& api, const UnansweredBatch& batch,
                                         const std::vector<std::string>& known_ids, const std::optional<Joined>& joined);

// A campaign's real sendings carry, at the end of their name, a short code of the campaign's
// identity (" #" and eight hexadecimal digits): every copy of one campaign file, on this computer
// or another, in the Cloud or not, sends under its code, and a campaign saved as a new one or made
// as a follow-up has an identity, so a code, of its own. None for a file too old to hold an identity.
std::optional<std::string> campaign_code(store::CampaignDoc& doc);
std::string campaign_code_of(std::string_view identity);
bool carries_code(std::string_view name, std::string_view code);
// `name` ending with `code` in place of any code it carried, cut at its head to 80 characters.
std::string with_code(std::string_view name, std::string_view code);

// Before a real sending, the service is asked what it holds of the campaign: a sending under the
// campaign's code that the file does not hold was made elsewhere (a copy that stopped during its
// sending, a Cloud copy, a copy that went its own way) and reached its recipients.
struct ElsewhereSending {
  std::string id;
  std::string name;
  std::optional<std::int64_t> at;  // when it left (or leaves), as the service says
  bool scheduled = false;
  std::optional<std::string> scheduled_for;
  std::int64_t count = 0;
};
struct ElsewhereAnswers {
  nlohmann::json scheduled;   // GET /scheduled
  nlohmann::json statistics;  // GET /statistics over the period, by sending
  nlohmann::json history;     // GET /history over the same period
};
// The period asked for: the year up to now (a little past it).
account::Pairs elsewhere_period();
// The sendings under `code` that none of `known_ids` names; an answer that does not read gives none.
std::vector<ElsewhereSending> sendings_elsewhere(std::string_view code, const std::vector<std::string>& known_ids,
                                                 const ElsewhereAnswers& answers);
// The service ids the campaign holds.
Result<std::vector<std::string>> known_service_ids(store::CampaignDoc& doc);
// Records them in the campaign and marks `tokens` (those the sending would reach) sent; the
// sentence that tells the user, as the sending's refusal: nothing is posted to them.
Result<CmdError> record_sendings_elsewhere(store::CampaignDoc& doc, const std::vector<ElsewhereSending>& found,
                                              const std::vector<std::string>& tokens);

}  // namespace ruvarivedo::sending
