#include "campaign/bodies/document_bodies.hpp"

#include <chrono>

#include "base/rfc3339.hpp"
#include "base/try.hpp"
#include "campaign/bodies/anonymize_options.hpp"
#include "campaign/records/cloud_records.hpp"
#include "campaign/store/document/recents.hpp"
#include "campaign/store/document/save_notes.hpp"
#include "campaign/store/file/saved_elsewhere.hpp"
#include "campaign/store/file/db_result.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "campaign/store/recipients/row_editing.hpp"
#include "campaign/store/recipients/search_copy.hpp"
#include "campaign/store/recipients/tracking_keys.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/recipients/sending_tables.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "i18n/text.hpp"
#include "options/log.hpp"

namespace ruvarivedo::bodies {

namespace fs = std::filesystem;

Result<records::DocInfo> doc_new(DocCallContext& ctx) {
  return replace_document(ctx.doc, [&] { return store::create_campaign_document(ctx.work_dir); });
}

Result<records::DocInfo> open_campaign_file(const DocState& state, const fs::path& work_dir, const fs::path& path) {
  return replace_document(state, [&]() -> Result<store::CampaignDoc> {
    auto doc = TRY(store::open_campaign_path(work_dir, path));
    // A long list's search copy is read while the user looks at the first rows.
    // Not starting it costs only speed: the first search then builds the copy itself.
    (void)store::start_search_copy(doc);
    // And the rows' results and events, for the search pane's criteria on them.
    (void)store::follow_tracking_keys(doc);
    return doc;
  });
}

Result<records::DocInfo> work_recover(DocCallContext& ctx, records::IdStr&& a) {
  // A recovery copy that is refused stays a recovery copy: it is offered again later.
  return replace_document(ctx.doc, [&] { return store::recover_work_copy(ctx.work_dir, a.id); }, Discard::KeepFiles);
}

namespace {

Result<records::DocInfo> save_over(DocCallContext& ctx, const records::OptPath& a, store::OverOthers over) {
  const fs::path& recents_file = ctx.recents_file;
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<records::DocInfo> {
    std::optional<fs::path> target;
    if (a.path) target = fs::path(*a.path);
    // A save to another file is noted while it runs: killed, its leftovers go at the next start.
    const store::SaveNote note =
        target ? store::note_save_target(ctx.work_dir, store::with_campaign_extension(*target)) : store::SaveNote();
    TRY(store::save_document_to(doc, target, over));
    if (doc.path) store::add_recent_file(recents_file, *doc.path, store::now_rfc3339_utc());
    return refreshed_info(doc);
  });
}

}  // namespace

Result<records::DocInfo> doc_save(DocCallContext& ctx, records::OptPath&& a) {
  return save_over(ctx, a, store::OverOthers::keep);
}

Result<records::DocInfo> doc_save_replace(DocCallContext& ctx, records::OptPath&& a) {
  return save_over(ctx, a, store::OverOthers::replace);
}

Result<std::optional<records::SaveConflict>> doc_save_conflict(DocCallContext& ctx) {
  return with_open_doc(ctx, [](store::CampaignDoc& doc) -> Result<std::optional<records::SaveConflict>> {
    if (!doc.path || doc.cloud) return std::nullopt;
    auto unknown = TRY(store::unknown_on_disk(doc, *doc.path));
    if (!unknown.any()) return std::nullopt;
    return records::SaveConflict{unknown.sendings, unknown.marks, unknown.other_campaign};
  });
}

Result<std::int64_t> doc_unsaved_sent(DocCallContext& ctx) {
  return with_open_doc(ctx, [](store::CampaignDoc& doc) { return store::sent_unknown_to_file(doc); });
}

Result<SaveAsOutcome> save_campaign_as(const DocState& state, const fs::path& target, const fs::path& work_dir) {
  return with_open_doc(state, [&](store::CampaignDoc& doc) -> Result<SaveAsOutcome> {
    if (!doc.path || store::same_file(*doc.path, target)) {
      TRY(store::save_document_to(doc, target));
      return SaveAsOutcome{};
    }
    if (sending_holds(doc)) return std::unexpected(sending_running_error());
    auto made = TRY(store::save_as_new_campaign(doc, work_dir, target));
    return SaveAsOutcome{std::move(made.doc), made.cleared};
  });
}

Result<records::DocInfo> doc_info(DocCallContext& ctx) {
  return with_open_doc(ctx, [](store::CampaignDoc& doc) { return refreshed_info(doc); });
}

Result<records::DocInfo> setting_set(DocCallContext& ctx, records::Setting&& a) {
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<records::DocInfo> {
    TRY(store::set_setting(doc, a.key, a.value));
    return refreshed_info(doc);
  });
}

namespace {

// Seconds since 1970 of an RFC 3339 date-time, else of "%Y-%m-%dT%H:%M:%S" read as UTC. RFC 3339
// allows any number of fraction digits: they are dropped (whole seconds decide), so that a
// server's microseconds or nanoseconds read as well as milliseconds.
std::optional<std::int64_t> parse_sending_date(const std::string& text) {
  auto t = base::parse_date_time(text, {.space_separator = false, .zone_optional = true});
  if (!t) return std::nullopt;
  return t->utc.time_since_epoch().count();
}

records::RecentFile recent_file_record(const store::RecentEntry& e) {
  return records::RecentFile{e.path, e.file_name, e.folder, e.opened_at, e.exists, e.cloud};
}

records::RecentFileSummary recent_summary_record(const store::RecentSummary& s) {
  return records::RecentFileSummary{s.path,        s.recipients, s.has_message, s.next_scheduled,
                                    s.upcoming,    s.last_sent,  s.modified_at};
}

Result<records::DocInfo> open_file(DocCallContext& ctx, const std::string& path) {
  auto info = TRY(open_campaign_file(ctx.doc, ctx.work_dir, fs::path(path)));
  // The path exactly as the user chose it.
  store::add_recent_file(ctx.recents_file, fs::path(path), store::now_rfc3339_utc());
  return info;
}

}  // namespace

records::RecoveryCopy recovery_copy_record(const store::WorkOrphan& o) {
  return records::RecoveryCopy{o.id, o.file_name, o.source, o.modified_at, o.rows, o.state, o.interrupted_sending};
}

bool anonymization_due(bool enabled, std::uint32_t months, const std::optional<std::string>& last_sending,
                       std::int64_t rows, std::int64_t now) {
  if (!enabled || !last_sending || rows <= 0) return false;
  auto at = parse_sending_date(*last_sending);
  if (!at) return false;
  return now - *at > std::int64_t(months) * 30 * 86400;
}

Result<records::AnonymizeCheck> anonymize_check(DocCallContext& ctx) {
  auto options = current_anonymize_options();
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<records::AnonymizeCheck> {
    auto last = TRY(store::last_real_sending_date(doc.conn));
    // Only the total is wanted: the kept states when they are current, else a count of the rows, where
    // the states of a long list may still be being read since the opening.
    std::int64_t total = 0;
    if (const auto* states = TRY(store::current_row_states(doc))) total = static_cast<std::int64_t>(states->ids.size());
    else total = TRY(store::db(doc.conn.query_int64("SELECT count(*) FROM recipients"))).value_or(0);
    std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    // Decided on the whole list: a search or filter that hides every row changes nothing.
    bool due = anonymization_due(options.enabled, options.months, last, total, now);
    return records::AnonymizeCheck{due, options.ask, options.months, last, total};
  });
}

Result<records::InfoRemoved> anonymize_run(DocCallContext& ctx) {
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<records::InfoRemoved> {
    auto removed = TRY(store::anonymize_campaign(doc));
    // The file on disk must not keep what was just erased.
    if (doc.path) {
      TRY(store::save_document_to(doc, std::nullopt));
    }
    options::log_line("anonymisation : " + std::to_string(removed) + " destinataire(s) effacé(s)");
    auto info = TRY(refreshed_info(doc));
    return records::InfoRemoved{std::move(info), removed};
  });
}

// A file whose recovery copy a stopped process left behind is not opened: the copy knows what the
// file does not (its edits, or who an interrupted sending reached), so the answer is {recovery: the copy} and
// the user chooses. doc_open_older opens the file all the same.
Result<records::DocOpenReply> doc_open(DocCallContext& ctx, records::PathArg&& a) {
  if (auto copy = store::recovery_copy_of(ctx.work_dir, fs::path(a.path)))
    return records::RecoveryOffer{recovery_copy_record(*copy)};
  return TRY(open_file(ctx, a.path));
}

Result<records::DocInfo> doc_open_older(DocCallContext& ctx, records::PathArg&& a) {
  if (store::recovery_copy_of(ctx.work_dir, fs::path(a.path)))
    options::log_line("ouverture du fichier malgré sa copie de récupération");
  return open_file(ctx, a.path);
}

Result<records::SaveAsReply> doc_save_as(DocCallContext& ctx, records::PathArg&& a) {
  fs::path target = store::with_campaign_extension(fs::path(a.path));
  // Noted until the new file is the document's and a recent one: killed before, its leftovers go
  // at the next start.
  const store::SaveNote note = store::note_save_target(ctx.work_dir, target);
  auto outcome = TRY(save_campaign_as(ctx.doc, target, ctx.work_dir));
  store::add_recent_file(ctx.recents_file, target, store::now_rfc3339_utc());
  Result<records::DocInfo> info = outcome.new_campaign
                                      ? install_document(ctx.doc, std::move(*outcome.new_campaign))
                                      : current_doc_info(ctx.doc);
  return records::SaveAsReply{TRY(std::move(info)), outcome.cleared};
}

// Closes the campaign without saving: the front end has asked the user first.
Result<std::nullptr_t> doc_close(DocCallContext& ctx) {
  DocLock guard(*ctx.doc);
  if (guard.unusable()) return std::unexpected(document_inaccessible_error(guard));
  if (!guard.doc()) return nullptr;
  if (sending_holds(*guard.doc())) return std::unexpected(sending_running_error());
  auto doc = std::move(guard.slot().doc);
  store::close_document(std::move(*doc));
  return nullptr;
}

Result<std::vector<records::RecoveryCopy>> work_orphans(DocCallContext& ctx) {
  std::vector<records::RecoveryCopy> out;
  for (const auto& o : store::work_orphans(ctx.work_dir)) out.push_back(recovery_copy_record(o));
  return out;
}

Result<std::nullptr_t> work_discard(DocCallContext& ctx, records::IdStr&& a) {
  TRY(store::work_discard(ctx.work_dir, a.id));
  return nullptr;
}

Result<std::vector<records::RecentFile>> recents_list(DocCallContext& ctx, records::AccountArgs&& a) {
  std::vector<records::RecentFile> out;
  for (const auto& e : store::recents_list(ctx.recents_file, a.account)) out.push_back(recent_file_record(e));
  return out;
}

Result<std::vector<records::RecentFileSummary>> recents_summary(DocCallContext&, records::PathsArgs&& a) {
  std::vector<records::RecentFileSummary> out;
  for (const auto& p : a.paths) {
    if (auto s = store::summarize_campaign_file(fs::path(p))) {
      s->path = p;
      out.push_back(recent_summary_record(*s));
    }
  }
  return out;
}

Result<std::nullptr_t> recents_forget(DocCallContext& ctx, records::PathArg&& a) {
  store::recents_forget(ctx.recents_file, a.path);
  return nullptr;
}

Result<std::nullptr_t> recents_clear(DocCallContext& ctx) {
  store::write_recents(ctx.recents_file, {});
  return nullptr;
}

}  // namespace ruvarivedo::bodies
