// The document sub-commands: create, open, save, close, recover, recent campaigns, undo, settings.
#include "campaign/bodies/document_bodies.hpp"
#include "base/try.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/sub_command.hpp"
#include "campaign/records/cloud_records.hpp"
#include "campaign/records/row_args.hpp"
#include "campaign/store/recents.hpp"
#include "campaign/store/work_copy.hpp"
#include "options/log.hpp"

namespace ruvarivedo::commands {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using bodies::DocLock;

json opt_text(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }

json recent_entry_json(const store::RecentEntry& e) {
  return json{{"path", e.path},        {"fileName", e.file_name}, {"folder", e.folder},
              {"openedAt", e.opened_at}, {"exists", e.exists},
              {"cloud", e.cloud ? json(*e.cloud) : json(nullptr)}};
}

json recent_summary_json(const store::RecentSummary& s) {
  return json{{"path", s.path},
              {"recipients", s.recipients},
              {"hasMessage", s.has_message},
              {"nextScheduled", opt_text(s.next_scheduled)},
              {"upcoming", s.upcoming},
              {"lastSent", opt_text(s.last_sent)},
              {"modifiedAt", opt_text(s.modified_at)}};
}

Result<json> open_file(DocCallContext& ctx, const std::string& path) {
  auto info = TRY(bodies::doc_open(ctx.doc, ctx.work_dir, fs::path(path)));
  // The path exactly as the user chose it.
  store::add_recent_file(ctx.recents_file, fs::path(path), store::now_rfc3339_utc());
  return to_json_value(info);
}

// A file whose recovery copy a stopped process left behind is not opened: the copy knows what the
// file does not (who an interrupted sending reached), so the answer is {recovery: the copy} and
// the user chooses. doc_open_older opens the file all the same.
Result<json> doc_open(DocCallContext& ctx, records::PathArg&& a) {
  if (auto copy = store::recovery_copy_of(ctx.work_dir, fs::path(a.path)))
    return json{{"recovery", store::work_orphan_json(*copy)}};
  return open_file(ctx, a.path);
}

Result<json> doc_open_older(DocCallContext& ctx, records::PathArg&& a) {
  if (store::recovery_copy_of(ctx.work_dir, fs::path(a.path)))
    options::log_line("ouverture du fichier malgré sa copie de récupération");
  return open_file(ctx, a.path);
}

Result<json> doc_save_as(DocCallContext& ctx, records::PathArg&& a) {
  fs::path target = store::with_campaign_extension(fs::path(a.path));
  auto outcome = TRY(bodies::doc_save_as(ctx.doc, target, ctx.work_dir));
  store::add_recent_file(ctx.recents_file, target, store::now_rfc3339_utc());
  Result<records::DocInfo> info = outcome.new_campaign
                                      ? bodies::install_document(ctx.doc, std::move(*outcome.new_campaign))
                                      : bodies::current_doc_info(ctx.doc);
  auto info_value = TRY(to_json_value(TRY(std::move(info))));
  return json{{"info", std::move(info_value)}, {"cleared", outcome.cleared}};
}

// Closes the campaign without saving: the front end has asked the user first.
Result<json> doc_close(DocCallContext& ctx) {
  DocLock guard(*ctx.doc);
  if (guard.unusable()) return std::unexpected(bodies::document_inaccessible_error(guard));
  if (!guard.doc()) return json(nullptr);
  if (bodies::sending_runs(*guard.doc())) return std::unexpected(bodies::sending_running_error());
  auto doc = std::move(guard.slot().doc);
  store::close_document(std::move(*doc));
  return json(nullptr);
}

Result<json> work_orphans(DocCallContext& ctx) {
  json out = json::array();
  for (const auto& o : store::work_orphans(ctx.work_dir)) out.push_back(store::work_orphan_json(o));
  return out;
}

Result<json> work_discard(DocCallContext& ctx, records::IdStr&& a) {
  TRY(store::work_discard(ctx.work_dir, a.id));
  return json(nullptr);
}

Result<json> recents_list(DocCallContext& ctx, records::AccountArgs&& a) {
  json out = json::array();
  for (const auto& e : store::recents_list(ctx.recents_file, a.account)) out.push_back(recent_entry_json(e));
  return out;
}

Result<json> recents_summary(DocCallContext&, records::PathsArgs&& a) {
  json out = json::array();
  for (const auto& p : a.paths) {
    if (auto s = store::summarize_campaign_file(fs::path(p))) {
      s->path = p;
      out.push_back(recent_summary_json(*s));
    }
  }
  return out;
}

Result<json> recents_forget(DocCallContext& ctx, records::PathArg&& a) {
  store::recents_forget(ctx.recents_file, a.path);
  return json(nullptr);
}

Result<json> recents_clear(DocCallContext& ctx) {
  store::write_recents(ctx.recents_file, {});
  return json(nullptr);
}

}  // namespace

void add_document_blocks(Catalogue& c) {
  c.add<&bodies::doc_new>("doc_new");
  c.add<&doc_open>("doc_open");
  c.add<&doc_open_older>("doc_open_older");
  c.add<&bodies::doc_save>("doc_save", straight_through);
  c.add<&doc_save_as>("doc_save_as", straight_through);
  c.add<&doc_close>("doc_close");
  c.add<&bodies::doc_info>("doc_info");
  c.add<&work_orphans>("work_orphans");
  c.add<&bodies::work_recover>("work_recover");
  c.add<&work_discard>("work_discard");
  c.add<&recents_list>("recents_list");
  c.add<&recents_summary>("recents_summary");
  c.add<&recents_forget>("recents_forget");
  c.add<&recents_clear>("recents_clear");
  c.add<&bodies::anonymize_check>("anonymize_check");
  c.add<&bodies::anonymize_run>("anonymize_run");
  c.add<&bodies::setting_set>("setting_set");
}

}  // namespace ruvarivedo::commands
