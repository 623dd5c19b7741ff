#pragma once
// The DMARC policy a domain publishes ("_dmarc.{domain}" TXT), read through the system's resolver
// settings. Every failure (no record, several, no policy tag, DNS error, silence) is "unknown".
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dns_resolver.hpp"

namespace ruvarivedo::message {

inline constexpr std::chrono::milliseconds dmarc_limit{6000};

// The texts of the TXT records of a DNS answer that begin with "v=" (any case, after leading
// white space, spaces before the sign allowed): each record's character-strings joined, invalid
// UTF-8 replaced; in answer order.
std::vector<std::string> txt_records_with_version(const unsigned char* answer, int length);

// The policy (`p`, lower-cased) of the one DMARC record among these texts. Only texts that read
// "v=DMARC1" once spaces are removed count, so an SPF record published beside the DMARC record
// neither hides its policy nor is taken for it.
std::optional<std::string> dmarc_policy(const std::vector<std::string>& versioned);

// Blocks the calling thread until the answer or the limit; never called from an event loop.
std::optional<std::string> lookup_dmarc_blocking(std::string_view domain,
                                                 const platform::ResolverSettings& where = platform::resolver_settings(),
                                                 std::chrono::milliseconds limit = dmarc_limit);

}  // namespace ruvarivedo::message
