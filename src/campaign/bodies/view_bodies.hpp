#pragma once
// The recipients grid: user columns, highlight names, the view and its windows of rows.
#include <cstdint>
#include <string>
#include <vector>

#include "campaign/bodies/body_frame.hpp"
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

Result<json> column_add(const DocState& state, const std::string& label);
Result<json> column_rename(const DocState& state, std::int64_t id, const std::string& label);
Result<json> column_delete(const DocState& state, std::int64_t id);
Result<json> columns_reorder(const DocState& state, const std::vector<std::int64_t>& order);
Result<json> column_width(const DocState& state, std::int64_t id, std::int64_t width);
Result<json> column_values(const DocState& state, std::int64_t column);
Result<json> highlight_label_set(const DocState& state, std::int64_t code, const std::string& label);

Result<json> view_set(const DocState& state, const records::ViewSpec& spec);
Result<json> view_rows(const DocState& state, std::uint64_t offset, std::uint64_t limit);
Result<json> view_ids(const DocState& state, std::uint64_t offset, std::uint64_t limit);
Result<json> view_index(const DocState& state, std::int64_t id);

}  // namespace ruvarivedo::bodies
