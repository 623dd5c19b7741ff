#pragma once
// What a source holds and where each of its columns would land: the address, the tracking
// consent, an existing user column, a new one, or nowhere. Writes nothing.
#include <vector>

#include "campaign/lists/import_source.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::lists {

// The proposed target of every column of the table.
// `table` may hold only the first rows of the source; `tally` counts them all.
std::vector<records::ImportTarget> propose_mapping(const ImportTable& table, const RowTally& tally,
                                                   const std::vector<store::Column>& columns);

records::ImportPreview preview_of(const ImportTable& table, const RowTally& tally,
                                  std::vector<records::ImportTarget> mapping);

// What a preview is made of: the source's first rows (all of them for most kinds), and what every
// row says about the columns.
struct PreviewTable {
  ImportTable table;
  RowTally tally;
};
// Reads the source for a preview, without the campaign: a file may take long. A CSV file or an
// xlsx sheet is read through without keeping more than the rows the preview looks at.
Result<PreviewTable> read_preview_table(const records::Source& source, const store::SourceTable* pending);
// The preview of a table read so, against the campaign's columns.
Result<records::ImportPreview> preview_of_table(store::sqlite::Connection& conn, const PreviewTable& table);

Result<records::ImportPreview> build_import_preview(store::sqlite::Connection& conn, const records::Source& source,
                                                    const store::SourceTable* pending);

}  // namespace ruvarivedo::lists
