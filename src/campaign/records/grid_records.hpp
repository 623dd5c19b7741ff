#pragma once
// What the core writes back for the recipients grid: rows, user columns, state counts, the
// find-and-replace report and pages of account-list entries.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record_codec.hpp"

namespace ruvarivedo::records {


// One recipient row of the grid; absent values are written null.
struct GridRow {
  std::int64_t id = 0;
  std::string email;
  std::string state;
  std::optional<std::int64_t> highlight;
  std::optional<bool> consent;
  std::optional<std::string> sentAt;
  std::optional<std::string> sentMarkedAt;
  std::optional<std::string> problem;  // a user message, for an invalid address
  std::vector<std::string> values;     // one cell per user column, in column order
  bool operator==(const GridRow&) const = default;
};
constexpr auto describe(args::Of<GridRow>) {
  using G = GridRow;
  return args::record("GridRow", args::req("id", &G::id), args::req("email", &G::email), args::req("state", &G::state),
                      args::opt("highlight", &G::highlight), args::opt("consent", &G::consent),
                      args::opt("sentAt", &G::sentAt), args::opt("sentMarkedAt", &G::sentMarkedAt),
                      args::opt("problem", &G::problem), args::req("values", &G::values));
}

// One user column.
struct Column {
  std::int64_t id = 0;
  std::string label;
  std::string mergeKey;
  std::int64_t position = 0;
  std::optional<std::int64_t> width;
  bool operator==(const Column&) const = default;
};
constexpr auto describe(args::Of<Column>) {
  using C = Column;
  return args::record("Column", args::req("id", &C::id), args::req("label", &C::label), args::req("mergeKey", &C::mergeKey),
                      args::req("position", &C::position), args::opt("width", &C::width));
}

// Recipients per derived state.
struct StateCounts {
  std::int64_t total = 0;
  std::int64_t ok = 0;
  std::int64_t invalid = 0;
  std::int64_t duplicate = 0;
  std::int64_t unsubscribed = 0;
  std::int64_t bounced = 0;
  std::int64_t redlist = 0;
  std::int64_t filtered = 0;
  bool operator==(const StateCounts&) const = default;
};
constexpr auto describe(args::Of<StateCounts>) {
  using S = StateCounts;
  return args::record("StateCounts", args::req("total", &S::total), args::req("ok", &S::ok), args::req("invalid", &S::invalid),
                      args::req("duplicate", &S::duplicate), args::req("unsubscribed", &S::unsubscribed),
                      args::req("bounced", &S::bounced), args::req("redlist", &S::redlist), args::req("filtered", &S::filtered));
}

// Cells replaced (or that would be, when not applied) and the rows holding them.
struct ReplaceResult {
  std::uint64_t cells = 0;
  std::uint64_t rows = 0;
  bool operator==(const ReplaceResult&) const = default;
};
constexpr auto describe(args::Of<ReplaceResult>) {
  return args::record("ReplaceResult", args::req("cells", &ReplaceResult::cells), args::req("rows", &ReplaceResult::rows));
}

// One page of an account list (`lists_page`); Entry is the account-list entry record.
template <class Entry>
struct RowsPage {
  std::int64_t total = 0;  // entries matching the search, every page together
  std::vector<Entry> rows;
  bool operator==(const RowsPage&) const = default;
};
template <class Entry>
constexpr auto describe(args::Of<RowsPage<Entry>>) {
  return args::record("RowsPage", args::req("total", &RowsPage<Entry>::total), args::req("rows", &RowsPage<Entry>::rows));
}

}  // namespace ruvarivedo::records
