#pragma once
// The failure of a command: its message, and the kind of failure that code further up the call
// acts on (renewing the session, pausing the address check ...). The message is what the user is
// shown: ours are translated where they are made (`cmd_error`), a server's or a library's text is
// carried as it came, and a caller that turns such a text into one of ours reads it (the Cloud's
// refusals, a cancelled sending's "HTTP 404"). Whatever is done beyond showing it is decided by
// the kind: a server message that happens to read like one of ours must not trigger it.
#include <expected>
#include <string>
#include <string_view>

namespace ruvarivedo {

enum class ErrorKind {
  message,         // shown to the user, nothing else to do
  auth_retry,      // the server refused the token: renew the session and run the call once more
  check_quota,     // the account's daily address-check allowance is spent; sending stays possible
  source_foreign,  // the list source was linked on another computer: ask the user to trust it
  view_moved,      // the grid's view changed since the asker read it: its newer state is on its way
};

struct CmdError {
  std::string message;
  ErrorKind kind = ErrorKind::message;
  bool operator==(const CmdError&) const = default;
};

template <class T>
using Result = std::expected<T, CmdError>;

// The text an auth-retry failure carries when it reaches a log or a page. Exactly 11 bytes.
inline constexpr std::string_view auth_retry_text{"\x01" "auth-retry", 11};

inline CmdError auth_retry_error() { return CmdError{std::string(auth_retry_text), ErrorKind::auth_retry}; }
inline bool is_auth_retry(const CmdError& e) { return e.kind == ErrorKind::auth_retry; }

inline std::unexpected<CmdError> fail(std::string message) { return std::unexpected(CmdError{std::move(message)}); }

}  // namespace ruvarivedo
