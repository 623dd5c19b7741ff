#pragma once
// What every connector's import stage gives: the staged table of the wizard (label, column names,
// one row of cells per contact), kept in one cell buffer as a file's rows are.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "campaign/store/file/source_table.hpp"
#include "campaign/store/file/table_limits.hpp"

namespace ruvarivedo::connectors {

using StagedTable = store::SourceTable;

// One contact read from a service: its address and its fields in the service's order (a name may
// come more than once).
struct ContactRow {
  std::string email;
  std::vector<std::pair<std::string, std::string>> fields;
};

// The contacts as a table: empty and repeated addresses (Unicode lower-cased) dropped, the first
// one kept; "e-mail" first, then every field name that has a value somewhere, in order of first
// appearance. A name repeated within one contact is numbered ("Date", "Date_2", "Date_3") so that
// no value is lost.
StagedTable rows_to_table(std::string label, std::vector<ContactRow> contacts);

// The same, one contact at a time as the pages come, so that only the table (which spills past a
// few megabytes) holds their texts: a column first seen later is empty in the rows before it.
class ContactTable {
 public:
  explicit ContactTable(std::string label);
  void add(ContactRow contact);
  const StagedTable& table() const { return table_; }
  StagedTable take() && { return std::move(table_); }

 private:
  // Whether a row already holds this address, Unicode lower-cased.
  bool seen(std::string_view lowered, std::uint64_t hash) const;

  StagedTable table_;
  // The rows kept, by their address: each slot the address's hash (its high half) and the row +
  // 1, 0 for none; the address itself is read back from the row, so a million addresses take
  // 16 MB whatever their length.
  std::vector<std::uint64_t> rows_by_address_;
  std::unordered_map<std::string, std::size_t> column_of_;
  std::vector<std::string_view> cells_;
};

// "Lecture de « {label} » impossible : {e}", {e} the limit gone past.
std::string staged_limit_message(std::string_view label, std::string fault);

// A paged reading stops as soon as the rows staged so far go past what a file's sheet may hold,
// rather than once every page is in: "Lecture de « {label} » impossible : {e}". Call it after
// each page; it looks only at what the page added.
class StagedGrowth {
 public:
  std::optional<std::string> past_limits(const StagedTable& table);

 private:
  store::TableGrowth growth_;
};

// The same while the contacts pile up before they become a table (`label` names it): what they
// would stage is counted as they come, repeated addresses included, so it is never less than
// what the table will hold.
class ContactGrowth {
 public:
  std::optional<std::string> past_limits(const std::vector<ContactRow>& contacts, std::string_view label);
  // The contacts counted so far were let go: the next call counts its vector from the first.
  void restart() { seen_ = 0; }

 private:
  std::size_t seen_ = 0;
  store::TableCounts counts_;
  std::unordered_set<std::string> names_;  // the fields that have a value somewhere: the columns
};

// A pick list (populations, lists) read page after page: a service that answers more entries than
// anyone picks from, or more text than they can hold, is taken to answer without end, and the
// reading stops at the page that goes past it.
inline constexpr std::size_t pick_list_max_entries = 100'000;
inline constexpr std::uint64_t pick_list_max_text_bytes = std::uint64_t(32) << 20;

class PickListGrowth {
 public:
  // Counts an entry's texts, kept or not (a skipped entry was read all the same).
  void add(std::initializer_list<std::string_view> texts);
  // "{service} renvoie une liste trop longue : lecture arrêtée." once past either limit.
  std::optional<std::string> past_limits(std::string_view service) const;

 private:
  std::size_t entries_ = 0;
  std::uint64_t text_bytes_ = 0;
};

}  // namespace ruvarivedo::connectors
