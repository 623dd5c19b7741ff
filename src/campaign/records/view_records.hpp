#pragma once
// The grid view and what it nests (search pane, results group, conditions), the find-and-replace
// request and the domain correction. The view is read from `view_set` and written back as
// the `view` of the document information.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record_codec.hpp"
#include "campaign/records/targets.hpp"

namespace ruvarivedo::records {

// One condition on a field: "email", "domain" or "c" followed by a column id; the store knows the
// operators.
struct Rule {
  std::string field;
  std::string op;
  std::string value;
  bool operator==(const Rule&) const = default;
};
constexpr auto describe(args::Of<Rule>) {
  return args::record("Rule", args::def("field", &Rule::field), args::def("op", &Rule::op), args::def("value", &Rule::value));
}

// One group of a sending's results.
struct ResultsFilter {
  std::string segment;
  std::optional<std::int64_t> sending;  // none: every sending
  bool operator==(const ResultsFilter&) const = default;
};
constexpr auto describe(args::Of<ResultsFilter>) {
  return args::record("ResultsFilter", args::def("segment", &ResultsFilter::segment), args::def("sending", &ResultsFilter::sending));
}

// The criteria of the search pane; every key may be left out.
struct Finder {
  std::string text;
  std::optional<std::string> field;  // none: every field
  std::string mode = "contains";      // "contains", "starts" or "exact"; an empty one reads as "contains"
  std::vector<std::int64_t> highlights;
  bool highlightNone = false;
  std::vector<Rule> rules;
  bool any = false;
  std::vector<std::string> states;
  std::optional<bool> sent;
  std::vector<std::string> domains;
  std::vector<std::string> consent;
  std::optional<bool> opened;
  std::optional<bool> clicked;
  std::optional<bool> unsubscribed;
  std::optional<ResultsFilter> results;
  bool operator==(const Finder&) const = default;
};
constexpr auto describe(args::Of<Finder>) {
  using F = Finder;
  return args::record("Finder", args::def("text", &F::text), args::def("field", &F::field), args::def("mode", &F::mode),
                      args::def("highlights", &F::highlights), args::def("highlightNone", &F::highlightNone),
                      args::def("rules", &F::rules), args::def("any", &F::any), args::def("states", &F::states),
                      args::def("sent", &F::sent), args::def("domains", &F::domains), args::def("consent", &F::consent),
                      args::def("opened", &F::opened), args::def("clicked", &F::clicked),
                      args::def("unsubscribed", &F::unsubscribed), args::def("results", &F::results));
}

// The settings of the grid view. `state` and `sortBy` are free texts here; the view query
// interprets them.
struct ViewSpec {
  std::string search;
  std::optional<std::string> state;
  std::optional<std::int64_t> highlight;
  std::optional<std::string> sortBy;  // none: file order
  bool sortAsc = true;
  std::optional<Finder> finder;
  bool operator==(const ViewSpec&) const = default;
};
constexpr auto describe(args::Of<ViewSpec>) {
  using V = ViewSpec;
  return args::record("ViewSpec", args::def("search", &V::search), args::opt("state", &V::state),
                      args::opt("highlight", &V::highlight), args::opt("sortBy", &V::sortBy),
                      args::def("sortAsc", &V::sortAsc), args::def("finder", &V::finder));
}

// A find and replace; `find` is always literal text.
struct Replace {
  std::optional<Field> field;  // none: the address and every user column
  std::string find;
  std::string replace;
  bool matchCase = false;
  bool wholeCell = false;
  bool operator==(const Replace&) const = default;
};
constexpr auto describe(args::Of<Replace>) {
  using R = Replace;
  return args::record("Replace", args::def("field", &R::field), args::def("find", &R::find), args::def("replace", &R::replace),
                      args::def("matchCase", &R::matchCase), args::def("wholeCell", &R::wholeCell));
}

// One domain correction of `domains_fix`.
struct Fix {
  std::string from;
  std::string to;
  bool operator==(const Fix&) const = default;
};
constexpr auto describe(args::Of<Fix>) {
  return args::record("Fix", args::req("from", &Fix::from), args::req("to", &Fix::to));
}

}  // namespace ruvarivedo::records
