// The import wizard's sub-commands.
#include "campaign/bodies/import_bodies.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/sub_command.hpp"

namespace ruvarivedo::commands {
namespace {

using json = nlohmann::json;

Result<json> import_preview(DocCallContext& ctx, records::ImportArg&& a) { return bodies::import_preview(ctx.doc, a.source); }
Result<json> import_commit(DocCallContext& ctx, records::ImportCommit&& a) {
  return bodies::import_commit(ctx, std::move(a));
}
Result<json> import_stage_list(DocCallContext& ctx, records::ImportStageListArgs&& a) {
  return bodies::import_stage_list(ctx, a.listId);
}

}  // namespace

void add_import_blocks(Catalogue& c) {
  c.add<&import_preview>("import_preview");
  // A consent declaration or a linked source is not undone with the rows.
  c.add<&import_commit>("import_commit", undo("l'import") | drops_clean_point);
  c.add<&import_stage_list>("import_stage_list", uses_api);
}

}  // namespace ruvarivedo::commands
