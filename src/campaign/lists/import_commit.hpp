#pragma once
// Writes the rows of a previewed source into the open campaign: reads the source again, checks
// the mapping against it, then creates the new columns and inserts the rows in one transaction.
// A CSV file and an xlsx sheet are read as their rows are inserted, never held whole.
#include <string>
#include <utility>
#include <vector>

#include "campaign/lists/import_source.hpp"
#include "campaign/store/file/doc.hpp"

namespace ruvarivedo::lists {

struct CommitOutcome {
  records::ImportReport report;
  // Source header and target of every column, new columns replaced by the ids they were given.
  std::vector<std::pair<std::string, records::ImportTarget>> resolved;
  std::string label;  // the source's label, stored with every row
};

// `preview_headers`: the headers the mapping was chosen for, when known. A source whose columns
// only moved about since is then mapped by header.
Result<CommitOutcome> commit_import(store::CampaignDoc& doc, const records::Source& source,
                                    const store::SourceTable* pending, std::vector<records::ImportTarget> mapping,
                                    const std::optional<std::vector<std::string>>& preview_headers);
// The same with the source already read: a workbook the reader process reads whole, read before
// the campaign is held so that the campaign answers meanwhile.
Result<CommitOutcome> commit_read_table(store::CampaignDoc& doc, ImportTable table,
                                        std::vector<records::ImportTarget> mapping,
                                        const std::optional<std::vector<std::string>>& preview_headers);

}  // namespace ruvarivedo::lists
