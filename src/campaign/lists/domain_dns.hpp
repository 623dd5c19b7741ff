#pragma once
// Whether each recipient domain can receive mail, asked of the DNS through the system's resolver
// settings (c-ares, read anew for every check). At most 16 lookups are in flight, each limited
// in time; a failed or silent lookup gives that domain "error", never "no mail".
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/records/domain_records.hpp"
#include "platform/dns_resolver.hpp"

namespace ruvarivedo::lists {

enum class MailStatus { ok, no_mail, unknown, error };
// "ok", "no_mail", "unknown", "error"
std::string_view mail_status_text(MailStatus s);

using platform::ResolverSettings;
using platform::resolver_settings;
using platform::resolver_settings_from_environment;
using platform::set_resolver_settings;

inline constexpr std::size_t dns_batch_size = 16;

// The domains worth a lookup (non-empty, well-formed names, in list order) and "unknown" for the
// others.
struct CheckSplit {
  std::vector<std::string> lookups;
  std::unordered_map<std::string, MailStatus> statuses;
};
CheckSplit split_checkable_domains(const std::vector<records::DomainStat>& list);

using DomainStatuses = std::vector<std::pair<std::string, MailStatus>>;
// Called after each batch with the number of domains checked so far and the total.
using CheckProgress = std::function<void(std::size_t done, std::size_t total)>;

// One status per domain, in the order given. Fails when the resolver cannot be set up, or when
// every domain looked up got "error" (the DNS server is out of reach).
Result<DomainStatuses> check_domains_dns(std::vector<std::string> domains, const CheckProgress& progress = {});
Result<DomainStatuses> check_domains_dns(std::vector<std::string> domains, const ResolverSettings& settings,
                                         const CheckProgress& progress = {});

}  // namespace ruvarivedo::lists
