/*
 * Brings the service's statistics and tracking events into the open campaign, serves them as pages
 * and builds a follow-up campaign. Commands that ask the service read what they need from the
 * document first, let go of it during the requests, and take it again to write. The user may
 * switch campaigns in between, so both refreshes note the working path beforehand and save an
 * answer only if that path is still the open one. The follow-up is prepared in a separate working
 * copy, which is installed only once it is complete.
 */
#include "campaign/bodies/results_bodies.hpp"

#include <fmt/format.h>

#include "account/api_client.hpp"
#include "base/try.hpp"
#include "campaign/bodies/body_frame.hpp"
#include "campaign/results/followup.hpp"
#include "campaign/results/results_queries.hpp"
#include "campaign/results/tracking_sync.hpp"
#include "campaign/sending/send_state.hpp"
#include "campaign/sending/history.hpp"
#include "campaign/sending/unrecorded_results.hpp"
#include "campaign/store/file/cloud_doc_names.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "i18n/text.hpp"
#include "options/log.hpp"
#include "options/server_url.hpp"

namespace ruvarivedo::bodies {
namespace {

using store::CampaignDoc;

CmdError closed_meanwhile_error() { return cmd_error("La campagne a été fermée pendant la lecture des résultats."); }

// Locks again after a request, and refuses when the campaign open is not the one the request
// was made for.
template <class Work>
auto with_same_doc(DocCallContext& ctx, const std::filesystem::path& noted, Work&& work)
    -> std::invoke_result_t<Work, CampaignDoc&> {
  // The guard lives until `work` has returned, so the campaign cannot be swapped between the path
  // test and the write.
  auto guard = TRY(lock_usable(ctx.doc));
  CampaignDoc* doc = guard.doc();
  if (!doc) return std::unexpected(no_campaign_error());
  // Having no campaign open has its own error above; this one means that another working copy has
  // taken the place of the noted one.
  if (doc->work_path != noted) return std::unexpected(closed_meanwhile_error());
  return std::invoke(std::forward<Work>(work), *doc);
}

// The ids 12 and 15 give "12,15": the test on `out` leaves the first id without a comma, and an
// empty list gives an empty text.
std::string joined(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) out += (out.empty() ? "" : ",") + id;
  return out;
}

// The result refers into `answer`, which has to outlive it. When there is no `data`, it refers to
// a static null value, which stays valid after the return and fails the array test in
// tracking_data.
const nlohmann::json& data_of(const nlohmann::json& answer) {
  static const nlohmann::json none;
  if (answer.is_object())
    if (auto it = answer.find("data"); it != answer.end()) return *it;
  return none;
}

// A tracking answer without its `data` list says nothing of the results: the refresh stops there,
// before it writes anything from it, rather than report a refresh that read nothing.
Result<const nlohmann::json*> tracking_data(const nlohmann::json& answer) {
  const nlohmann::json& data = data_of(answer);
  // An empty list passes, since a sending may have nothing to report yet; null, an object or a
  // missing key is refused.
  if (!data.is_array())
    return std::unexpected(cmd_error("La réponse du service de suivi est illisible : les résultats n'ont pas été mis "
                                     "à jour. Rien n'est perdu ; réessayez plus tard."));
  // This points into the caller's answer, so callers keep that answer in a named variable for as
  // long as they use the list.
  return &data;
}

// The API identifiers of the campaign's real sendings, newest first.
std::vector<std::string> real_sending_ids(const std::vector<sending::SendingRow>& rows, bool reports,
                                          std::optional<std::int64_t> only) {
  std::vector<std::string> ids;
  for (const auto& r : rows) {
    // A "legacy" row counts as a real sending. A row without a service id is left out, as there is
    // nothing to ask the service about.
    if ((r.kind != "real" && r.kind != "legacy") || !r.apiSendingId) continue;
    // `only` has an effect just when `reports` is set. With one cancelled and one completed real
    // sending, the statistics ask for both and the report for the completed one alone.
    if (reports && (r.status == "cancelled" || (only && r.id != *only))) continue;
    ids.push_back(*r.apiSendingId);
  }
  return ids;
}

// Both parts are read from the same document in one call, after any write the caller made, so the
// reply shows the new figures.
Result<sending::InfoSendReply> info_and_send(CampaignDoc& doc) {
  auto info = TRY(refreshed_info(doc));
  auto send = TRY(sending::build_send_state(doc));
  return sending::InfoSendReply{.info = std::move(info), .send = std::move(send)};
}

// "Avril.ruvarivedo" gives "Avril - relance.ruvarivedo".
std::string followup_file_name(const CampaignDoc& doc) {
  std::string stem = store::doc_title(doc);
  constexpr std::string_view ext = ".ruvarivedo";
  // A loop rather than a single test, because a title may carry the extension twice:
  // "Avril.ruvarivedo.ruvarivedo" is cut down to "Avril".
  while (stem.size() >= ext.size() && std::string_view(stem).substr(stem.size() - ext.size()) == ext)
    stem.resize(stem.size() - ext.size());
  // The extension is added outside the translated text, so a translation can change the suffix but
  // not the file's extension.
  return i18n::user_message("{stem} - relance", {{"stem", stem}}) + std::string(ext);
}

}  // namespace

// Both addresses must pass the same check, and a failure of either refuses the page. Whole parsed
// hosts are compared, so an address that only begins with the API's host name does not match.
bool report_address_allowed(const std::string& url, const std::string& api_base) {
  auto page = options::check_server_url(url, "du rapport");
  auto api = options::check_server_url(api_base, "de l'API");
  return page && api && page->host == api->host;
}

// Statistics are saved before any event is asked for, and each sending's events are stored as they
// arrive. A failure halfway returns the error and does not take back what earlier steps stored.
Result<results::RefreshReply> results_refresh(DocCallContext& ctx, results::FullArgs&& a) {
  auto api = TRY(require_api_access(ctx));
  // What a stopped sending left unrecorded is asked for first, so that its recipients count.
  sending::recover_unrecorded_results(ctx.doc, api);
  // One reading of the clock serves the whole refresh: it goes into the choice of sendings and
  // stamps the statistics and the events alike.
  const auto now = results::utc_now_seconds();
  std::filesystem::path noted;
  std::vector<results::TrackedSending> listed;
  std::optional<sending::Tracking> tracking;
  TRY(with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<void> {
    noted = doc.work_path;
    listed = TRY(results::tracked_sendings(doc, now, a.full));
    tracking = TRY(sending::read_tracking_setting(doc));
    return {};
  }));
  const std::string refreshed_at = results::utc_text(now);
  std::int64_t added = 0;
  // With no sending to follow, no request is made and the reply counts zero sendings and zero new
  // events.
  if (!listed.empty()) {
    std::vector<std::string> ids;
    for (const auto& s : listed) ids.push_back(s.api_sending_id);
    auto stats = TRY(account::api_get(api, "/statistics", {{"sendingid", joined(ids)}, {"bysending", "1"}}));
    const nlohmann::json* stats_data = TRY(tracking_data(stats));
    TRY(with_same_doc(ctx, noted, [&](CampaignDoc& doc) { return results::save_stats_setting(doc, *stats_data, refreshed_at); }));
    // One request covers the statistics of all the ids, but events are asked for sending by
    // sending, because each has its own start and end.
    for (const auto& s : listed) {
      account::Pairs query = {{"type", "open,click,unsub,softbounce,hardbounce,complaint"},
                              {"sendingid", s.api_sending_id},
                              {"start", s.start},
                              {"end", s.end}};
      // Without a tracking setting the request names no tracking account.
      if (tracking) query.push_back({"trackingaccountid", tracking->accountId});
      auto events = TRY(account::api_get(api, "/events", query));
      const nlohmann::json* events_data = TRY(tracking_data(events));
      // The document is taken anew for each sending, not across the loop, so it is not held while
      // a request is out.
      added += std::int64_t(TRY(with_same_doc(ctx, noted, [&](CampaignDoc& doc) {
        return results::store_sending_events(doc, s, *events_data, refreshed_at, a.full);
      })));
    }
  }
  options::log_line(fmt::format("Résultats : {} envoi(s) lus, {} événement(s) nouveaux", listed.size(), added));
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<results::RefreshReply> {
    auto info = TRY(refreshed_info(doc));
    auto send = TRY(sending::build_send_state(doc));
    // Read back from the document instead of reusing the time above, which is stored nowhere when
    // no sending was listed.
    auto refreshed_at = TRY(sending::events_refreshed_at(doc));
    return results::RefreshReply{.info = std::move(info),
                                 .send = std::move(send),
                                 .sendings = std::int64_t(listed.size()),
                                 .added = added,
                                 .refreshedAt = std::move(refreshed_at)};
  });
}

Result<sending::InfoSendReply> stats_refresh(DocCallContext& ctx) {
  std::filesystem::path noted;
  std::vector<std::string> ids;
  TRY(with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<void> {
    noted = doc.work_path;
    // With `reports` false, cancelled sendings are asked about too.
    ids = real_sending_ids(TRY(sending::list_sendings(doc)), false, std::nullopt);
    return {};
  }));
  // Answered before API access is required, so a campaign without a real sending gets its reply
  // without it.
  if (ids.empty()) return with_open_doc(ctx.doc, info_and_send);
  auto api = TRY(require_api_access(ctx));
  auto stats = TRY(account::api_get(api, "/statistics", {{"sendingid", joined(ids)}, {"bysending", "1"}}));
  const nlohmann::json* stats_data = TRY(tracking_data(stats));
  // The answer belongs to the campaign it was asked for, never to one opened meanwhile.
  return with_same_doc(ctx, noted, [&](CampaignDoc& doc) -> Result<sending::InfoSendReply> {
    TRY(results::save_stats_setting(doc, *stats_data, results::utc_text(results::utc_now_seconds())));
    return info_and_send(doc);
  });
}

// Without `a.sending` the report covers all the real sendings that were not cancelled. `a.sending`
// is compared with the row's own id, while the request carries the service's id.
Result<std::vector<std::string>> report_url(DocCallContext& ctx, records::SendingOpt&& a) {
  auto ids = TRY(with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<std::vector<std::string>> {
    return real_sending_ids(TRY(sending::list_sendings(doc)), true, a.sending);
  }));
  if (ids.empty()) return std::unexpected(cmd_error("Aucun envoi réel : pas encore de rapport."));
  auto api = TRY(require_api_access(ctx));
  auto answer = TRY(account::api_get(api, "/report", {{"sendingid", joined(ids)}, {"lng", std::string(i18n::language_code())}}));
  std::vector<std::string> urls;
  // An answer that is not a list gives an empty reply, not an error; below, a malformed entry is
  // skipped and the others are kept.
  if (!answer.is_array()) return urls;
  for (const auto& e : answer) {
    if (!e.is_object()) continue;
    auto it = e.find("ReportUrl");
    if (it == e.end() || !it->is_string()) continue;
    const auto& url = it->get_ref<const std::string&>();
    if (report_address_allowed(url, api.base)) urls.push_back(url);
    else options::log_line("Adresse de rapport écartée : " + url);
  }
  return urls;
}

Result<results::ResultsPage> results_page(DocCallContext& ctx, records::ResultsQuery&& q) {
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) { return results::query_results_page(doc, q); });
}

Result<results::EventsPage> events_page(DocCallContext& ctx, records::EventsQuery&& q) {
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) { return results::query_events(doc, q); });
}

Result<results::ClickMap> click_map(DocCallContext& ctx, records::SendingOpt&& a) {
  // Links and message are read in one call, so the figures and the page they are drawn on come
  // from the same campaign.
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<results::ClickMap> {
    auto links = TRY(results::link_stats(doc, a.sending));
    auto message = TRY(store::read_message(doc));
    return results::ClickMap{.links = std::move(links), .html = std::move(message.html)};
  });
}

Result<std::int64_t> followup_count(DocCallContext& ctx, records::FollowUp&& f) {
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) { return results::count_followup_targets(doc, f); });
}

Result<results::FollowUpReply> followup_create(DocCallContext& ctx, records::FollowUp&& f) {
  // The groups are checked before anything is copied.
  TRY(results::followup_predicate(f));
  std::optional<CampaignDoc> copy;
  std::filesystem::path suggested_path;
  std::optional<store::CloudRef> suggested_cloud;
  TRY(with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<void> {
    const std::string name = followup_file_name(doc);
    // The real place wins over a suggested one, and with neither the bare name is suggested. A
    // campaign titled "Avril" in the folder "docs" suggests "Avril - relance.ruvarivedo" in that
    // same folder.
    const auto& place = doc.path ? doc.path : doc.suggested_path;
    suggested_path = place ? place->parent_path() / name : std::filesystem::path(name);
    const auto& cloud = doc.cloud ? doc.cloud : doc.suggested_cloud;
    if (cloud) suggested_cloud = store::new_cloud_ref(cloud->account, cloud->folder, name);
    copy = TRY(store::copy_to_new_work_copy(ctx.work_dir, doc));
    return {};
  }));
  // Works on the copy alone, after the source document has been let go; the source stays the open
  // campaign until install_document.
  auto count = results::prepare_followup_copy(*copy, f);
  if (!count) {
    // The copy already has files in the working folder, so a failed preparation has to remove them
    // before the error is returned.
    discard_candidate(std::move(*copy), Discard::RemoveFiles, std::nullopt);
    return std::unexpected(count.error());
  }
  // A Cloud place takes precedence: the local path is suggested only when the source has no Cloud
  // place, real or suggested.
  if (suggested_cloud) copy->suggested_cloud = std::move(suggested_cloud);
  else copy->suggested_path = suggested_path;
  store::note_suggested_path(*copy);  // its name survives a crash before its first save
  auto info = TRY(install_document(ctx.doc, std::move(*copy)));
  return results::FollowUpReply{.info = std::move(info), .count = *count};
}

}  // namespace ruvarivedo::bodies
