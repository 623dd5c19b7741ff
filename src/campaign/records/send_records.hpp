#pragma once
// The records of the sending: the filters and the arguments of the send page's sub-commands, what
// the selection counts, one row of the sending history, one planned batch, the send page's state
// and the answer of a sending. The page's types are generated from these tables.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/record_codec.hpp"
#include "campaign/records/doc_info.hpp"
#include "campaign/records/message_records.hpp"
#include "campaign/records/view_records.hpp"
#include "campaign/records/consent_records.hpp"

namespace ruvarivedo::sending {

using records::Batches;
using records::Tracking;

// The sending filters (setting `filters`); tracking is the only field on by default.
struct Filters {
  bool allowDuplicates = false;
  std::vector<std::int64_t> colors;
  bool colorNone = false;
  std::vector<records::Rule> rules;
  bool any = false;
  std::optional<std::int64_t> limit;
  bool trackEmails = true;
  bool operator==(const Filters&) const = default;
};
constexpr auto describe(args::Of<Filters>) {
  using F = Filters;
  return args::record("Filters", args::def("allowDuplicates", &F::allowDuplicates), args::def("colors", &F::colors),
                      args::def("colorNone", &F::colorNone), args::def("rules", &F::rules), args::def("any", &F::any),
                      args::def("limit", &F::limit), args::def("trackEmails", &F::trackEmails));
}

struct FiltersArg {
  Filters filters;
  bool operator==(const FiltersArg&) const = default;
};
constexpr auto describe(args::Of<FiltersArg>) { return args::record("FiltersArg", args::req("filters", &FiltersArg::filters)); }

// A test sending goes to the test addresses; a real one to the selected recipients, after the
// service was asked what it already holds of the campaign.
enum class SendMode { test, real };
constexpr auto describe_enum(args::Of<SendMode>) { return args::text_enum<SendMode>({"test", "real"}); }

struct SendArg {
  SendMode mode = SendMode::test;
  std::optional<std::string> scheduledAt;
  std::optional<std::string> account;
  std::optional<std::string> trackingAccount;
  bool operator==(const SendArg&) const = default;
};
constexpr auto describe(args::Of<SendArg>) {
  using A = SendArg;
  return args::record("SendArg", args::req("mode", &A::mode), args::opt("scheduledAt", &A::scheduledAt),
                      args::def("account", &A::account), args::def("trackingAccount", &A::trackingAccount));
}

struct ConsentDeclareArgs {
  bool declared = false;
  std::string by;
  bool operator==(const ConsentDeclareArgs&) const = default;
};
constexpr auto describe(args::Of<ConsentDeclareArgs>) {
  return args::record("S", args::req("declared", &ConsentDeclareArgs::declared),
                      args::def("by", &ConsentDeclareArgs::by));
}

// The API's number of a scheduled sending (the history row's apiSendingId).
struct SendingIdArg {
  std::int64_t sendingId = 0;
  bool operator==(const SendingIdArg&) const = default;
};
constexpr auto describe(args::Of<SendingIdArg>) {
  return args::record("SendingIdArg", args::req("sendingId", &SendingIdArg::sendingId));
}

// What the sending filters keep, and how many rows each reason leaves out (each row counted once).
struct SendSelection {
  std::uint64_t selected = 0, invalid = 0, duplicate = 0, blocked = 0, alreadySent = 0, byColor = 0, byRules = 0,
                byLimit = 0, filtered = 0, consentYes = 0, consentNo = 0;
  bool operator==(const SendSelection&) const = default;
};
constexpr auto describe(args::Of<SendSelection>) {
  using S = SendSelection;
  return args::record("SendSelection", args::req("selected", &S::selected), args::req("invalid", &S::invalid),
                      args::req("duplicate", &S::duplicate), args::req("blocked", &S::blocked),
                      args::req("alreadySent", &S::alreadySent), args::req("byColor", &S::byColor),
                      args::req("byRules", &S::byRules), args::req("byLimit", &S::byLimit),
                      args::req("filtered", &S::filtered), args::req("consentYes", &S::consentYes),
                      args::req("consentNo", &S::consentNo));
}

// One sending of the history (a sending in batches has one row per batch).
struct SendingRow {
  std::int64_t id = 0;
  std::string kind;
  std::string campaignName;
  std::optional<std::string> apiSendingId;
  std::string status;
  std::string requestedAt;
  std::optional<std::string> scheduledFor;
  std::int64_t nbRequested = 0;
  std::optional<std::int64_t> nbOk, nbInvalid, nbFiltered;
  std::optional<std::string> error;
  std::optional<std::int64_t> batchIndex, batchCount;
  bool operator==(const SendingRow&) const = default;
};
constexpr auto describe(args::Of<SendingRow>) {
  using R = SendingRow;
  return args::record("SendingRow", args::req("id", &R::id), args::req("kind", &R::kind),
                      args::req("campaignName", &R::campaignName), args::opt("apiSendingId", &R::apiSendingId),
                      args::req("status", &R::status), args::req("requestedAt", &R::requestedAt),
                      args::opt("scheduledFor", &R::scheduledFor), args::req("nbRequested", &R::nbRequested),
                      args::opt("nbOk", &R::nbOk), args::opt("nbInvalid", &R::nbInvalid),
                      args::opt("nbFiltered", &R::nbFiltered), args::opt("error", &R::error),
                      args::opt("batchIndex", &R::batchIndex), args::opt("batchCount", &R::batchCount));
}

// One planned batch; no `at`: it leaves at once.
struct BatchSlot {
  std::optional<std::string> at;
  std::uint64_t count = 0;
  bool operator==(const BatchSlot&) const = default;
};
constexpr auto describe(args::Of<BatchSlot>) {
  return args::record("PlannedBatch", args::opt("at", &BatchSlot::at), args::req("count", &BatchSlot::count));
}

struct BatchesPlanReply {
  std::vector<BatchSlot> slots;
  std::optional<std::string> error;
  std::int64_t minInterval = 15;
  bool operator==(const BatchesPlanReply&) const = default;
};
constexpr auto describe(args::Of<BatchesPlanReply>) {
  using R = BatchesPlanReply;
  return args::record("BatchesPlanReply", args::req("slots", &R::slots), args::opt("error", &R::error),
                      args::req("minInterval", &R::minInterval));
}

// Everything the "Filtres & envoi" page shows, in one object.
// A sending the service holds of this campaign that the file does not know: its count is known,
// not who it reached.
struct ServiceSending {
  std::string id;
  std::string name;
  std::string at;  // when it left (or leaves), UTC
  bool scheduled = false;
  std::int64_t count = 0;
  bool operator==(const ServiceSending&) const = default;
};
constexpr auto describe(args::Of<ServiceSending>) {
  using S = ServiceSending;
  return args::record("ServiceSending", args::req("id", &S::id), args::req("name", &S::name), args::req("at", &S::at),
                      args::req("scheduled", &S::scheduled), args::req("count", &S::count));
}

// The question that stops every real sending of the campaign until the user answers it.
struct ElsewhereQuestion {
  std::vector<ServiceSending> sendings;
  std::int64_t count = 0;                   // their recipients in all
  std::int64_t selected = 0;                // the recipients the sending asked for would reach
  std::optional<std::string> recoveryCopy;  // the id of this computer's recovery copy of the campaign
  bool operator==(const ElsewhereQuestion&) const = default;
};
constexpr auto describe(args::Of<ElsewhereQuestion>) {
  using Q = ElsewhereQuestion;
  return args::record("ElsewhereQuestion", args::req("sendings", &Q::sendings), args::req("count", &Q::count),
                      args::req("selected", &Q::selected), args::opt("recoveryCopy", &Q::recoveryCopy));
}

// The answers that record the service's sendings as known: the user marks by hand those they
// know were reached, or sends anyway.
enum class ElsewhereChoice { marked, send };
constexpr auto describe_enum(args::Of<ElsewhereChoice>) { return args::text_enum<ElsewhereChoice>({"marked", "send"}); }
struct ElsewhereAnswerArg {
  ElsewhereChoice choice = ElsewhereChoice::marked;
  bool operator==(const ElsewhereAnswerArg&) const = default;
};
constexpr auto describe(args::Of<ElsewhereAnswerArg>) {
  return args::record("ElsewhereAnswerArg", args::req("choice", &ElsewhereAnswerArg::choice));
}

struct SendState {
  Filters filters;
  SendSelection selection;
  store::ConsentSettings consent;
  std::int64_t consentTextVersion = 1;
  std::optional<Tracking> tracking;
  bool trackingLocked = false;
  std::vector<std::string> blockers;
  std::vector<std::string> testAddresses;
  std::vector<SendingRow> sendings;
  nlohmann::json stats;  // the cached statistics as stored, or null
  std::optional<std::string> eventsRefreshedAt;
  Batches batches;
  std::optional<ElsewhereQuestion> elsewhere;
  bool operator==(const SendState&) const = default;
};
constexpr auto describe(args::Of<SendState>) {
  using S = SendState;
  return args::record("SendState", args::req("filters", &S::filters), args::req("selection", &S::selection),
                      args::req("consent", &S::consent), args::req("consentTextVersion", &S::consentTextVersion),
                      args::opt("tracking", &S::tracking), args::req("trackingLocked", &S::trackingLocked),
                      args::req("blockers", &S::blockers), args::req("testAddresses", &S::testAddresses),
                      args::req("sendings", &S::sendings), args::req("stats", &S::stats),
                      args::opt("eventsRefreshedAt", &S::eventsRefreshedAt), args::req("batches", &S::batches),
                      args::opt("elsewhere", &S::elsewhere));
}

// The reply of the sub-commands that change what the send page shows.
struct InfoSendReply {
  records::DocInfo info;
  SendState send;
  bool operator==(const InfoSendReply&) const = default;
};
constexpr auto describe(args::Of<InfoSendReply>) {
  return args::record("InfoSendReply", args::req("info", &InfoSendReply::info), args::req("send", &InfoSendReply::send));
}

// What a sending did, over all its batches.
struct SendSummary {
  std::optional<std::int64_t> sendingId;
  std::uint64_t ok = 0, invalid = 0, filtered = 0;
  std::optional<std::string> error;
  bool cancelled = false;
  bool test = false;
  std::optional<std::string> saveError;
  std::optional<std::string> scheduled;
  std::uint64_t batches = 0;
  std::uint64_t batchesSent = 0;
  std::optional<std::string> lastAt;
  bool operator==(const SendSummary&) const = default;
};
constexpr auto describe(args::Of<SendSummary>) {
  using S = SendSummary;
  return args::record("SendSummary", args::opt("sendingId", &S::sendingId), args::req("ok", &S::ok),
                      args::req("invalid", &S::invalid), args::req("filtered", &S::filtered),
                      args::opt("error", &S::error), args::req("cancelled", &S::cancelled), args::req("test", &S::test),
                      args::opt("saveError", &S::saveError), args::opt("scheduled", &S::scheduled),
                      args::req("batches", &S::batches), args::req("batchesSent", &S::batchesSent),
                      args::opt("lastAt", &S::lastAt));
}

struct SendReply {
  records::DocInfo info;
  SendState send;
  SendSummary result;
  bool operator==(const SendReply&) const = default;
};
constexpr auto describe(args::Of<SendReply>) {
  return args::record("SendReply", args::req("info", &SendReply::info), args::req("send", &SendReply::send),
                      args::req("result", &SendReply::result));
}

}  // namespace ruvarivedo::sending
