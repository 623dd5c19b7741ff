#include "campaign/bodies/view_bodies.hpp"

#include <algorithm>
#include <limits>

#include "base/record_codec.hpp"
#include "base/try.hpp"
#include "campaign/store/columns.hpp"
#include "campaign/store/grid_view.hpp"
#include "campaign/store/row_reading.hpp"

namespace ruvarivedo::bodies {

std::int64_t clamp_column_width(std::int64_t width) { return std::clamp(width, min_column_width, max_column_width); }

ViewWindow view_window(std::size_t len, std::uint64_t offset, std::uint64_t limit, std::uint64_t cap) {
  limit = std::min(limit, cap);
  if (offset >= len) return {len, len};
  std::uint64_t room = std::uint64_t(len) - offset;
  return {std::size_t(offset), std::size_t(offset + std::min(limit, room))};
}

Result<json> column_add(const DocState& state, const std::string& label) {
  return change_then_info(state, [&](store::CampaignDoc& doc) { return store::add_column(doc, label); });
}

Result<json> column_rename(const DocState& state, std::int64_t id, const std::string& label) {
  return change_then_info(state, [&](store::CampaignDoc& doc) { return store::rename_column(doc, id, label); });
}

Result<json> column_delete(const DocState& state, std::int64_t id) {
  // The store empties the undo and redo history: older steps may name the dropped column.
  return change_then_info(state, [&](store::CampaignDoc& doc) { return store::delete_column(doc, id); });
}

Result<json> columns_reorder(const DocState& state, const std::vector<std::int64_t>& order) {
  return change_then_info(state, [&](store::CampaignDoc& doc) { return store::reorder_columns(doc, order); });
}

Result<json> column_width(const DocState& state, std::int64_t id, std::int64_t width) {
  return change_then_info(state,
                          [&](store::CampaignDoc& doc) { return store::set_column_width(doc, id, clamp_column_width(width)); });
}

Result<json> column_values(const DocState& state, std::int64_t column) {
  return with_open_doc(state, [&](store::CampaignDoc& doc) -> Result<json> {
    auto values = TRY(store::distinct_column_values(doc.conn, column, max_column_values));
    return json(std::move(values));
  });
}

Result<json> highlight_label_set(const DocState& state, std::int64_t code, const std::string& label) {
  return change_then_info(state, [&](store::CampaignDoc& doc) -> Result<void> {
    // Only the ten colours exist; naming another code changes nothing and is no error.
    if (code < 1 || code > 10) return {};
    return store::set_highlight_label(doc, code, label);
  });
}

Result<json> view_set(const DocState& state, const records::ViewSpec& spec) {
  return change_then_info(state, [&](store::CampaignDoc& doc) -> Result<void> {
    TRY(store::set_view(doc, spec));
    return {};
  });
}

Result<json> view_rows(const DocState& state, std::uint64_t offset, std::uint64_t limit) {
  return with_open_doc(state, [&](store::CampaignDoc& doc) -> Result<json> {
    auto w = view_window(doc.view_ids.size(), offset, limit, max_view_rows);
    if (w.begin == w.end) return json::array();
    std::vector<std::int64_t> ids(doc.view_ids.begin() + w.begin, doc.view_ids.begin() + w.end);
    auto rows = TRY(store::read_recipient_rows(doc.conn, ids));
    return to_json_value(rows);
  });
}

Result<json> view_ids(const DocState& state, std::uint64_t offset, std::uint64_t limit) {
  return with_open_doc(state, [&](store::CampaignDoc& doc) -> Result<json> {
    auto w = view_window(doc.view_ids.size(), offset, limit, std::numeric_limits<std::uint64_t>::max());
    return json(std::vector<std::int64_t>(doc.view_ids.begin() + w.begin, doc.view_ids.begin() + w.end));
  });
}

Result<json> view_index(const DocState& state, std::int64_t id) {
  return with_open_doc(state, [&](store::CampaignDoc& doc) -> Result<json> {
    auto it = std::find(doc.view_ids.begin(), doc.view_ids.end(), id);
    if (it == doc.view_ids.end()) return json(nullptr);
    return json(std::uint64_t(it - doc.view_ids.begin()));
  });
}

}  // namespace ruvarivedo::bodies
