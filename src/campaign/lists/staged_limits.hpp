#pragma once
// Rows staged from an outside service obey the limits of a sheet read from a file: as many rows,
// columns, filled cells and characters a cell as the spreadsheet programs allow.
#include <optional>
#include <string>

#include "campaign/store/file/source_table.hpp"

namespace ruvarivedo::lists {

// The limit the table goes past, in the words of the sheet messages ("une cellule dépasse
// 32 767 caractères"), or none.
std::optional<std::string> staged_table_fault(const store::SourceTable& table);

}  // namespace ruvarivedo::lists
