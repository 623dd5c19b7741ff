#pragma once
// The antispam analysis of a campaign's message by the online editor's server: what is sent,
// and the one blocking request that scores it.
#include <string>

#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"
#include "campaign/records/results_records.hpp"

namespace ruvarivedo::message {

// The message as the campaign stores it (absent texts are empty), read under the document lock
// and handed over as a copy: the request itself holds no lock.
struct AntispamInput {
  std::string from_email;
  std::string from_name;
  std::string reply_to;
  std::string subject;
  std::string html;
};

// The request body: addresses and name trimmed, subject and HTML as stored, and the UI language.
nlohmann::json antispam_request_body(const AntispamInput& input);

// POST {editor server}/desktop/antispam with the bearer token, 45 seconds at most. A 401 is the
// auth-retry failure, so that the caller renews the token and asks once more.
Result<records::antispam::Analysis> run_antispam_analysis(const std::string& editor_url, const std::string& token,
                                                          const AntispamInput& input);

}  // namespace ruvarivedo::message
