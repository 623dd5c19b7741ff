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
#include "campaign/records/send_records.hpp"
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

// The names this campaign's real sendings go under on the service: the tracking name it stored,
// and those of the real sendings it holds. A campaign that has neither has not settled its name:
// its sendings would go under its title and the minute of the first one, so any name of that shape
// may be one of a copy of its file that sent without this file learning of it.
struct CampaignNames {
  std::optional<std::string> stored;
  std::vector<std::string> sent;
  std::optional<std::string> base;  // the title the name is made from, for a campaign that has a file
};
Result<CampaignNames> campaign_names(store::CampaignDoc& doc);
bool names_campaign(const CampaignNames& names, std::string_view name);

// Before a real sending, the service is asked what it holds of the campaign: a sending under one
// of its names that the file does not hold was made elsewhere (a copy that stopped during its
// sending, a Cloud copy, a copy that went its own way). Only its count is known, not who.
using ElsewhereSending = ServiceSending;
struct ElsewhereAnswers {
  nlohmann::json scheduled;   // GET /scheduled
  nlohmann::json statistics;  // GET /statistics over the period, by sending
  nlohmann::json history;     // GET /history over the same period
};
// The most recipients a sending of the service can count: a count beyond is of another shape.
inline constexpr std::int64_t max_sending_count = 1'000'000'000;
// The period asked for: the year up to now (a little past it).
account::Pairs elsewhere_period();
// The service's three answers about the sendings it holds over that period; the first failure.
Result<ElsewhereAnswers> ask_about_sendings(const account::ApiAccess& api);
// The sendings of the campaign that none of `known_ids` names, nor stands for one of `own`, the
// file's requests left unanswered (their recipients marked already). An entry that names no
// campaign (its name missing or null) is not this campaign's. An entry that may be this
// campaign's of another shape than the service's (a member missing or of another type, a count
// that is not a number from 0 to max_sending_count, a sending without a date, a date that is not
// one of the service's or falls outside 2000 to 2199) cannot tell what the service holds: it fails.
Result<std::vector<ElsewhereSending>> sendings_elsewhere(const CampaignNames& names,
                                                         const std::vector<std::string>& known_ids,
                                                         const std::vector<UnansweredBatch>& own,
                                                         const ElsewhereAnswers& answers);
// Whether the service's sending `s` may be the one `batch` asked for: the same name, and the same
// departure or a start in the minutes around its request.
bool may_be_batch(const UnansweredBatch& batch, const ElsewhereSending& s);
// The service ids the campaign holds: those of its sendings, and those it was told of (a
// follow-up, of its parent's).
Result<std::vector<std::string>> known_service_ids(store::CampaignDoc& doc);
// Every service id that is not a sending made elsewhere for the campaign: those it holds
// (known_service_ids) and those this computer's record gives to other campaigns (sent_here.hpp).
// What the look-up before a sending, the second look during it and the check after a refused
// request all leave out.
Result<std::vector<std::string>> service_ids_known(store::CampaignDoc& doc);
// A follow-up made from `doc` knows these as not its own.
Result<void> keep_parent_service_ids(store::CampaignDoc& doc, const std::vector<std::string>& ids);

// The sentence that stops a real sending when the service holds sendings of the campaign that the
// file does not: what the service holds, that it cannot tell who, and what the user can do.
CmdError elsewhere_question_text(const std::vector<ElsewhereSending>& found);
// The user's answer: the service's sendings go into the history as known, with `note` saying what
// was chosen, so that they are asked about once. Nobody is marked.
Result<void> record_sendings_elsewhere(store::CampaignDoc& doc, const std::vector<ElsewhereSending>& found,
                                       std::string_view note);

}  // namespace ruvarivedo::sending
