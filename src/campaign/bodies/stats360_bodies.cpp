/*
 * Fetches campaign statistics from the account's service, finds who opened or clicked, and turns
 * the result into reports, CSV files or highlighted recipients. Two process-wide caches link the
 * calls: api_stats360 fills the campaign list, which the reactors, report and export calls look up
 * by id, and api_stats360_reactors fills the reactors that the export and highlight calls use. The
 * list must therefore be read first, then the reactors; a new list clears the reactors. Only the
 * highlighting opens the campaign document.
 */
#include "campaign/bodies/stats360_bodies.hpp"

#include <mutex>
#include <optional>
#include <unordered_set>
#include <vector>

#include <fmt/format.h>

#include "account/api_client.hpp"
#include "base/try.hpp"
#include "campaign/bodies/body_frame.hpp"
#include "campaign/results/stats360.hpp"
#include "campaign/results/tracking_sync.hpp"
#include "campaign/store/file/db_result.hpp"
#include "campaign/store/recipients/row_editing.hpp"
#include "i18n/text.hpp"
#include "options/log.hpp"
#include "options/server_url.hpp"

namespace ruvarivedo::bodies {
namespace {

using json = nlohmann::json;
using records::Stats360Campaign;
using records::Stats360Reactors;

constexpr std::int64_t s360_day_seconds = 86'400;
// Caps the people sent back in the reactors reply; the cache keeps them all for the export and the
// highlighting.
constexpr std::size_t s360_sample_size = 500;

// Each cache is taken only to copy a value in or out: never during a request, a file write or
// the work on the campaign, and never together with the document lock.
template <class T>
struct S360Cache {
  std::mutex lock;
  T value{};
  T copy() {
    std::lock_guard g(lock);
    return value;
  }
  // The argument is built before the lock is taken, so a caller's copy of a large list is made
  // outside it.
  void set(T v) {
    std::lock_guard g(lock);
    value = std::move(v);
  }
};

S360Cache<std::vector<Stats360Campaign>>& s360_campaigns_cache() {
  static S360Cache<std::vector<Stats360Campaign>> c;
  return c;
}

S360Cache<std::optional<Stats360Reactors>>& s360_reactors_cache() {
  static S360Cache<std::optional<Stats360Reactors>> c;
  return c;
}

CmdError s360_reactors_not_read_error() { return cmd_error("Lisez d'abord les ouvreurs et cliqueurs."); }

// Returns a copy, so the caller can make its request after the lock is released. Empty when the id
// is unknown or no list was read yet.
std::optional<Stats360Campaign> s360_find_stats360_campaign(const std::string& id) {
  auto& c = s360_campaigns_cache();
  std::lock_guard g(c.lock);
  for (const auto& campaign : c.value)
    if (campaign.id == id) return campaign;
  return std::nullopt;
}

// Sendings "12" and "15" give "12,15"; no sending gives an empty string.
std::string s360_joined_ids(const std::vector<records::Stats360Sending>& sendings) {
  std::string out;
  for (const auto& s : sendings) out += (out.empty() ? "" : ",") + s.id;
  return out;
}

}  // namespace

Result<records::Stats360ListReply> api_stats360(DocCallContext& ctx, records::MonthsArgs&& a) {
  const auto end = results::utc_now_seconds();
  const std::int64_t months = std::max<std::int64_t>(a.months, 1);
  // Counts 31 days a month and stops at 364: 1 month gives 31 days, 6 give 186, and 12 would give
  // 372 but are cut to 364. Zero or negative months were raised to 1 above, and capping at 12
  // before multiplying rules out overflow.
  const std::int64_t days = std::min<std::int64_t>(std::min<std::int64_t>(months, 12) * 31, 364);
  const auto start = end - std::chrono::seconds(days * s360_day_seconds);
  const std::string start_text = results::utc_text(start), end_text = results::utc_text(end);
  auto api = TRY(require_api_access(ctx));
  const account::Pairs period = {{"start", start_text}, {"end", end_text}};
  account::Pairs by_sending = period;
  by_sending.push_back({"bysending", "1"});
  auto statistics = TRY(account::api_get(api, "/statistics", by_sending));
  // Stays a null JSON value when the history can't be read, and the aggregation then runs on the
  // statistics alone.
  json history;
  if (auto h = account::api_get(api, "/history", period)) {
    history = std::move(*h);
  } else {
    // This kind of error goes back to the caller; the others only cost the history and are logged.
    if (h.error().kind == ErrorKind::auth_retry) return std::unexpected(h.error());
    options::log_line("Vizorude 360 : /history illisible (" + h.error().message + "), dates de création à la place");
  }
  records::Stats360ListReply reply{.start = start_text,
                                    .end = end_text,
                                    .campaigns = results::aggregate_stats360_campaigns(statistics, history),
                                    .testSendings = results::count_test_sendings(statistics)};
  s360_campaigns_cache().set(reply.campaigns);
  // The cached reactors belong to the former list. Until they are read again, exporting or
  // highlighting them answers with an error. A failed refresh returns before this point and leaves
  // both caches as they were.
  s360_reactors_cache().set(std::nullopt);
  return reply;
}

Result<records::Stats360ReactorsReply> api_stats360_reactors(DocCallContext& ctx, records::CampaignIdsArgs&& a) {
  // A set drops repeated ids; ids not in the cached list are ignored, and the campaigns keep the
  // list's order.
  const std::unordered_set<std::string> wanted(a.campaignIds.begin(), a.campaignIds.end());
  std::vector<Stats360Campaign> chosen;
  for (auto& c : s360_campaigns_cache().copy())
    if (wanted.contains(c.id)) chosen.push_back(std::move(c));
  if (chosen.empty()) return std::unexpected(cmd_error("Cochez au moins une campagne."));
  auto api = TRY(require_api_access(ctx));
  const auto now = results::utc_now_seconds();
  const std::string end = results::utc_text(now);
  const std::string default_start = results::utc_text(now - std::chrono::seconds(365 * s360_day_seconds));
  results::ReactorGathering gathering;
  std::vector<std::string> ids;
  std::uint64_t sendings = 0;
  for (const auto& c : chosen) {
    ids.push_back(c.id);
    // Called before the campaign's events are added, so the gathering knows where one campaign
    // ends and the next begins.
    gathering.begin_campaign();
    for (const auto& s : c.sendings) {
      // Events are asked for from one day before the sending's date, or over the last 365 days
      // when that date is absent or can't be parsed.
      std::string start = default_start;
      if (s.at)
        if (auto at = results::parse_stored_date(*s.at)) start = results::utc_text(*at - std::chrono::seconds(s360_day_seconds));
      // One request per sending; the first failure ends the call and leaves the previously cached
      // reactors in place.
      auto events = TRY(account::api_get(
          api, "/events", {{"type", "open,click"}, {"sendingid", s.id}, {"start", start}, {"end", end}}));
      ++sendings;
      gathering.add_events(events);
    }
  }
  Stats360Reactors read = std::move(gathering).finish(std::move(ids), sendings);
  options::log_line(fmt::format("Vizorude 360 : {} campagne(s), {} envoi(s), {} ouvreur(s), {} cliqueur(s)",
                                read.campaigns.size(), read.sendings, read.openers, read.clickers));
  // Built before read is moved into the cache. With 1,200 reactors, people says 1200 and the
  // sample holds the first 500.
  records::Stats360ReactorsReply reply{
      .campaigns = read.campaigns,
      .sendings = read.sendings,
      .openers = read.openers,
      .clickers = read.clickers,
      .people = read.reactors.size(),
      .sample = {read.reactors.begin(),
                 read.reactors.begin() + std::ptrdiff_t(std::min(s360_sample_size, read.reactors.size()))}};
  s360_reactors_cache().set(std::move(read));
  return reply;
}

Result<std::string> api_stats360_report(DocCallContext& ctx, records::CampaignIdArgs&& a) {
  auto campaign = s360_find_stats360_campaign(a.campaignId);
  if (!campaign) return std::unexpected(cmd_error("Campagne inconnue : actualisez la liste."));
  auto api = TRY(require_api_access(ctx));
  auto answer = TRY(account::api_get(api, "/report", {{"sendingid", s360_joined_ids(campaign->sendings)},
                                                       {"lng", std::string(i18n::language_code())}}));
  // Points into answer, which lives until the function returns; the final return copies the text
  // out.
  const std::string* url = nullptr;
  if (answer.is_array())
    for (const auto& e : answer) {
      if (!e.is_object()) continue;
      auto it = e.find("ReportUrl");
      // Entries without a textual ReportUrl are passed over and the first usable one wins. An
      // answer that isn't an array leaves url null.
      if (it == e.end() || !it->is_string()) continue;
      url = &it->get_ref<const std::string&>();
      break;
    }
  if (!url) return std::unexpected(cmd_error("Pas de rapport pour cette campagne."));
  // The browser opens it, with nothing of the session: any https page (or loopback) will do. The
  // access token only ever went to the API above.
  TRY(options::check_server_url(*url, "du rapport"));
  return *url;
}

// Works from the caches alone, with neither the document nor a request.
Result<records::PathReply> stats360_export(DocCallContext&, records::Stats360ExportArgs&& a) {
  if (a.what == "campaigns") {
    std::vector<Stats360Campaign> rows;
    // Absent ids export the whole cached list, while an empty array selects nothing. Given ids set
    // the order of the rows, and unknown ones are skipped silently.
    if (a.ids) {
      for (const auto& id : *a.ids)
        if (auto c = s360_find_stats360_campaign(id)) rows.push_back(std::move(*c));
    } else {
      rows = s360_campaigns_cache().copy();
    }
    TRY(results::write_stats360_csv(a.path, rows));
  } else if (a.what == "reactors") {
    auto read = s360_reactors_cache().copy();
    if (!read) return std::unexpected(s360_reactors_not_read_error());
    TRY(results::write_reactors_csv(a.path, read->reactors));
  } else {
    return std::unexpected(cmd_error("Export inconnu : {what}", {{"what", a.what}}));
  }
  return records::PathReply{a.path};
}

Result<records::InfoHighlighted> stats360_highlight(DocCallContext& ctx, records::Stats360HighlightArgs&& a) {
  std::unordered_set<std::string> keys;
  {
    auto& c = s360_reactors_cache();
    // Held only for the inner block, which ends before the document is opened; building the keys
    // here avoids copying every reactor.
    std::lock_guard g(c.lock);
    if (!c.value) return std::unexpected(s360_reactors_not_read_error());
    keys = results::reactor_email_set(c.value->reactors, a.reaction);
  }
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<records::InfoHighlighted> {
    // An absent code passes this test and is handed on to set_highlight as it is.
    if (a.code && (*a.code < 1 || *a.code > 10)) return std::unexpected(cmd_error("Couleur de surlignage inconnue."));
    std::vector<std::int64_t> chosen;
    auto st = TRY(store::db(doc.conn.prepare("SELECT id, email_key FROM recipients WHERE syntax_ok = 1 ORDER BY id")));
    for (;;) {
      if (!TRY(store::db(st.step()))) break;
      // With rows A, B and C and only A among the keys, reacted true picks A and reacted false
      // picks B and C. Rows whose address failed the syntax check appear in neither, since the
      // query leaves them out.
      if (keys.contains(st.text(1)) == a.reacted) chosen.push_back(st.int64(0));
    }
    // Counted before chosen is moved into the target below.
    const auto highlighted = std::int64_t(chosen.size());
    if (!chosen.empty())
      TRY(store::set_highlight(doc, records::Target(records::TargetIds{.ids = std::move(chosen)}), a.code));
    auto info = TRY(refreshed_info(doc));
    return records::InfoHighlighted{std::move(info), highlighted};
  });
}

}  // namespace ruvarivedo::bodies
