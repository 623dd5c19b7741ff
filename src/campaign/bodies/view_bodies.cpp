/*
 * Answers the page's calls about the recipients grid. Bodies that change the campaign hand their
 * store call to change_then_info and answer with a fresh DocInfo; bodies that only read go through
 * with_open_doc and answer with values, rows, ids or a position. Rows and ids are both cut from
 * doc.view_ids by view_window, after check_view_stamp has accepted the caller's gen. A failure
 * from the store or the stamp check leaves through TRY before anything is read further.
 */
#include "campaign/bodies/view_bodies.hpp"

#include <algorithm>
#include <limits>

#include "base/record_codec.hpp"
#include "base/try.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/recipients/row_reading.hpp"

namespace ruvarivedo::bodies {

// Brings a width to the nearest bound: 10 becomes 40 and 5000 becomes 1200.
std::int64_t clamp_column_width(std::int64_t width) { return std::clamp(width, min_column_width, max_column_width); }

// With 2500 ids, offset 2400, limit 5000 and cap 1000, the limit drops to 1000, room is 100 and
// the window is [2400, 2500).
ViewWindow view_window(std::size_t len, std::uint64_t offset, std::uint64_t limit, std::uint64_t cap) {
  limit = std::min(limit, cap);
  // Must come before the subtraction, which would wrap around on unsigned numbers. An offset at or
  // past the end is an empty window, not an error.
  if (offset >= len) return {len, len};
  std::uint64_t room = std::uint64_t(len) - offset;
  // The limit is compared with the room left rather than added to the offset first, so a huge
  // limit cannot overflow the sum.
  return {std::size_t(offset), std::size_t(offset + std::min(limit, room))};
}

Result<records::DocInfo> column_add(DocCallContext& ctx, records::Label&& a) {
  return change_then_info(ctx, [&](store::CampaignDoc& doc) { return store::add_column(doc, a.label); });
}

Result<records::DocInfo> column_rename(DocCallContext& ctx, records::Rename&& a) {
  return change_then_info(ctx, [&](store::CampaignDoc& doc) { return store::rename_column(doc, a.id, a.label); });
}

Result<records::DocInfo> column_delete(DocCallContext& ctx, records::IdNum&& a) {
  // The store empties the undo and redo history: older steps may name the dropped column.
  return change_then_info(ctx, [&](store::CampaignDoc& doc) { return store::delete_column(doc, a.id); });
}

Result<records::DocInfo> columns_reorder(DocCallContext& ctx, records::Order&& a) {
  return change_then_info(ctx, [&](store::CampaignDoc& doc) { return store::reorder_columns(doc, a.order); });
}

Result<records::DocInfo> column_width(DocCallContext& ctx, records::Width&& a) {
  return change_then_info(ctx,
                          [&](store::CampaignDoc& doc) { return store::set_column_width(doc, a.id, clamp_column_width(a.width)); });
}

Result<std::vector<std::string>> column_values(DocCallContext& ctx, records::ColumnValuesArgs&& a) {
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<std::vector<std::string>> {
    auto values = TRY(store::distinct_column_values(doc.conn, a.column, max_column_values));
    return values;
  });
}

Result<records::DocInfo> highlight_label_set(DocCallContext& ctx, records::HlLabel&& a) {
  const std::int64_t code = a.code;
  const std::string& label = a.label;
  return change_then_info(ctx, [&](store::CampaignDoc& doc) -> Result<void> {
    // Only the ten colours exist; naming another code changes nothing and is no error.
    if (code < 1 || code > 10) return {};
    return store::set_highlight_label(doc, code, label);
  });
}

Result<records::DocInfo> view_set(DocCallContext& ctx, records::Spec&& a) {
  return change_then_info(ctx, [&](store::CampaignDoc& doc) -> Result<void> {
    TRY(store::set_view(doc, a.spec));
    return {};
  });
}

Result<std::vector<records::GridRow>> view_rows(DocCallContext& ctx, records::Window&& a) {
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<std::vector<records::GridRow>> {
    TRY(store::check_view_stamp(doc, a.gen));
    auto w = view_window(doc.view_ids.size(), a.offset, a.limit, max_view_rows);
    // An empty window is answered without a query.
    if (w.begin == w.end) return std::vector<records::GridRow>{};
    auto rows = TRY(store::read_recipient_rows(doc.conn, doc.view_ids.slice(w.begin, w.end)));
    return rows;
  });
}

Result<std::vector<std::int64_t>> view_ids(DocCallContext& ctx, records::Window&& a) {
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<std::vector<std::int64_t>> {
    TRY(store::check_view_stamp(doc, a.gen));
    // The cap is the largest value, so the caller's limit stands as given and only the view's size
    // bounds the answer.
    auto w = view_window(doc.view_ids.size(), a.offset, a.limit, std::numeric_limits<std::uint64_t>::max());
    return doc.view_ids.slice(w.begin, w.end);
  });
}

Result<std::optional<std::uint64_t>> view_index(DocCallContext& ctx, records::IdNum&& a) {
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<std::optional<std::uint64_t>> {
    auto at = store::view_position(doc, a.id);
    // An id outside the current view answers with no position and is not an error.
    if (!at) return std::nullopt;
    return std::uint64_t(*at);
  });
}

}  // namespace ruvarivedo::bodies
