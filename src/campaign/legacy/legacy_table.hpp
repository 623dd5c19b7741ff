#pragma once
// The tables of an old campaign's database, addressed by lower-cased column name, and the cell
// readings every reader of those tables shares.
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "campaign/legacy/access_database.hpp"
#include "campaign/legacy/legacy_value.hpp"

namespace ruvarivedo::legacy {

struct LegacyKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
// Lower-cased column name -> cell position, one map for all the rows of a table.
using LegacyColumnKeys = std::unordered_map<std::string, std::size_t, LegacyKeyHash, std::equal_to<>>;

// One row: its cells by column position, looked up through the table's shared keys.
struct LegacyRow {
  std::shared_ptr<const LegacyColumnKeys> keys;
  std::vector<LegacyValue> cells;

  LegacyRow() = default;
  LegacyRow(std::shared_ptr<const LegacyColumnKeys> k, std::vector<LegacyValue> c) : keys(std::move(k)), cells(std::move(c)) {}
  // A row standing alone, with keys of its own.
  LegacyRow(std::initializer_list<std::pair<std::string, LegacyValue>> named);
};

struct LegacyTable {
  // Stored names, case kept, by stored column number (equal numbers by name, byte by byte).
  std::vector<std::string> columns;
  // Keyed by the column name in full Unicode lower case; of two names with one key, the column
  // defined later wins.
  std::vector<LegacyRow> rows;
};

// "Lecture de la table {real} impossible : {e}"
std::string table_read_error(std::string_view real, std::string_view e);

// Nothing when the database has no table of that name (ASCII case ignored); the message of
// `table_read_error` when it cannot be read.
std::expected<std::optional<LegacyTable>, std::string> read_legacy_table(AccessDatabase& db, std::string_view name);
// The same reading for a table too large to hold: `begin` sees the table with its columns and no
// rows, then `row` each row in turn (its cells may be moved from). False when there is no such table.
std::expected<bool, std::string> stream_legacy_table(AccessDatabase& db, std::string_view name,
                                                     const std::function<void(const LegacyTable&)>& begin,
                                                     const std::function<void(LegacyRow&)>& row);

// A table's columns (stored names in column-number order, as `LegacyTable`) and the rows it says
// it holds, without reading them; nothing when there is no such table.
struct LegacyTableShape {
  std::vector<std::string> columns;
  std::int64_t rows = 0;
};
std::expected<std::optional<LegacyTableShape>, std::string> legacy_table_shape(AccessDatabase& db, std::string_view name);

std::string legacy_value_text(const LegacyValue& v);
std::optional<std::string> legacy_value_opt_text(const LegacyValue* v);
std::optional<std::int64_t> legacy_value_int(const LegacyValue* v);
// The cell of a row under a lower-case key, or none.
const LegacyValue* legacy_cell(const LegacyRow& row, std::string_view key);
// A set flag: an integer reading other than 0.
bool legacy_flag(const LegacyRow& row, std::string_view key);

struct LegacyAttachment {
  std::string path;
  bool personal = false;
};

struct LegacyFunction {
  std::string name;
  std::string sql;
  std::string result_ok;
  std::string result_err;
};

bool is_legacy_user_column(std::string_view name);
bool filter_color_selected(const LegacyRow& row, int n);
std::optional<LegacyAttachment> legacy_attachment_of_row(const LegacyRow& row);
std::optional<LegacyFunction> legacy_function_of_row(const LegacyRow& row);
std::optional<std::string> legacy_test_address_of_row(const LegacyRow& row);

}  // namespace ruvarivedo::legacy

namespace ruvarivedo::legacy {
// A date-time cell's days since 1899-12-30, to the millisecond nearest, written "dd/mm/YYYY" (with
// " HH:MM" unless the time is midnight), or ISO "YYYY-mm-ddTHH:MM:SS"; none out of range.
std::optional<std::string> format_legacy_datetime(double days, bool iso);
}  // namespace ruvarivedo::legacy
