#pragma once
// The recipients grid's view: the ordered row ids that the search, filters and sort select. The
// grid pages through them and reads rows by id (row_reading.hpp).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/records/targets.hpp"
#include "campaign/records/view_records.hpp"
#include "campaign/store/recipients/kept_sort.hpp"
#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::store {

struct CampaignDoc;

using ViewSpec = records::ViewSpec;

// The document's view fields.
ViewSpec current_view(const CampaignDoc& doc);
// True when the rows of the view can change with the recipients' states.
bool view_depends_on_states(const CampaignDoc& doc);

// The ids the view selects, in display order: sorted in memory on folded keys, stably, keyless
// rows last in both directions; no (or an unknown) sort column gives ascending ids.
Result<std::vector<std::int64_t>> query_view_ids(sqlite::Connection& conn, const ViewSpec& view);
// cor_search_hit(needle, cell...), the quick search's row test; registered when the connection is readied.
sqlite::DbResult<void> register_view_functions(sqlite::Connection& conn);
// Recomputes view_ids from the document's own view; on failure the previous list stays.
Result<void> refresh_view_ids(CampaignDoc& doc);
// Refuses, as `view_moved`, a reader or a target that names a stamp other than the view's own
// (the user acted on rows the window showed before the view changed); none names no stamp.
Result<void> check_view_stamp(const CampaignDoc& doc, std::optional<std::uint64_t> stamp);
// Where the id stands in view_ids, or none; a table of places is kept between changes.
std::optional<std::uint64_t> view_position(CampaignDoc& doc, std::int64_t id);
// Computes the new view first and swaps it in (fields, ids, the `grid` setting) only on success:
// a failed change keeps the previous view whole. Returns the number of rows in the view.
Result<std::size_t> set_view(CampaignDoc& doc, const ViewSpec& view);
// Writes the `grid` setting from the sort; with no sort and no stored setting, writes nothing.
Result<void> set_grid_setting(CampaignDoc& doc);

// The ids of a rows target: the view in view order, every row in the current sort order, or the
// given ids ordered by their place in the view (ids outside it after, ascending), each once.
Result<std::vector<std::int64_t>> selection_ids(CampaignDoc& doc, const records::Target& target);

}  // namespace ruvarivedo::store
