#pragma once
// The recipients grid: user columns, highlight names, the view and its windows of rows.
#include <cstdint>
#include <string>
#include <vector>

#include "campaign/bodies/body_frame.hpp"
#include "campaign/records/row_args.hpp"
#include "campaign/records/view_records.hpp"

namespace ruvarivedo::bodies {

// Widths are kept between these bounds.
inline constexpr std::int64_t min_column_width = 40;
inline constexpr std::int64_t max_column_width = 1200;
std::int64_t clamp_column_width(std::int64_t width);

// view_rows reads at most this many rows a call; column_values answers at most this many values.
inline constexpr std::uint64_t max_view_rows = 1000;
inline constexpr std::int64_t max_column_values = 200;

// The [begin, end) window of a view of `len` ids; `cap` bounds the limit first.
struct ViewWindow {
  std::size_t begin = 0;
  std::size_t end = 0;
};
ViewWindow view_window(std::size_t len, std::uint64_t offset, std::uint64_t limit, std::uint64_t cap);

Result<records::DocInfo> column_add(DocCallContext& ctx, records::Label&& a);
Result<records::DocInfo> column_rename(DocCallContext& ctx, records::Rename&& a);
Result<records::DocInfo> column_delete(DocCallContext& ctx, records::IdNum&& a);
Result<records::DocInfo> columns_reorder(DocCallContext& ctx, records::Order&& a);
Result<records::DocInfo> column_width(DocCallContext& ctx, records::Width&& a);
Result<std::vector<std::string>> column_values(DocCallContext& ctx, records::ColumnValuesArgs&& a);
Result<records::DocInfo> highlight_label_set(DocCallContext& ctx, records::HlLabel&& a);

Result<records::DocInfo> view_set(DocCallContext& ctx, records::Spec&& a);
Result<std::vector<records::GridRow>> view_rows(DocCallContext& ctx, records::Window&& a);
Result<std::vector<std::int64_t>> view_ids(DocCallContext& ctx, records::Window&& a);
Result<std::optional<std::uint64_t>> view_index(DocCallContext& ctx, records::IdNum&& a);

}  // namespace ruvarivedo::bodies
