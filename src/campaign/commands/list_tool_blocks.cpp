// The domain dialog's sub-commands and the export of rows.
#include "campaign/bodies/list_tool_bodies.hpp"
#include "campaign/commands/args.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/dispatcher.hpp"

namespace ruvarivedo::commands {
namespace {

using json = nlohmann::json;

Result<json> domains_list(DocCallContext& ctx) { return bodies::domains_list(ctx.doc); }
Result<json> domains_typos(DocCallContext& ctx) { return bodies::domains_typos(ctx.doc); }
Result<json> domains_check(DocCallContext& ctx) { return bodies::domains_check(ctx.doc); }
Result<json> domains_fix(DocCallContext& ctx, records::DomainsFixArgs&& a) {
  // Handed over as pairs in the order received: nothing checked, merged or dropped here.
  std::vector<std::pair<std::string, std::string>> pairs;
  pairs.reserve(a.fixes.size());
  for (auto& f : a.fixes) pairs.emplace_back(std::move(f.from), std::move(f.to));
  return bodies::domains_fix(ctx.doc, pairs);
}
Result<json> domains_rename(DocCallContext& ctx, records::DomainsRenameArgs&& a) {
  return bodies::domains_rename(ctx.doc, a.domains, a.to);
}
Result<json> domains_delete(DocCallContext& ctx, records::DomainsDeleteArgs&& a) {
  return bodies::domains_delete(ctx.doc, a.domains);
}
Result<json> export_rows(DocCallContext& ctx, records::ExportRowsArgs&& a) {
  return bodies::export_rows(ctx.doc, a.target, a.spec);
}

}  // namespace

void add_list_tool_blocks(Catalogue& c) {
  c.add("domains_list", &plain_block<domains_list>);
  c.add("domains_typos", &plain_block<domains_typos>);
  c.add("domains_fix", &args_block<records::DomainsFixArgs, domains_fix>);
  c.add("domains_rename", &args_block<records::DomainsRenameArgs, domains_rename>);
  c.add("domains_delete", &args_block<records::DomainsDeleteArgs, domains_delete>);
  c.add("domains_check", &plain_block<domains_check>);
  c.add("export_rows", &args_block<records::ExportRowsArgs, export_rows>);
}

}  // namespace ruvarivedo::commands
