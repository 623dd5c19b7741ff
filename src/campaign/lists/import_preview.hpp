#pragma once
// What a source holds and where each of its columns would land: the address, the tracking
// consent, an existing user column, a new one, or nowhere. Writes nothing.
#include <vector>

#include "campaign/lists/import_source.hpp"
#include "campaign/store/columns.hpp"
#include "campaign/store/sqlite.hpp"

namespace ruvarivedo::lists {

// The proposed target of every column of the table.
std::vector<records::ImportTarget> propose_mapping(const ImportTable& table, const std::vector<store::Column>& columns);

records::ImportPreview preview_of(const ImportTable& table, std::vector<records::ImportTarget> mapping);

Result<records::ImportPreview> build_import_preview(store::sqlite::Connection& conn, const records::Source& source,
                                                    const store::SourceTable* pending);

}  // namespace ruvarivedo::lists
