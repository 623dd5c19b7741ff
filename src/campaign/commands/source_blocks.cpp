// The list-source sub-commands. An update reads the source with the document let go: a file is
// read here, an outside source is fetched by running its import stage through the dispatcher, as
// the page would, with the wizard's pending import set aside meanwhile.
#include "campaign/bodies/source_bodies.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/dispatcher.hpp"
#include "campaign/commands/sub_command.hpp"
#include "campaign/connectors/saved_connections.hpp"
#include "campaign/lists/import_source.hpp"
#include "campaign/lists/list_source.hpp"
#include "i18n/text.hpp"
#include "platform/machine_id.hpp"

namespace ruvarivedo::commands {
namespace {

using json = nlohmann::json;

Result<json> source_get(DocCallContext& ctx) { return bodies::source_get(ctx); }
Result<json> source_unlink(DocCallContext& ctx) { return bodies::source_unlink(ctx); }

// Runs the stored stage and takes the rows it staged; the wizard's pending import comes back
// whatever happens.
Result<store::SourceTable> fetch_connector_rows(DocCallContext& ctx, const std::string& stamp,
                                                const records::ListSource& source) {
  const auto& origin = std::get<records::OriginConnector>(source.origin);
  // The account's own lists need none; an outside service's come from this workstation's store.
  const json saved = origin.command == "import_stage_list"
                         ? json(nullptr)
                         : connectors::connector_saved(lists::stage_credentials_kind(origin.command, origin.args).service);
  auto args = TRY(lists::fill_stage_credentials(origin.command, origin.args, saved, source.label));
  auto kept = TRY(bodies::set_aside_pending_import(ctx.doc, stamp));
  // The stage is not this call's undo step, nor watched by it.
  const bodies::CallFront front = std::exchange(ctx.front, bodies::CallFront{});
  auto staged = dispatch_doc_command(ctx, origin.command, std::move(args));
  ctx.front = front;
  auto rows = bodies::take_staged_rows(ctx.doc, stamp, std::move(kept));
  if (!staged) return std::unexpected(std::move(staged.error()));
  if (!rows) return std::unexpected(std::move(rows.error()));
  return lists::read_source_for_sync(records::SourceStaged{}, &*rows);
}

Result<records::SourceSyncReply> source_sync(DocCallContext& ctx, records::SourceSyncArgs&& a) {
  auto start = TRY(bodies::source_sync_start(ctx.doc));
  if (!start.source) return std::unexpected(cmd_error("Cette liste n'est reliée à aucune source."));
  records::ListSource source = std::move(*start.source);
  TRY(lists::source_stage_command(source));
  // Nothing of the source is read before its owner is this workstation or the user trusts it.
  const std::string machine = platform::read_machine_id(lists::owner_id_folder(ctx.work_dir));
  TRY(lists::check_source_owner(source, a.trust, machine));
  if (a.removeMissing) source.removeMissing = *a.removeMissing;
  store::SourceTable table;
  if (const auto* file = std::get_if<records::OriginFile>(&source.origin))
    table = TRY(lists::read_source_for_sync(file->source, nullptr));
  else
    table = TRY(fetch_connector_rows(ctx, start.stamp, source));
  return bodies::apply_source_sync(ctx, start.stamp, std::move(source), table, a);
}

}  // namespace

void add_source_blocks(Catalogue& c) {
  c.add<&source_get>("source_get");
  c.add<&source_unlink>("source_unlink");
  c.add<&source_sync>("source_sync", uses_api | undo_when_applied("la mise à jour depuis la source") | drops_clean_point);
}

}  // namespace ruvarivedo::commands
