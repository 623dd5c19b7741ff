#pragma once
// The one client of the maker's REST API: one call per method with the session's bearer token,
// uploads and downloads, the re-authenticating POST of the sending, and the account's
// technical identifier read from the access token. Blocking: call from worker threads only.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "account/api_access.hpp"
#include "account/api_response.hpp"

namespace ruvarivedo::account {

using Pairs = std::vector<std::pair<std::string, std::string>>;
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

inline constexpr long api_timeout_s = 120;
inline constexpr long transfer_timeout_s = 600;
// Tests that wait for a time-out shorten every time-out of the client to this (0: the ones above).
void set_api_timeout_for_tests(long seconds);

Result<nlohmann::json> api_get(const ApiAccess& api, std::string_view path, const Pairs& query = {});
Result<nlohmann::json> api_post(const ApiAccess& api, std::string_view path, const Pairs& query = {});
Result<nlohmann::json> api_post_json(const ApiAccess& api, std::string_view path, const nlohmann::json& body);
Result<nlohmann::json> api_post_form(const ApiAccess& api, std::string_view path, const Pairs& form);
Result<nlohmann::json> api_put(const ApiAccess& api, std::string_view path, const Pairs& query,
                               const nlohmann::json& body);
Result<nlohmann::json> api_delete(const ApiAccess& api, std::string_view path, const Pairs& query = {});
Result<nlohmann::json> api_delete_json(const ApiAccess& api, std::string_view path, const Pairs& query,
                                       const nlohmann::json& body);

// Multipart: the "file" part first, then one text part per field.
Result<nlohmann::json> api_upload(const ApiAccess& api, std::string_view path, const Pairs& fields,
                                  const std::string& file_name, std::string bytes, const Progress& progress = {});
Result<std::string> api_download(const ApiAccess& api, std::string_view path, const Pairs& query,
                                 const Progress& progress = {});

struct ReauthFailure {
  CmdError error;
  bool may_have_reached = false;  // the request may have had its effect on the server
  long status = 0;                // the HTTP status of the refusal, 0 without an answer
  bool own_refusal = false;       // the service itself refused it, naming its reason
};
std::expected<nlohmann::json, ReauthFailure> api_post_json_reauth(const ApiAccess& api, std::string_view path,
                                                                  const nlohmann::json& body);
// The same with a body already written as JSON text (a sending writes its shared parts once).
// `before_repost`, given the renewed token and whether the 401 was the service's own refusal, may
// stop the second post (a 401 can come from a gateway that forwarded the request): the 401 is then
// the failure, as one that may have reached.
std::expected<nlohmann::json, ReauthFailure> api_post_text_reauth(
    const ApiAccess& api, std::string_view path, const std::string& body,
    const std::function<bool(const std::string& token, bool own_refusal)>& before_repost = {});

Result<std::string> account_technical_id(const ApiAccess& api);

// Base without trailing slashes, then the path.
std::string join_api_url(std::string_view base, std::string_view path);

}  // namespace ruvarivedo::account
