#pragma once
// Argument records of the account sub-commands that read more than one address or domain name.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/record_codec.hpp"

namespace ruvarivedo::records {

// api_domain_tracking: the settings go to the API as the page wrote them.
struct DomainTrackingArgs {
  std::string domain;
  nlohmann::json settings;
  bool operator==(const DomainTrackingArgs&) const = default;
};
constexpr auto describe(args::Of<DomainTrackingArgs>) {
  return args::record("A", args::req("domain", &DomainTrackingArgs::domain),
                      args::req("settings", &DomainTrackingArgs::settings));
}

// api_scheduled_cancel: the API's numbers of the scheduled sendings to cancel.
struct SendingIdsArgs {
  std::vector<std::int64_t> sendingIds;
  bool operator==(const SendingIdsArgs&) const = default;
};
constexpr auto describe(args::Of<SendingIdsArgs>) {
  return args::record("A", args::req("sendingIds", &SendingIdsArgs::sendingIds));
}

}  // namespace ruvarivedo::records
