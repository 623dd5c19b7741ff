#pragma once
// The list tools of the recipients step: the domain dialog (counts, typo fixes, rename, delete,
// DNS check) and the export of rows to a file.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "campaign/bodies/body_frame.hpp"
#include "campaign/records/info_replies.hpp"
#include "campaign/records/domain_records.hpp"
#include "campaign/records/export_records.hpp"

namespace ruvarivedo::bodies {

// Arrays of DomainStat.
Result<std::vector<records::DomainStat>> domains_list(DocCallContext& ctx);
Result<std::vector<records::DomainStat>> domains_typos(DocCallContext& ctx);
// How many of the rows the next real sending takes have an address of a domain that looks
// mistyped (the rows it leaves out, invalid ones among them, are not counted).
Result<std::uint64_t> send_typos(DocCallContext& ctx);
// {info, changed}: one transaction per fix, in order; the first failure ends it, the fixes
// before it stay.
Result<records::InfoChanged> domains_fix(DocCallContext& ctx, records::DomainsFixArgs&& a);
// {info, changed, domains}
Result<records::DomainsChanged> domains_rename(DocCallContext& ctx, records::DomainsRenameArgs&& a);
// {info, removed, domains}
Result<records::DomainsRemoved> domains_delete(DocCallContext& ctx, records::DomainsDeleteArgs&& a);
// The domain list under the lock; the lookups run after it is released. An object: domain to
// status.
Result<std::map<std::string, std::string>> domains_check(DocCallContext& ctx);

// ExportResult; the document is only read.
Result<records::ExportResult> export_rows(DocCallContext& ctx, records::ExportRowsArgs&& a);

}  // namespace ruvarivedo::bodies
