/*
 * Pairs each plain struct with a constexpr table that ties its JSON keys to its members, so the
 * code that fills a reply handles ordinary C++ values and the record codec does the converting.
 * The tables nest: a page is described through its rows and counts, and the two larger replies
 * embed records defined in other headers. A describe overload is found through the type inside
 * args::Of, so it has to stay in the same namespace as its struct. Nothing here computes or checks
 * a value; the counts and texts are whatever the caller stored.
 */
#pragma once
// The records the results sub-commands answer: a page of per-recipient results with the segment
// counts, a page of events, one line of the click map; and the argument of the refresh.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/record_codec.hpp"
#include "campaign/records/doc_info.hpp"
#include "campaign/records/send_records.hpp"

namespace ruvarivedo::results {

// results_refresh; no key: only what came since the last refresh.
struct FullArgs {
  bool full = false;
  bool operator==(const FullArgs&) const = default;
};
// The key is declared with a default, so an empty argument object is accepted and leaves `full`
// false.
constexpr auto describe(args::Of<FullArgs>) { return args::record("A", args::def("full", &FullArgs::full)); }

struct SegmentCounts {
  // An initializer covers only the name it follows, so a count added to this list needs its own `=
  // 0` or it starts undefined.
  std::int64_t all = 0, delivered = 0, opened = 0, clicked = 0, unopened = 0, unsubscribed = 0, complained = 0,
               bounced = 0;
  // Marked sent, never confirmed by the service: in none of the segments above.
  std::int64_t unconfirmed = 0;
  bool operator==(const SegmentCounts&) const = default;
};
// A new count needs an entry here as well as a member: without one it still compiles and takes
// part in ==, but the table does not carry it.
constexpr auto describe(args::Of<SegmentCounts>) {
  using S = SegmentCounts;
  return args::record("SegmentCounts", args::req("all", &S::all), args::req("delivered", &S::delivered),
                      args::req("opened", &S::opened), args::req("clicked", &S::clicked),
                      args::req("unopened", &S::unopened), args::req("unsubscribed", &S::unsubscribed),
                      args::req("complained", &S::complained), args::req("bounced", &S::bounced),
                      args::req("unconfirmed", &S::unconfirmed));
}

struct ResultRow {
  std::string token;
  // Optional while the token is required, so code reading a row must be ready for a result that
  // has no recipient id.
  std::optional<std::int64_t> recipientId;
  std::string email;
  std::optional<std::string> sentAt;
  std::int64_t opens = 0;
  std::optional<std::string> lastOpen;
  std::int64_t clicks = 0;
  std::optional<std::string> lastClick;
  bool unsubscribed = false;
  bool complained = false;
  std::optional<std::string> bounce;  // "hard" or "soft"
  // Bare texts with no column ids beside them: only their position tells one cell from another.
  std::vector<std::string> values;
  bool operator==(const ResultRow&) const = default;
};
constexpr auto describe(args::Of<ResultRow>) {
  using R = ResultRow;
  return args::record("ResultRow", args::req("token", &R::token), args::opt("recipientId", &R::recipientId),
                      args::req("email", &R::email), args::opt("sentAt", &R::sentAt), args::req("opens", &R::opens),
                      args::opt("lastOpen", &R::lastOpen), args::req("clicks", &R::clicks),
                      args::opt("lastClick", &R::lastClick), args::req("unsubscribed", &R::unsubscribed),
                      args::req("complained", &R::complained), args::opt("bounce", &R::bounce),
                      args::req("values", &R::values));
}

struct ResultsPage {
  SegmentCounts segments;
  // Kept apart from the rows because these are a single page: rows.size() cannot stand for the
  // total.
  std::int64_t total = 0;
  std::vector<ResultRow> rows;
  // Vectors compare element by element, so two pages with the same rows in another order are
  // different.
  bool operator==(const ResultsPage&) const = default;
};
constexpr auto describe(args::Of<ResultsPage>) {
  return args::record("ResultsPage", args::req("segments", &ResultsPage::segments), args::req("total", &ResultsPage::total),
                      args::req("rows", &ResultsPage::rows));
}

struct EventRow {
  std::string at;
  std::string kind;
  std::string email;
  // Not optional, unlike the fields below: an event without a link can only show it by an empty
  // text.
  std::string url;
  std::optional<std::int64_t> linkType;
  std::optional<std::string> tool, os, country, reason;
  std::int64_t sendingId = 0;
  bool operator==(const EventRow&) const = default;
};
constexpr auto describe(args::Of<EventRow>) {
  using E = EventRow;
  return args::record("EventRow", args::req("at", &E::at), args::req("kind", &E::kind), args::req("email", &E::email),
                      args::req("url", &E::url), args::opt("linkType", &E::linkType), args::opt("tool", &E::tool),
                      args::opt("os", &E::os), args::opt("country", &E::country), args::opt("reason", &E::reason),
                      args::req("sendingId", &E::sendingId));
}

struct EventsPage {
  std::int64_t total = 0;
  std::vector<EventRow> rows;
  bool operator==(const EventsPage&) const = default;
};
constexpr auto describe(args::Of<EventsPage>) {
  return args::record("EventsPage", args::req("total", &EventsPage::total), args::req("rows", &EventsPage::rows));
}

struct LinkStat {
  std::string url;
  std::optional<std::int64_t> linkType;
  std::int64_t clicks = 0;
  std::int64_t clickers = 0;
  bool operator==(const LinkStat&) const = default;
};
constexpr auto describe(args::Of<LinkStat>) {
  return args::record("LinkStat", args::req("url", &LinkStat::url), args::opt("linkType", &LinkStat::linkType),
                      args::req("clicks", &LinkStat::clicks), args::req("clickers", &LinkStat::clickers));
}

// The list is required even when it has no entries, whereas `html` may be absent, so a reader has
// to handle links without a message to show them on.
struct ClickMap {
  std::vector<LinkStat> links;
  std::optional<std::string> html;
  bool operator==(const ClickMap&) const = default;
};
constexpr auto describe(args::Of<ClickMap>) {
  return args::record("ClickMap", args::req("links", &ClickMap::links), args::opt("html", &ClickMap::html));
}

// results_refresh: the refreshed information and send page, how many sendings were asked, how
// many API events brought something new, and the date the results are complete up to.
struct RefreshReply {
  // Both are whole states rather than differences, so the page can replace what it shows with
  // them.
  records::DocInfo info;
  sending::SendState send;
  std::int64_t sendings = 0;
  // Independent of `sendings`: asking about 3 sendings that bring nothing new gives sendings 3 and
  // added 0.
  std::int64_t added = 0;
  std::optional<std::string> refreshedAt;
  // A defaulted comparison is deleted when a member has none, so DocInfo and SendState must both
  // keep theirs.
  bool operator==(const RefreshReply&) const = default;
};
constexpr auto describe(args::Of<RefreshReply>) {
  using R = RefreshReply;
  return args::record("RefreshReply", args::req("info", &R::info), args::req("send", &R::send),
                      args::req("sendings", &R::sendings), args::req("added", &R::added),
                      args::opt("refreshedAt", &R::refreshedAt));
}

// Carries the document information but no send state, unlike the refresh reply.
struct FollowUpReply {
  records::DocInfo info;
  std::int64_t count = 0;
  bool operator==(const FollowUpReply&) const = default;
};
constexpr auto describe(args::Of<FollowUpReply>) {
  return args::record("FollowUpReply", args::req("info", &FollowUpReply::info), args::req("count", &FollowUpReply::count));
}

}  // namespace ruvarivedo::results
