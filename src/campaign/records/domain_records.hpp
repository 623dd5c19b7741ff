#pragma once
// The recipient-domain list and the arguments of its bulk corrections.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record_codec.hpp"
#include "campaign/records/view_records.hpp"

namespace ruvarivedo::records {


// One domain of the recipient addresses. An absent operator or suggestion is written null.
struct DomainStat {
  std::string domain;  // as the store wrote it; empty for addresses without a domain
  std::int64_t count = 0;
  std::string ext;  // after the last "."; empty without one
  std::optional<std::string> operator_name;
  std::optional<std::string> suggestion;
  bool operator==(const DomainStat&) const = default;
};
constexpr auto describe(args::Of<DomainStat>) {
  using D = DomainStat;
  return args::record("DomainStat", args::req("domain", &D::domain), args::req("count", &D::count),
                      args::req("ext", &D::ext), args::opt("operator", &D::operator_name),
                      args::opt("suggestion", &D::suggestion));
}


struct DomainsFixArgs {
  std::vector<Fix> fixes;
  bool operator==(const DomainsFixArgs&) const = default;
};
constexpr auto describe(args::Of<DomainsFixArgs>) {
  return args::record("F", args::req("fixes", &DomainsFixArgs::fixes));
}

struct DomainsRenameArgs {
  std::vector<std::string> domains;
  std::string to;
  bool operator==(const DomainsRenameArgs&) const = default;
};
constexpr auto describe(args::Of<DomainsRenameArgs>) {
  return args::record("R", args::req("domains", &DomainsRenameArgs::domains),
                      args::req("to", &DomainsRenameArgs::to));
}

struct DomainsDeleteArgs {
  std::vector<std::string> domains;
  bool operator==(const DomainsDeleteArgs&) const = default;
};
constexpr auto describe(args::Of<DomainsDeleteArgs>) {
  return args::record("D", args::req("domains", &DomainsDeleteArgs::domains));
}

}  // namespace ruvarivedo::records
