/*
 * Reads, removes and refreshes the link between a campaign's recipient list and its source. An
 * update runs in separate holds of the document: source_sync_start notes the working copy's path
 * as a stamp, the source is read between holds, and apply_source_sync plans and optionally applies
 * the changes. Each later hold that uses the stamp compares it again and stops if another campaign
 * was opened meanwhile. Connector rows travel through the same staging fields as the import
 * wizard, so its pending import is moved out and put back around the fetch.
 */
#include "campaign/bodies/source_bodies.hpp"

#include <fmt/format.h>

#include "base/try.hpp"
#include "campaign/bodies/sub_command_runner.hpp"
#include "campaign/bodies/connector_bodies.hpp"
#include "campaign/connectors/connector_table.hpp"
#include "campaign/connectors/saved_connections.hpp"
#include "campaign/lists/import_source.hpp"
#include "campaign/lists/list_source.hpp"
#include "campaign/lists/list_sync.hpp"
#include "i18n/text.hpp"
#include "options/log.hpp"
#include "platform/machine_id.hpp"

namespace ruvarivedo::bodies {
namespace {

CmdError campaign_changed_error() {
  return cmd_error("La campagne a changé pendant la lecture de la source : rien n'a été modifié.");
}

// Runs the stored stage and takes the rows it staged; the wizard's pending import comes back
// whatever happens.
Result<store::SourceTable> fetch_connector_rows(DocCallContext& ctx, const std::string& stamp,
                                                const records::ListSource& source) {
  // std::get throws on any other kind of origin; source_sync sends file origins down its own
  // branch before coming here.
  const auto& origin = std::get<records::OriginConnector>(source.origin);
  // The account's own lists need none; an outside service's come from this workstation's store.
  const auto kind = stage_credentials(origin.command, origin.args);
  const json saved = origin.command == "import_stage_list" ? json(nullptr) : connectors::connector_saved(kind.service);
  // Filled before the pending import is set aside, so a failure here returns with nothing to put
  // back.
  auto args = TRY(lists::fill_stage_credentials(origin.command, origin.args, saved, source.label, kind));
  auto kept = TRY(set_aside_pending_import(ctx.doc, stamp));
  // The stage is not this call's undo step, nor watched by it.
  const CallFront front = std::exchange(ctx.front, CallFront{});
  // The result is kept without TRY on purpose: an early return here would skip restoring ctx.front
  // and the wizard's import.
  auto staged = run_sub_command(ctx, origin.command, std::move(args));
  ctx.front = front;
  auto rows = take_staged_rows(ctx.doc, stamp, std::move(kept));
  // The stage's own error is looked at before that of the rows; otherwise a failed fetch would be
  // reported as import data no longer available.
  TRY(std::move(staged));
  auto taken = TRY(std::move(rows));
  return lists::read_source_for_sync(records::SourceStaged{}, &taken);
}

}  // namespace

Result<std::optional<records::ListSource>> source_get(DocCallContext& ctx) {
  return with_open_doc(ctx.doc, [&](store::CampaignDoc& doc) -> Result<std::optional<records::ListSource>> {
    auto source = TRY(lists::read_list_source(doc.conn));
    return source;
  });
}

Result<records::DocInfo> source_unlink(DocCallContext& ctx) {
  return change_then_info(ctx, [](store::CampaignDoc& doc) { return lists::write_list_source(doc.conn, std::nullopt); });
}

Result<SyncStart> source_sync_start(const DocState& state) {
  return with_open_doc(state, [&](store::CampaignDoc& doc) -> Result<SyncStart> {
    auto source = TRY(lists::read_list_source(doc.conn));
    return SyncStart{doc.work_path.string(), std::move(source)};
  });
}

Result<PendingImport> set_aside_pending_import(const DocState& state, const std::string& stamp) {
  return with_open_doc(state, [&](store::CampaignDoc& doc) -> Result<PendingImport> {
    // Tested before the exchange, so a different campaign never loses its own pending import.
    if (doc.work_path.string() != stamp) return std::unexpected(campaign_changed_error());
    PendingImport kept{std::exchange(doc.staged_rows, std::nullopt), std::exchange(doc.staged_origin, std::nullopt)};
    return kept;
  });
}

Result<store::SourceTable> take_staged_rows(const DocState& state, const std::string& stamp, PendingImport&& kept) {
  return with_open_doc(state, [&](store::CampaignDoc& doc) -> Result<store::SourceTable> {
    if (doc.work_path.string() != stamp) return std::unexpected(campaign_changed_error());
    // One exchange takes the staged rows and restores the wizard's. It comes before the test for
    // missing rows, so a stage that left nothing still gives the pending import back.
    auto rows = std::exchange(doc.staged_rows, std::move(kept.rows));
    doc.staged_origin = std::move(kept.origin);
    if (!rows) return std::unexpected(cmd_error("Les données à importer ne sont plus disponibles : relancez l'import."));
    return std::move(*rows);
  });
}

Result<records::SourceSyncReply> apply_source_sync(DocCallContext& ctx, const std::string& stamp,
                                                   records::ListSource source, const store::SourceTable& table,
                                                   const records::SourceSyncArgs& args) {
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<records::SourceSyncReply> {
    if (doc.work_path.string() != stamp) return std::unexpected(campaign_changed_error());
    auto work = TRY(lists::plan_list_sync(doc, source, table));
    // Copied because work is moved into apply_list_sync, while the counts are still needed for the
    // log line and the reply.
    const records::SyncPlan plan = work.plan;
    if (args.apply) {
      // Refuses to remove rows when the source gave no usable one. With 0 source rows and 200
      // missing, skipped equals sourceRows (0 = 0) and the update stops; the same goes for 50 rows
      // all skipped, whereas 49 skipped out of 50 passes.
      if (source.removeMissing && plan.missing > 0 && plan.skipped == plan.sourceRows)
        return std::unexpected(cmd_error("La source ne renvoie aucune adresse : mise à jour refusée (elle aurait vidé la "
                                         "liste). Vérifiez la source."));
      // The preview's counts must still hold: if it showed 12 added and 3 missing and the plan now
      // says 12 and 4, nothing is applied. A changed count of updated rows is not compared, and
      // without expected the test is skipped.
      if (args.expected && (args.expected->first != plan.added || args.expected->second != plan.missing))
        return std::unexpected(
            cmd_error("La source a changé depuis l'aperçu : vérifiez de nouveau avant de mettre à jour."));
      auto applied = TRY(lists::apply_list_sync(doc, source, table, std::move(work)));
      options::log_line(fmt::format("liste mise à jour depuis sa source : +{} ~{} -{}", plan.added, plan.updated,
                                    source.removeMissing ? plan.missing : 0));
      // Rows already changed stay changed: the update is answered as done, with what stopped it.
      if (applied.late_failure)
        doc.warning = i18n::user_message(
            "La mise à jour depuis la source s'est arrêtée en cours de route : {e} Les changements déjà faits restent ; "
            "Annuler les défait.",
            {{"e", applied.late_failure->message}});
    }
    // Read again after the changes, so the reply carries the link as now stored. If this read
    // fails while a warning is set, the reply still goes out, with a null source, rather than an
    // error replacing it.
    auto stored = lists::read_list_source(doc.conn);
    if (!stored && !doc.warning) return std::unexpected(std::move(stored.error()));
    auto info = TRY(refreshed_info(doc));
    return records::SourceSyncReply{.plan = plan,
                                    .source = stored ? std::move(*stored) : std::nullopt,
                                    .info = std::move(info)};
  });
}

// Runs a whole update or, without apply, only its preview; both read the source afresh. The link,
// its stage command and its owner are checked in that order before the source is read.
Result<records::SourceSyncReply> source_sync(DocCallContext& ctx, records::SourceSyncArgs&& a) {
  auto start = TRY(source_sync_start(ctx.doc));
  if (!start.source) return std::unexpected(cmd_error("Cette liste n'est reliée à aucune source."));
  records::ListSource source = std::move(*start.source);
  // Only success matters here: the returned value is dropped, and an error ends the call early.
  TRY(connectors::source_stage_command(source));
  // Nothing of the source is read before this user linked it here or trusts it.
  const std::string machine = platform::read_machine_id(lists::owner_id_folder(ctx.work_dir));
  TRY(with_open_doc(ctx.doc, [&](store::CampaignDoc& doc) {
    return lists::check_source_owner(doc.conn, source, a.trust, machine, source_credentials(source));
  }));
  // Overrides the link's setting on the local copy, which must happen before the copy is passed on
  // to be planned and applied.
  if (a.removeMissing) source.removeMissing = *a.removeMissing;
  store::SourceTable table;
  if (const auto* file = std::get_if<records::OriginFile>(&source.origin))
    table = TRY(lists::read_source_for_sync(file->source, nullptr));
  else
    table = TRY(fetch_connector_rows(ctx, start.stamp, source));
  return apply_source_sync(ctx, start.stamp, std::move(source), table, a);
}

}  // namespace ruvarivedo::bodies
