#pragma once
// The list tools of the recipients step: the domain dialog (counts, typo fixes, rename, delete,
// DNS check) and the export of rows to a file.
#include <string>
#include <utility>
#include <vector>

#include "campaign/bodies/body_frame.hpp"
#include "campaign/records/domain_records.hpp"
#include "campaign/records/export_records.hpp"

namespace ruvarivedo::bodies {

// Arrays of DomainStat.
Result<json> domains_list(const DocState& state);
Result<json> domains_typos(const DocState& state);
// {info, changed}: one transaction per fix, in order; the first failure ends it, the fixes
// before it stay.
Result<json> domains_fix(const DocState& state, const std::vector<std::pair<std::string, std::string>>& fixes);
// {info, changed, domains}
Result<json> domains_rename(const DocState& state, const std::vector<std::string>& domains, const std::string& to);
// {info, removed, domains}
Result<json> domains_delete(const DocState& state, const std::vector<std::string>& domains);
// The domain list under the lock; the lookups run after it is released. An object: domain to
// status.
Result<json> domains_check(const DocState& state);

// ExportResult; the document is only read.
Result<json> export_rows(const DocState& state, const records::Target& target, const records::ExportSpec& spec);

}  // namespace ruvarivedo::bodies
