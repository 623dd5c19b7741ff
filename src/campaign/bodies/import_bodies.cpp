#include "campaign/bodies/import_bodies.hpp"

#include "base/try.hpp"
#include "campaign/lists/account_list.hpp"
#include "campaign/lists/domains.hpp"
#include "campaign/lists/import_commit.hpp"
#include "campaign/lists/import_preview.hpp"
#include "campaign/bodies/connector_bodies.hpp"
#include "campaign/lists/list_source.hpp"
#include "campaign/lists/reading_progress.hpp"
#include "campaign/lists/source_file.hpp"
#include "campaign/store/document/build_doc_info.hpp"
#include "campaign/store/document/recents.hpp"
#include "i18n/text.hpp"
#include "platform/machine_id.hpp"

namespace ruvarivedo::bodies {
namespace {

// The origin a link to this source would keep: a file read again with the same options, or the
// stage that fetched the staged rows. Pasted text, or rows whose stage is unknown, cannot be linked.
Result<std::optional<records::Origin>> link_origin(const records::Source& source,
                                                   const std::optional<std::pair<std::string, json>>& stage) {
  using R = std::optional<records::Origin>;
  if (std::holds_alternative<records::SourcePaste>(source)) return R{};
  if (std::holds_alternative<records::SourceStaged>(source)) {
    if (!stage) return R{};
    auto origin = TRY(lists::split_stage_secrets(stage->first, stage->second, stage_credentials(stage->first, stage->second)));
    return R{records::Origin{std::move(origin)}};
  }
  return R{records::Origin{records::OriginFile{source}}};
}

// The link's name: the staged rows' own label (a list, a form), else the file's name.
std::string link_label(const records::Source& source, const std::optional<store::SourceTable>& staged) {
  if (std::holds_alternative<records::SourceStaged>(source) && staged) return staged->label;
  const std::string* path = std::visit(
      [](const auto& s) -> const std::string* {
        if constexpr (requires { s.path; }) return &s.path;
        return nullptr;
      },
      source);
  if (!path) return {};
  std::filesystem::path p(*path);
  return p.filename().empty() ? std::string() : lists::source_file_label(p);
}

// Links the list to the source it was just imported from, replacing an earlier link.
Result<void> link_list(DocCallContext& ctx, store::CampaignDoc& doc, const records::Source& source,
                       const lists::CommitOutcome& outcome, const std::optional<store::SourceTable>& staged,
                       const std::optional<std::pair<std::string, json>>& stage) {
  auto origin = TRY(link_origin(source, stage));
  if (!origin) return {};
  const records::ListSource link{.label = link_label(source, staged),
                                 .origin = std::move(*origin),
                                 .mapping = outcome.resolved,
                                 .removeMissing = true,
                                 .linkedAt = store::now_rfc3339_utc(),
                                 .lastSync = std::nullopt,
                                 .owner = platform::read_machine_id(lists::owner_id_folder(ctx.work_dir))};
  TRY(lists::remember_source(doc.conn, link));
  return lists::write_list_source(doc.conn, link);
}

// The campaign's own refusals (none open, unusable), before a file is read without it.
Result<void> campaign_open(const DocState& state) {
  return with_open_doc(state, [](store::CampaignDoc&) -> Result<void> { return {}; });
}

// A file source: read without the campaign held, so that the campaign answers while a long
// workbook is read (a large xls, a package whose password takes seconds to derive).
bool file_source(const records::Source& source) {
  return !std::holds_alternative<records::SourcePaste>(source) && !std::holds_alternative<records::SourceStaged>(source);
}

}  // namespace

Result<records::ImportPreview> preview_import(const DocState& state, const records::Source& source) {
  if (file_source(source)) {
    TRY(campaign_open(state));
    lists::ReadingScope reading;
    auto table = TRY(lists::read_preview_table(source, nullptr));
    return with_open_doc(state, [&](store::CampaignDoc& doc) { return lists::preview_of_table(doc.conn, table); });
  }
  return with_open_doc(state, [&](store::CampaignDoc& doc) -> Result<records::ImportPreview> {
    const store::SourceTable* pending = doc.staged_rows ? &*doc.staged_rows : nullptr;
    return lists::build_import_preview(doc.conn, source, pending);
  });
}

Result<records::ImportCommitReply> import_commit(DocCallContext& ctx, records::ImportCommit&& args) {
  lists::ReadingScope reading;
  // A workbook the reader process reads whole is read before the campaign is held; the others are
  // read as their rows are written.
  std::optional<lists::ImportTable> read_before;
  if (const auto* excel = std::get_if<records::SourceExcel>(&args.source); excel && lists::read_by_helper(excel->path)) {
    TRY(campaign_open(ctx.doc));
    read_before = TRY(lists::read_import_source(args.source, nullptr));
  }
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<records::ImportCommitReply> {
    const store::SourceTable* pending = doc.staged_rows ? &*doc.staged_rows : nullptr;
    // The rows of ids above the last one before are this import's: its typos are counted on them.
    const auto last_id = TRY(lists::last_recipient_id(doc));
    auto outcome = TRY(read_before ? lists::commit_read_table(doc, std::move(*read_before), std::move(args.mapping), args.headers)
                                   : lists::commit_import(doc, args.source, pending, std::move(args.mapping), args.headers));
    // The rows are in: a count that fails only leaves the typos out of the report.
    outcome.report.typos = lists::count_typos_after(doc, last_id).value_or(std::vector<records::DomainStat>{});
    // Taken out after every successful commit, whatever the source was.
    auto staged = std::exchange(doc.staged_rows, std::nullopt);
    auto stage = std::exchange(doc.staged_origin, std::nullopt);
    // The rows are in: a link that cannot be made is told with them, not as a failed import.
    if (args.link)
      if (auto linked = link_list(ctx, doc, args.source, outcome, staged, stage); !linked)
        doc.warning = i18n::user_message("Les contacts sont importés, mais la liste n'a pas pu être reliée à sa source : {e}",
                                         {{"e", linked.error().message}});
    if (args.consentDeclared && outcome.report.consentYes > 0) {
      // declare_consent stamps the time and the text's version.
      TRY(store::declare_consent(doc,
                                 {.at = {},
                                  .by = args.by,
                                  .textVersion = 0,
                                  .scope = "import",
                                  .rows = static_cast<std::int64_t>(outcome.report.consentYes),
                                  .declared = true},
                                 std::nullopt));
    }
    auto info = TRY(refreshed_info(doc));
    return records::ImportCommitReply{std::move(info), std::move(outcome.report)};
  });
}

Result<records::ImportPreview> stage_import_rows(const DocState& state, store::SourceTable table) {
  return with_open_doc(state, [&](store::CampaignDoc& doc) -> Result<records::ImportPreview> {
    doc.staged_rows = std::move(table);
    return lists::build_import_preview(doc.conn, records::SourceStaged{}, &*doc.staged_rows);
  });
}

Result<records::ImportPreview> stage_account_list(const DocCallContext& ctx, std::int64_t list_id) {
  auto api = TRY(require_api_access(ctx));
  // The service is read first, without the document: nothing waits on the network.
  auto table = TRY(lists::fetch_account_list(api, list_id));
  return stage_import_rows(ctx.doc, std::move(table));
}

Result<records::ImportPreview> import_preview(DocCallContext& ctx, records::ImportArg&& a) { return preview_import(ctx.doc, a.source); }

Result<records::ImportPreview> import_stage_list(DocCallContext& ctx, records::ImportStageListArgs&& a) {
  return stage_account_list(ctx, a.listId);
}

}  // namespace ruvarivedo::bodies
