#pragma once
// Reads any import source into its table, from scratch each time: nothing is cached between the
// preview, the commit and a later re-synchronisation.
#include <filesystem>

#include "campaign/lists/import_table.hpp"
#include "campaign/lists/workbook.hpp"
#include "campaign/records/import_records.hpp"

namespace ruvarivedo::lists {

// `pending`: the rows staged in the open campaign, if any (read, never taken).
Result<ImportTable> read_import_source(const records::Source& source, const store::SourceTable* pending);

// The import table of a sheet's shaped rows, with the sheets the preview shows back.
ImportTable workbook_import_table(const std::filesystem::path& path, SheetData& sheet, ShapedRows shaped);

// The same reading reduced to its label, headers and rows.
Result<store::SourceTable> read_source_for_sync(const records::Source& source, const store::SourceTable* pending);

}  // namespace ruvarivedo::lists
