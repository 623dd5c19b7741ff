#pragma once
// The sending request posted to /send: the options of one slice, the message (carried by every
// request of a batch but built once and shared, never copied per request), the recipients with
// their personal values; and the reading of the API's answer.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"
#include "campaign/sending/selection.hpp"
#include "campaign/sending/history.hpp"
#include "campaign/records/message_records.hpp"
#include "campaign/store/message/merge_functions.hpp"
#include "campaign/store/file/settings_and_message.hpp"

namespace ruvarivedo::sending {

using json = nlohmann::json;

// One request: {Message, Options, Recipients}. The message object is shared by the requests of
// a sending that carry the same one; its shared attachments are added only at posting time.
struct SendRequest {
  std::shared_ptr<const json> message;
  // Its Options object as JSON text: a sending of a million keeps 500 of them for the whole run,
  // a few short strings each instead of a tree of nodes.
  std::string options;
  json recipients;        // array of {Email, Token, MetaData}: built beforehand only when each carries its file
  std::size_t first = 0;  // its first recipient in the sending's list
  std::size_t count = 0;  // recipients of the request
};

// What every request of a sending reads from the campaign once.
struct RequestContext {
  store::MessageRow message;
  records::MessageOptions options;
  std::string html;  // the message HTML with the options applied, made once
  std::vector<std::string> labels;  // user-column labels, in column order
  std::vector<std::string> keys;    // their merge keys
  bool consent_all = false;
  bool allow_duplicates = false;    // the stored filters' flag (real sendings)
  std::optional<Tracking> tracking;
  store::FunctionEvaluation functions;
  std::string base_name;
  bool daily_limit = false;
};
Result<RequestContext> read_request_context(store::CampaignDoc& doc, std::string_view base_name, bool daily_limit,
                                            store::FunctionEvaluation functions);

// The message of the requests leaving at `departure` (none: now).
Result<std::shared_ptr<const json>> build_request_message(store::CampaignDoc& doc, const RequestContext& ctx,
                                                          const std::optional<std::string>& departure);
json build_request_options(const RequestContext& ctx, const std::string& sending_name, bool new_sending, bool test,
                           const std::optional<std::string>& departure, bool track_emails);
// `dates`: send_date_values of the requests' send date, made once.
json build_request_recipient(const RequestContext& ctx, const SendRecipient& r, const store::MergeValues& dates);
// The whole request of one slice, as one JSON object.
Result<json> build_send_request(store::CampaignDoc& doc, const std::vector<SendRecipient>& slice,
                                const std::string& sending_name, bool new_sending, bool test,
                                const std::optional<std::string>& departure, bool track_emails,
                                std::string_view base_name, bool daily_limit, store::FunctionEvaluation functions);

// The body text of a request: the message's text (attachments included) is made once by the caller.
std::string request_body(const std::string& message_text, const std::string& options_text,
                         const std::string& recipients_text);
// The message's JSON text with `attachments` (an array, possibly empty) spliced in.
std::string message_text(const json& message, const json& attachments);

void parse_send_response(SendOutcome& outcome, const json& answer);
// "Wed, 05 Mar 2025 14:07:00 +0000"
std::string rfc2822_date(std::chrono::sys_seconds instant);

// The six send-date values under the merge keys of their French and English names.
store::MergeValues send_date_values(std::chrono::system_clock::time_point send_date);

}  // namespace ruvarivedo::sending
