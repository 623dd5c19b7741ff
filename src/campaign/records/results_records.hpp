#pragma once
// Argument records of the results, message, editor and check sub-commands, and the antispam
// analysis answer (read from the editor's server, answered as it is to the front end).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/record_codec.hpp"
#include "campaign/records/message_records.hpp"

namespace ruvarivedo::records {


// events_page; every key may be left out.
struct EventsQuery {
  std::optional<std::int64_t> sending;
  std::vector<std::string> types;  // "open", "click", "unsub", "hardbounce", "softbounce", "complaint"
  std::string email;               // text the event's address must contain
  std::optional<std::string> url;  // the link whose clicks are listed
  std::int64_t offset = 0;
  std::int64_t limit = 0;
  bool operator==(const EventsQuery&) const = default;
};
constexpr auto describe(args::Of<EventsQuery>) {
  using Q = EventsQuery;
  return args::record("EventsQuery", args::opt_empty("sending", &Q::sending), args::def("types", &Q::types),
                      args::def("email", &Q::email), args::opt_empty("url", &Q::url), args::def("offset", &Q::offset),
                      args::def("limit", &Q::limit));
}

// results_page; every key may be left out.
struct ResultsQuery {
  std::optional<std::int64_t> sending;
  std::string segment;
  std::string search;
  std::string sort;
  std::int64_t offset = 0;
  std::int64_t limit = 0;
  bool operator==(const ResultsQuery&) const = default;
};
constexpr auto describe(args::Of<ResultsQuery>) {
  using Q = ResultsQuery;
  return args::record("ResultsQuery", args::opt_empty("sending", &Q::sending), args::def("segment", &Q::segment),
                      args::def("search", &Q::search), args::def("sort", &Q::sort), args::def("offset", &Q::offset),
                      args::def("limit", &Q::limit));
}

// followup_count, followup_create; every key may be left out.
struct FollowUp {
  std::optional<std::int64_t> sending;
  std::vector<std::string> segments;  // "unopened", "opened_not_clicked", "clicked"
  bool keepMessage = false;
  bool operator==(const FollowUp&) const = default;
};
constexpr auto describe(args::Of<FollowUp>) {
  return args::record("FollowUp", args::opt_empty("sending", &FollowUp::sending), args::def("segments", &FollowUp::segments),
                      args::def("keepMessage", &FollowUp::keepMessage));
}

// message_preview: position in the current view of the recipient rendered.
struct IndexArgs {
  std::uint64_t index = 0;
  bool operator==(const IndexArgs&) const = default;
};
constexpr auto describe(args::Of<IndexArgs>) { return args::record("A", args::req("index", &IndexArgs::index)); }

// editor_saved: `html` is the whole compiled message, moved in rather than copied.
struct Saved {
  std::optional<std::string> templateId;
  std::string html;
  std::optional<std::string> subject;
  std::optional<std::string> mode;  // "blocks" or "html"
  std::optional<std::string> source;
  bool operator==(const Saved&) const = default;
};
constexpr auto describe(args::Of<Saved>) {
  return args::record("Saved", args::opt("templateId", &Saved::templateId), args::req("html", &Saved::html),
                      args::opt("subject", &Saved::subject), args::opt_empty("mode", &Saved::mode), args::opt_empty("source", &Saved::source));
}

// checklist_run; every key may be left out.
struct ChecklistRunArgs {
  std::optional<std::string> scheduledAt;
  std::optional<std::string> editorUrl;
  bool operator==(const ChecklistRunArgs&) const = default;
};
constexpr auto describe(args::Of<ChecklistRunArgs>) {
  return args::record("A", args::opt_empty("scheduledAt", &ChecklistRunArgs::scheduledAt),
                      args::opt_empty("editorUrl", &ChecklistRunArgs::editorUrl));
}

// antispam_run
struct AntispamRunArgs {
  std::string editorUrl;
  bool operator==(const AntispamRunArgs&) const = default;
};
constexpr auto describe(args::Of<AntispamRunArgs>) { return args::record("A", args::req("editorUrl", &AntispamRunArgs::editorUrl)); }

// batches_plan: no start date plans from now.
struct BatchesPlanArgs {
  Batches batches;
  std::uint64_t total = 0;
  std::optional<std::string> scheduledAt;
  bool operator==(const BatchesPlanArgs&) const = default;
};
constexpr auto describe(args::Of<BatchesPlanArgs>) {
  using A = BatchesPlanArgs;
  return args::record("A", args::req("batches", &A::batches), args::req("total", &A::total), args::opt("scheduledAt", &A::scheduledAt));
}

namespace antispam {

// One rule that added to the spam score.
struct Rule {
  std::string code;
  double note = 0;
  std::string description;
  bool operator==(const Rule&) const = default;
};
constexpr auto describe(args::Of<Rule>) {
  return args::record("Rule", args::req("code", &Rule::code), args::req("note", &Rule::note),
                      args::req("description", &Rule::description));
}
// The page already has a Rule (a merge-function rule).
constexpr std::string_view ts_name(args::Of<Rule>) { return "AntispamRule"; }

struct Analysis {
  double score = 0;
  double threshold = 5.0;
  std::string status;  // "ok", "warning", "fail"
  std::vector<Rule> rules;
  bool operator==(const Analysis&) const = default;
};
constexpr auto describe(args::Of<Analysis>) {
  return args::record("Analysis", args::req("score", &Analysis::score), args::def("threshold", &Analysis::threshold),
                      args::req("status", &Analysis::status), args::def("rules", &Analysis::rules));
}

}  // namespace antispam

// antispam_run's reply: the analysis and when it was made.
struct AntispamReply {
  antispam::Analysis analysis;
  std::string at;
  bool operator==(const AntispamReply&) const = default;
};
constexpr auto describe(args::Of<AntispamReply>) {
  return args::record("AntispamReply", args::req("analysis", &AntispamReply::analysis), args::req("at", &AntispamReply::at));
}

}  // namespace ruvarivedo::records
