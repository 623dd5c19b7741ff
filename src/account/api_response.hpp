#pragma once
// The one mapping of the maker's API answers to a JSON value or a user message.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"

namespace ruvarivedo::account {

// A call that got no answer, or whose answer's body could not be read: the HTTP client's
// description and whether a time-out was anywhere in the chain of causes.
struct HttpFailure {
  std::string description;
  bool timed_out = false;
  bool connect_failed = false;  // the server could not be reached at all
  bool not_built = false;       // the request could not be built (malformed URL ...)
  bool request_sent = false;    // the request began to go out (the connection was made)
};

// The outcome of one exchange with the API.
struct ApiOutcome {
  std::optional<HttpFailure> transport;     // no answer
  long status = 0;
  std::optional<HttpFailure> body_failure;  // the head came, the body broke off
  std::string body;
};

// Returned as is, never translated; the address check recognises a live failure by its kind, and
// the one it stored by this text (its cache keeps no kind).
inline constexpr std::string_view check_quota_text =
    "Vérification des adresses suspendue jusqu'à demain : le plafond quotidien du compte est atteint. "
    "Les envois restent possibles.";
inline CmdError check_quota_error() { return CmdError{std::string(check_quota_text), ErrorKind::check_quota}; }

CmdError transport_error_message(const HttpFailure& failure);

// `path` is the API path of the call, without base URL and query.
Result<nlohmann::json> read_api_response(const ApiOutcome& outcome, std::string_view path);

}  // namespace ruvarivedo::account
