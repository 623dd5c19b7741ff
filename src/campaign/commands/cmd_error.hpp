#pragma once
// The failure of every command: one complete message for the user, already translated.
#include <expected>
#include <string>
#include <string_view>

namespace ruvarivedo {

struct CmdError {
  std::string message;
  bool operator==(const CmdError&) const = default;
};

template <class T>
using Result = std::expected<T, CmdError>;

// Read by `doc_call`: renew the session and run the sub-command again. Exactly 11 bytes.
inline constexpr std::string_view auth_retry_text{"\x01" "auth-retry", 11};
// Prefix of the failure that asks the user to trust a list source linked on another computer.
inline constexpr std::string_view source_foreign_prefix = "SOURCE_FOREIGN:";

inline bool is_auth_retry(const CmdError& e) { return e.message == auth_retry_text; }

inline std::unexpected<CmdError> fail(std::string message) { return std::unexpected(CmdError{std::move(message)}); }

}  // namespace ruvarivedo
