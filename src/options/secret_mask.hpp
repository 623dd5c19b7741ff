#pragma once
// Texts that must never reach a message or the log: the session's tokens, the proxy password,
// saved connector secrets. A server or proxy may echo the request it refuses, Authorization
// header included, so every text taken from an answer is cleaned of them before it is shown or
// logged; the log cleans every line once more.
#include <string>
#include <string_view>

namespace ruvarivedo::options {

// What stands in for a secret in a cleaned text.
inline constexpr std::string_view masked_secret = "•••";

// Remembers a secret for the rest of the process (the most recent ones when there are many).
// Texts under 4 bytes are not remembered: masking them would garble every message.
void remember_secret(std::string_view secret);

// The text with every remembered secret, as is or percent-encoded, replaced by `masked_secret`,
// and so is every run of 16 or more characters taken from one (half a token, its end ...).
std::string mask_secrets(std::string_view text);

}  // namespace ruvarivedo::options
