#pragma once
// Argument records of the account sub-commands that read more than one address or domain name.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/record_codec.hpp"
#include "campaign/records/doc_info.hpp"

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

// api_scheduled_cancel's reply: the sendings the server cancelled, one text per refusal, and the
// campaign's information once they are marked cancelled in it (none when that could not be done).
struct ScheduledCancelReply {
  std::vector<std::int64_t> cancelled;
  std::vector<std::string> errors;
  std::optional<DocInfo> info;
  bool operator==(const ScheduledCancelReply&) const = default;
};
constexpr auto describe(args::Of<ScheduledCancelReply>) {
  using R = ScheduledCancelReply;
  return args::record("ScheduledCancelReply", args::req("cancelled", &R::cancelled), args::req("errors", &R::errors),
                      args::req("info", &R::info));
}

// api_check: the number of e-mails of the sending, and its start when it is scheduled.
struct CheckArg {
  std::int64_t nbMails = 0;
  std::optional<std::string> scheduledAt;
  bool operator==(const CheckArg&) const = default;
};
constexpr auto describe(args::Of<CheckArg>) {
  return args::record("CheckArg", args::req("nbMails", &CheckArg::nbMails), args::opt("scheduledAt", &CheckArg::scheduledAt));
}

}  // namespace ruvarivedo::records
