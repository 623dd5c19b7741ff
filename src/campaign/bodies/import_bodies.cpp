#include "campaign/bodies/import_bodies.hpp"

#include "campaign/lists/account_list.hpp"
#include "campaign/lists/import_commit.hpp"
#include "campaign/lists/import_preview.hpp"
#include "campaign/store/doc_info.hpp"

namespace ruvarivedo::bodies {

Result<json> import_preview(const DocState& state, const records::Source& source) {
  return with_open_doc(state, [&](store::CampaignDoc& doc) -> Result<json> {
    const store::SourceTable* pending = doc.staged_rows ? &*doc.staged_rows : nullptr;
    auto preview = lists::build_import_preview(doc.conn, source, pending);
    if (!preview) return std::unexpected(std::move(preview.error()));
    return to_json_value(*preview);
  });
}

Result<json> import_commit(DocCallContext& ctx, records::ImportCommit&& args) {
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<json> {
    const store::SourceTable* pending = doc.staged_rows ? &*doc.staged_rows : nullptr;
    auto outcome = lists::commit_import(doc, args.source, pending, std::move(args.mapping), args.headers);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    // Taken out after every successful commit, whatever the source was.
    doc.staged_rows.reset();
    doc.staged_origin.reset();
    if (args.consentDeclared && outcome->report.consentYes > 0) {
      store::Declaration d;
      d.by = args.by;
      d.scope = "import";
      d.rows = static_cast<std::int64_t>(outcome->report.consentYes);
      d.declared = true;
      if (auto declared = store::declare_consent(doc, std::move(d), std::nullopt); !declared)
        return std::unexpected(std::move(declared.error()));
    }
    auto info = refreshed_info(doc);
    if (!info) return std::unexpected(std::move(info.error()));
    auto info_json = to_json_value(*info);
    if (!info_json) return std::unexpected(std::move(info_json.error()));
    auto report = to_json_value(outcome->report);
    if (!report) return std::unexpected(std::move(report.error()));
    return json{{"info", std::move(*info_json)}, {"report", std::move(*report)}};
  });
}

Result<json> stage_import_rows(const DocState& state, store::SourceTable table) {
  return with_open_doc(state, [&](store::CampaignDoc& doc) -> Result<json> {
    doc.staged_rows = std::move(table);
    auto preview = lists::build_import_preview(doc.conn, records::SourceStaged{}, &*doc.staged_rows);
    if (!preview) return std::unexpected(std::move(preview.error()));
    return to_json_value(*preview);
  });
}

Result<json> import_stage_list(const DocCallContext& ctx, std::int64_t list_id) {
  auto api = require_api_access(ctx);
  if (!api) return std::unexpected(std::move(api.error()));
  // The service is read first, without the document: nothing waits on the network.
  auto table = lists::fetch_account_list(*api, list_id);
  if (!table) return std::unexpected(std::move(table.error()));
  return stage_import_rows(ctx.doc, std::move(*table));
}

}  // namespace ruvarivedo::bodies
