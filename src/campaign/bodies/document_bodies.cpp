#include "campaign/bodies/document_bodies.hpp"

#include <chrono>

#include "base/rfc3339.hpp"
#include "base/try.hpp"
#include "campaign/bodies/anonymize_options.hpp"
#include "campaign/store/recents.hpp"
#include "campaign/store/recipient_states.hpp"
#include "campaign/store/row_editing.hpp"
#include "campaign/store/rows.hpp"
#include "campaign/store/sendings_rows.hpp"
#include "campaign/store/work_copy.hpp"
#include "i18n/text.hpp"
#include "options/log.hpp"

namespace ruvarivedo::bodies {

namespace fs = std::filesystem;

Result<records::DocInfo> doc_new(DocCallContext& ctx) {
  return replace_document(ctx.doc, [&] { return store::create_campaign_document(ctx.work_dir); });
}

Result<records::DocInfo> doc_open(const DocState& state, const fs::path& work_dir, const fs::path& path) {
  return replace_document(state, [&] { return store::open_campaign_path(work_dir, path); });
}

Result<records::DocInfo> work_recover(DocCallContext& ctx, records::IdStr&& a) {
  // A recovery copy that is refused stays a recovery copy: it is offered again later.
  return replace_document(ctx.doc, [&] { return store::recover_work_copy(ctx.work_dir, a.id); }, Discard::KeepFiles);
}

Result<json> doc_save(DocCallContext& ctx, records::OptPath&& a) {
  const fs::path& recents_file = ctx.recents_file;
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<json> {
    std::optional<fs::path> target;
    if (a.path) target = fs::path(*a.path);
    TRY(store::save_document_to(doc, target));
    if (doc.path) store::add_recent_file(recents_file, *doc.path, store::now_rfc3339_utc());
    return info_reply(doc);
  });
}

Result<SaveAsOutcome> doc_save_as(const DocState& state, const fs::path& target, const fs::path& work_dir) {
  return with_open_doc(state, [&](store::CampaignDoc& doc) -> Result<SaveAsOutcome> {
    if (!doc.path || store::same_path(*doc.path, target)) {
      TRY(store::save_document_to(doc, target));
      return SaveAsOutcome{};
    }
    if (sending_runs(doc)) return std::unexpected(sending_running_error());
    auto made = TRY(store::save_as_new_campaign(doc, work_dir, target));
    return SaveAsOutcome{std::move(made.doc), made.cleared};
  });
}

Result<json> doc_info(DocCallContext& ctx) {
  return with_open_doc(ctx, [](store::CampaignDoc& doc) { return info_reply(doc); });
}

Result<json> setting_set(DocCallContext& ctx, records::Setting&& a) {
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<json> {
    TRY(store::set_setting(doc, a.key, a.value));
    return info_reply(doc);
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

}  // namespace

bool anonymization_due(bool enabled, std::uint32_t months, const std::optional<std::string>& last_sending,
                       std::int64_t rows, std::int64_t now) {
  if (!enabled || !last_sending || rows <= 0) return false;
  auto at = parse_sending_date(*last_sending);
  if (!at) return false;
  return now - *at > std::int64_t(months) * 30 * 86400;
}

Result<json> anonymize_check(DocCallContext& ctx) {
  auto options = current_anonymize_options();
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<json> {
    auto last = TRY(store::last_real_sending_date(doc.conn));
    auto counts = TRY(store::count_recipients_by_state(doc.conn));
    std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    // Decided on the whole list: a search or filter that hides every row changes nothing.
    bool due = anonymization_due(options.enabled, options.months, last, counts.total, now);
    return json{{"due", due},
                {"ask", options.ask},
                {"months", options.months},
                {"lastSendingAt", last ? json(*last) : json(nullptr)},
                {"rows", counts.total}};
  });
}

Result<json> anonymize_run(DocCallContext& ctx) {
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<json> {
    auto removed = TRY(store::anonymize_campaign(doc));
    // The file on disk must not keep what was just erased.
    if (doc.path) {
      TRY(store::save_document_to(doc, std::nullopt));
    }
    options::log_line("anonymisation : " + std::to_string(removed) + " destinataire(s) effacé(s)");
    auto info = TRY(info_reply(doc));
    return json{{"info", std::move(info)}, {"removed", removed}};
  });
}

}  // namespace ruvarivedo::bodies
