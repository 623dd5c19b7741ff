#pragma once
// User columns of the recipient list: the `columns` catalogue and one TEXT column of
// `recipients` per entry, named c followed by the column id (c1, c2 ...). The SQL name never
// changes when the label does. Highlight labels live here too.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/records/grid_records.hpp"
#include "campaign/store/recipients/merge_keys.hpp"
#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::store {

struct CampaignDoc;

// A user column as the catalogue holds it and the page reads it.
using Column = records::Column;

// "c" followed by the id in decimal: the column's name in `recipients`, in sort keys and rules.
std::string column_sql_name(std::int64_t id);
// The same name quoted for SQL text (through sqlite::quote_identifier).
std::string quoted_column(std::int64_t id);

// The labels a new campaign starts with.
inline constexpr std::string_view default_column_labels[] = {"Nom", "Prénom"};

Result<std::vector<Column>> list_columns(sqlite::Connection& conn);
// "Colonne introuvable." when there is no such column.
Result<Column> find_column(sqlite::Connection& conn, std::int64_t id);
// The label rules plus the clash with another column's merge key (`changing`: the column being
// renamed, none when adding).
Result<CheckedLabel> check_column_label(sqlite::Connection& conn, std::string_view label,
                                        std::optional<std::int64_t> changing);

}  // namespace ruvarivedo::store

namespace ruvarivedo::store {

// The new column goes last. Ids are never reused, even after the highest one is deleted, so a
// condition that named a deleted column cannot come to name a new one. Empties the undo history.
Result<Column> add_column(CampaignDoc& doc, std::string_view label);
// Only the label and merge key change; the SQL name and every reference to it stay.
Result<Column> rename_column(CampaignDoc& doc, std::int64_t id, std::string_view label);
// Positions 1, 2 ... in list order; unknown ids change nothing, unlisted columns keep theirs.
Result<void> reorder_columns(CampaignDoc& doc, const std::vector<std::int64_t>& ids);
// The grid width of a column, in pixels, stored as given; an unknown id changes nothing.
Result<void> set_column_width(CampaignDoc& doc, std::int64_t id, std::int64_t width);
// Refused while a sending-filter rule uses the column. Otherwise drops its values for good
// (the undo history is emptied), forgets it in the list source's mapping, the merge functions,
// the grid sort and the view's finder, and refreshes the view.
Result<void> delete_column(CampaignDoc& doc, std::int64_t id);
// A blank label removes the code's label; codes outside 1..10 fail as a database error.
Result<void> set_highlight_label(CampaignDoc& doc, std::int64_t code, std::string_view label);

}  // namespace ruvarivedo::store
