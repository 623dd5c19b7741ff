// The import wizard's sub-commands.
#include "campaign/bodies/import_bodies.hpp"
#include "campaign/commands/args.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/dispatcher.hpp"

namespace ruvarivedo::commands {
namespace {

using json = nlohmann::json;

Result<json> import_preview(DocCallContext& ctx, records::ImportArg&& a) { return bodies::import_preview(ctx.doc, a.source); }
Result<json> import_commit(DocCallContext& ctx, records::ImportCommit&& a) {
  return bodies::import_commit(ctx.doc, std::move(a));
}
Result<json> import_stage_list(DocCallContext& ctx, records::ImportStageListArgs&& a) {
  return bodies::import_stage_list(ctx, a.listId);
}

}  // namespace

void add_import_blocks(Catalogue& c) {
  c.add("import_preview", &args_block<records::ImportArg, import_preview>);
  c.add("import_commit", &args_block<records::ImportCommit, import_commit>);
  c.add("import_stage_list", &args_block<records::ImportStageListArgs, import_stage_list>);
}

}  // namespace ruvarivedo::commands
