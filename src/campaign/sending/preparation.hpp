#pragma once
// The preparation of a sending, under the document lock: what must not leave is refused, the
// recipients are chosen, cut into the plan's batches and into requests of at most 2,000, and each
// batch gets its "pending" row in the history. Nothing goes to the server here, and a request's
// recipients are read from the sending's list and written out only when it is about to leave: a
// prepared sending holds none of them in memory.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/api_access.hpp"
#include "base/cmd_error.hpp"
#include "campaign/sending/send_list.hpp"
#include "campaign/sending/send_request.hpp"

namespace ruvarivedo::sending {

inline constexpr std::size_t slice_size = 2000;
inline constexpr std::size_t max_personal_recipients = 2000;

struct PreparedBatch {
  std::vector<SendRequest> requests;
  std::vector<std::vector<std::string>> file_slices;  // one file per recipient only
  store::MergeValues dates;  // the send-date values of its requests
  std::optional<std::string> scheduled_for;
  std::int64_t sending_id = 0;
};

struct PreparedSending {
  std::string work_db_path;
  std::vector<PreparedBatch> batches;
  SendList recipients;  // every request's recipients, in posting order
  RequestContext context;
  nlohmann::json attachments = nlohmann::json::array();  // shared files, attached when posting
};

struct PrepareInput {
  bool save_on_send = true;
  bool test = false;
  std::optional<std::string> scheduled_at;
  bool daily_limit = false;
  // For the quiet Cloud save of a campaign that has no file on this machine.
  std::optional<account::ApiAccess> api;
};

Result<PreparedSending> prepare_sending(store::CampaignDoc& doc, const PrepareInput& in);

// What one request carries, made from its slice of the list when it is about to leave: its
// tokens, and its recipients as the JSON text of the request's array.
std::vector<std::string> request_tokens(const std::vector<SendRecipient>& slice);
std::string request_recipients_text(const PreparedSending& prep, const PreparedBatch& batch,
                                    const std::vector<SendRecipient>& slice);

// "31.01.2025 09h05.00" in the display time zone.
std::string send_time_stamp();
std::string html_sha256_hex(std::string_view text);
std::vector<SendRecipient> make_test_recipients(const std::vector<std::string>& addresses, const SendRecipient& sample);

}  // namespace ruvarivedo::sending
