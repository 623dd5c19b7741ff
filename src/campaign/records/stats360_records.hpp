#pragma once
// The account's campaigns seen side by side (Vizorude 360°): one row per campaign with its summed
// counts, the people who opened or clicked the chosen ones, and the arguments of its sub-commands.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record_codec.hpp"

namespace ruvarivedo::records {

struct Stats360Sending {
  std::string id;                 // the API's sending number
  std::optional<std::string> at;  // its date, RFC 3339 UTC
  bool operator==(const Stats360Sending&) const = default;
};
constexpr auto describe(args::Of<Stats360Sending>) {
  return args::record("Stats360Sending", args::req("id", &Stats360Sending::id), args::req("at", &Stats360Sending::at));
}

struct Stats360Campaign {
  std::string id;
  std::string name;
  std::optional<std::string> createdOn;
  std::vector<Stats360Sending> sendings;
  std::optional<std::string> firstAt;
  std::optional<std::string> lastAt;
  std::optional<std::string> source;
  std::int64_t sent = 0;
  std::int64_t recipients = 0;
  std::int64_t consenting = 0;
  std::int64_t openersMeasured = 0;  // openers of the sendings that give a consenting count
  std::int64_t consentUnknown = 0;   // sendings without a consenting count
  std::int64_t hard = 0;
  std::int64_t soft = 0;
  std::int64_t openers = 0;
  std::int64_t opens = 0;
  std::int64_t clickers = 0;
  std::int64_t clicks = 0;
  std::int64_t unsubs = 0;
  bool operator==(const Stats360Campaign&) const = default;
};
constexpr auto describe(args::Of<Stats360Campaign>) {
  using C = Stats360Campaign;
  return args::record("Stats360Campaign", args::req("id", &C::id), args::req("name", &C::name),
                      args::req("createdOn", &C::createdOn), args::req("sendings", &C::sendings),
                      args::req("firstAt", &C::firstAt), args::req("lastAt", &C::lastAt), args::req("source", &C::source),
                      args::req("sent", &C::sent), args::req("recipients", &C::recipients),
                      args::req("consenting", &C::consenting), args::req("openersMeasured", &C::openersMeasured),
                      args::req("consentUnknown", &C::consentUnknown), args::req("hard", &C::hard),
                      args::req("soft", &C::soft), args::req("openers", &C::openers), args::req("opens", &C::opens),
                      args::req("clickers", &C::clickers), args::req("clicks", &C::clicks),
                      args::req("unsubs", &C::unsubs));
}

// One person who reacted to the chosen campaigns.
struct Reactor {
  std::string email;         // trimmed, lower case
  std::uint32_t opened = 0;  // chosen campaigns opened
  std::uint32_t clicked = 0; // chosen campaigns with a counted click
  std::string lastAt;        // latest event, RFC 3339 UTC; empty when no date was readable
  bool operator==(const Reactor&) const = default;
};
constexpr auto describe(args::Of<Reactor>) {
  return args::record("Reactor", args::req("email", &Reactor::email), args::req("opened", &Reactor::opened),
                      args::req("clicked", &Reactor::clicked), args::req("lastAt", &Reactor::lastAt));
}

// One reading of the reactors: kept whole by the core, only its first entries go to the page.
struct Stats360Reactors {
  std::vector<std::string> campaigns;
  std::vector<Reactor> reactors;  // latest reaction first
  std::uint64_t sendings = 0;
  std::uint64_t openers = 0;
  std::uint64_t clickers = 0;
  bool operator==(const Stats360Reactors&) const = default;
};

struct Stats360ListReply {
  std::string start;
  std::string end;
  std::vector<Stats360Campaign> campaigns;
  // The test sendings of the period, left out of the campaigns.
  std::int64_t testSendings = 0;
  bool operator==(const Stats360ListReply&) const = default;
};
constexpr auto describe(args::Of<Stats360ListReply>) {
  using R = Stats360ListReply;
  return args::record("Stats360ListReply", args::req("start", &R::start), args::req("end", &R::end),
                      args::req("campaigns", &R::campaigns), args::def("testSendings", &R::testSendings));
}

struct Stats360ReactorsReply {
  std::vector<std::string> campaigns;
  std::uint64_t sendings = 0;
  std::uint64_t openers = 0;
  std::uint64_t clickers = 0;
  std::uint64_t people = 0;
  std::vector<Reactor> sample;  // the latest reactors only: the page never holds the whole list
  bool operator==(const Stats360ReactorsReply&) const = default;
};
constexpr auto describe(args::Of<Stats360ReactorsReply>) {
  using R = Stats360ReactorsReply;
  return args::record("Stats360ReactorsReply", args::req("campaigns", &R::campaigns), args::req("sendings", &R::sendings),
                      args::req("openers", &R::openers), args::req("clickers", &R::clickers),
                      args::req("people", &R::people), args::req("sample", &R::sample));
}

struct MonthsArgs {
  std::int64_t months = 0;
  bool operator==(const MonthsArgs&) const = default;
};
constexpr auto describe(args::Of<MonthsArgs>) { return args::record("A", args::req("months", &MonthsArgs::months)); }

struct CampaignIdsArgs {
  std::vector<std::string> campaignIds;
  bool operator==(const CampaignIdsArgs&) const = default;
};
constexpr auto describe(args::Of<CampaignIdsArgs>) {
  return args::record("A", args::req("campaignIds", &CampaignIdsArgs::campaignIds));
}

struct CampaignIdArgs {
  std::string campaignId;
  bool operator==(const CampaignIdArgs&) const = default;
};
constexpr auto describe(args::Of<CampaignIdArgs>) {
  return args::record("A", args::req("campaignId", &CampaignIdArgs::campaignId));
}

struct Stats360ExportArgs {
  std::string path;
  std::string what;  // "campaigns" or "reactors"
  std::optional<std::vector<std::string>> ids;  // campaigns exported, in this order; none: all
  bool operator==(const Stats360ExportArgs&) const = default;
};
constexpr auto describe(args::Of<Stats360ExportArgs>) {
  using A = Stats360ExportArgs;
  return args::record("A", args::req("path", &A::path), args::req("what", &A::what), args::opt_empty("ids", &A::ids));
}

enum class Reaction { any, opened, clicked };
constexpr auto describe_enum(args::Of<Reaction>) { return args::text_enum<Reaction>({"any", "opened", "clicked"}); }

struct Stats360HighlightArgs {
  std::optional<std::int64_t> code;  // none clears the highlight
  Reaction reaction = Reaction::any;
  bool reacted = true;  // false: the rows whose address is not among the reactors
  bool operator==(const Stats360HighlightArgs&) const = default;
};
constexpr auto describe(args::Of<Stats360HighlightArgs>) {
  using A = Stats360HighlightArgs;
  return args::record("A", args::opt("code", &A::code), args::req("reaction", &A::reaction),
                      args::req("reacted", &A::reacted));
}

}  // namespace ruvarivedo::records
