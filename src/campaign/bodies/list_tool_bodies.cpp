/*
 * Runs the domain tools and the row export on the open campaign inside with_open_doc, which lends
 * the campaign to a callback for the length of the work. Changes go first, and the information and
 * domain counts are read afterwards in the same callback, so a reply describes the list as the
 * change left it. The DNS check is the exception: it takes the counts, lets go of the campaign and
 * then does its lookups.
 */
#include "campaign/bodies/list_tool_bodies.hpp"

#include <set>

#include "base/try.hpp"
#include "campaign/checks/checklist.hpp"
#include "campaign/lists/domain_dns.hpp"
#include "campaign/lists/domains.hpp"
#include "campaign/lists/export.hpp"
#include "campaign/sending/selection.hpp"
#include "campaign/sending/history.hpp"
#include "campaign/store/recipients/email_address.hpp"

namespace ruvarivedo::bodies {
namespace {

// A count beside the information and the domains as they are now.
template <class Reply>
Result<Reply> with_domains(store::CampaignDoc& doc, std::int64_t count) {
  // To be called from inside a with_open_doc callback once the change is done. The count is passed
  // through as it is; the reply type decides whether it is reported as changed or removed.
  auto list = TRY(lists::count_recipients_by_domain(doc));
  auto info = TRY(refreshed_info(doc));
  return Reply{std::move(info), count, std::move(list)};
}

}  // namespace

Result<std::vector<records::DomainStat>> domains_list(DocCallContext& ctx) {
  return with_open_doc(ctx, [](store::CampaignDoc& doc) -> Result<std::vector<records::DomainStat>> {
    auto list = TRY(lists::count_recipients_by_domain(doc));
    return list;
  });
}

Result<std::vector<records::DomainStat>> domains_typos(DocCallContext& ctx) {
  return with_open_doc(ctx, [](store::CampaignDoc& doc) -> Result<std::vector<records::DomainStat>> {
    // As the import's report and the sending count them: an invalid address is told as invalid.
    return lists::count_typos_after(doc, 0);
  });
}

Result<std::uint64_t> send_typos(DocCallContext& ctx) {
  return with_open_doc(ctx, [](store::CampaignDoc& doc) -> Result<std::uint64_t> {
    // The filters are read in the same callback as the count, so both see one state of the
    // campaign.
    return checks::count_sending_typos(doc, TRY(sending::get_filters(doc)));
  });
}

Result<records::InfoChanged> domains_fix(DocCallContext& ctx, records::DomainsFixArgs&& a) {
  // The pairs in the order received: nothing checked, merged or dropped here.
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<records::InfoChanged> {
    std::int64_t changed = 0;
    for (const auto& fix : a.fixes) {
      // Each fix works on what the previous ones left: a to b, then b to c, takes the rows of a on
      // to c, and changed adds up both counts.
      auto n = TRY(lists::rename_domain(doc, {fix.from}, fix.to));
      changed += n;
    }
    auto info = TRY(refreshed_info(doc));
    return records::InfoChanged{std::move(info), changed};
  });
}

Result<records::DomainsChanged> domains_rename(DocCallContext& ctx, records::DomainsRenameArgs&& a) {
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<records::DomainsChanged> {
    auto n = TRY(lists::rename_domain(doc, a.domains, a.to));
    return with_domains<records::DomainsChanged>(doc, n);
  });
}

Result<records::DomainsRemoved> domains_delete(DocCallContext& ctx, records::DomainsDeleteArgs&& a) {
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<records::DomainsRemoved> {
    auto n = TRY(lists::delete_recipients_of_domain(doc, a.domains));
    return with_domains<records::DomainsRemoved>(doc, n);
  });
}

Result<std::map<std::string, std::string>> domains_check(DocCallContext& ctx) {
  auto list = TRY(with_open_doc(ctx, [](store::CampaignDoc& doc) { return lists::count_recipients_by_domain(doc); }));
  // The document is free again: the grid stays usable while the DNS answers.
  auto split = lists::split_checkable_domains(list);
  // A failed check ends the command here, so the statuses settled without a lookup are not
  // returned either.
  auto checked = TRY(lists::check_domains_dns(std::move(split.lookups)));
  std::map<std::string, std::string> out;
  for (const auto& [domain, status] : split.statuses) out[domain] = lists::mail_status_text(status);
  // Written second, so a domain present in both sets ends with the looked-up status.
  for (const auto& [domain, status] : checked) out[domain] = lists::mail_status_text(status);
  return out;
}

Result<records::ExportResult> export_rows(DocCallContext& ctx, records::ExportRowsArgs&& a) {
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<records::ExportResult> {
    return lists::export_recipients(doc, a.target, a.spec);
  });
}

}  // namespace ruvarivedo::bodies
