/*
 * Logs in to a Weezevent account, then either lists its events or reads one event's participants
 * page by page into a staged table. Both public functions run a reader under memory_guarded; the
 * reader first gets a token, then sends its requests through weezevent_get with that session.
 * Failures come back as messages for the user, and the first one ends the reading. Rows are
 * written straight to the table without looking for repeated addresses, so an owner of three
 * tickets has three rows.
 */
#include "campaign/connectors/weezevent.hpp"

#include <algorithm>

#include "base/percent_codec.hpp"
#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/connectors/json_text.hpp"
#include "campaign/connectors/service_hosts.hpp"
#include "campaign/connectors/service_http.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "i18n/text.hpp"
#include "options/log.hpp"
#include "options/secret_mask.hpp"

namespace ruvarivedo::connectors {
namespace {

// With 500 participants a page, this lets 2,500,000 through before the reading is given up.
constexpr int weezevent_max_pages = 5000;
// Must equal the "max_per_page" sent by weezevent_stage_read: a page shorter than this is taken
// for the last one, so a larger value here would end the reading after the first page.
constexpr std::size_t weezevent_page_size = 500;

// What each request after the login needs: the key is sent again beside the token, and the one
// client serves all pages.
struct WeezeventSession {
  std::string key;
  std::string token;
  options::HttpClient client;
};

std::string weezevent_status_error(long status) {
  return i18n::user_message("Weezevent a répondu par une erreur (HTTP {status}).", {{"status", std::to_string(status)}});
}

std::string weezevent_base() { return service_base("weezevent") + "/"; }

std::expected<WeezeventSession, std::string> weezevent_token(std::string_view key_text, std::string_view user_text,
                                                             std::string_view password) {
  // The key and the user lose the spaces around them, but the password is used as typed, since a
  // space may belong to it.
  const std::string key(base::trim_unicode_space(key_text));
  const std::string user(base::trim_unicode_space(user_text));
  if (key.empty() || user.empty() || password.empty())
    return std::unexpected(i18n::user_message("Indiquez la clé d'API, l'utilisateur et le mot de passe Weezevent."));
  // Remembered before anything is sent, so that a failure message of the login request can already
  // keep them out of its text.
  options::remember_secret(key);
  options::remember_secret(password);
  auto client = TRY(connector_http_client(60));
  options::HttpRequest request;
  request.method = "POST";
  request.url = weezevent_base() + "auth/access_token";
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  // Each value is encoded on its own: a bare "&" in a password would end the field there and start
  // another.
  request.body = "username=" + percent_encode(user) + "&password=" + percent_encode(password) +
                 "&api_key=" + percent_encode(key);
  // Copied because the request is moved into the call, while the failure message needs its address
  // afterwards.
  const std::string url = request.url;
  auto r = send_connector_request(client, std::move(request));
  if (!r) return std::unexpected(service_unreachable("Weezevent", r.error(), url));
  // Parsed before the status is looked at; an error page that is not JSON just gives an empty
  // token, and the status then picks the message. So 200 without a token is unreadable, 401 is a
  // refusal of the identifiers, and 429, 500 or a redirect not followed is reported by its number.
  json body = parse_service_json(r->body);
  std::string token = body.is_discarded() ? std::string() : json_field_text(body, "accessToken");
  if (r->status >= 200 && r->status <= 299 && !token.empty()) {
    options::remember_secret(token);
    return WeezeventSession{key, std::move(token), std::move(client)};
  }
  // A success whose answer holds no token is unreadable, not an error of the service.
  if (r->status >= 200 && r->status <= 299) return std::unexpected(i18n::user_message("Réponse de Weezevent illisible."));
  // Too many requests is the service's limit, not a refusal of these identifiers.
  if (r->status >= 400 && r->status <= 499 && r->status != 429)
    return std::unexpected(
        i18n::user_message("Weezevent refuse ces identifiants : vérifiez la clé d'API, l'utilisateur et le mot de passe."));
  return std::unexpected(weezevent_status_error(r->status));
}

// Sends a GET with the key and token placed before the caller's pairs, and returns only a 2xx
// answer that parsed as JSON. The address therefore holds secrets and must not go into a message
// or a log as it is; service_unreachable receives it in order to leave it out.
std::expected<json, std::string> weezevent_get(const WeezeventSession& session, std::string_view path, const QueryPairs& pairs) {
  QueryPairs query = {{"api_key", session.key}, {"access_token", session.token}};
  query.insert(query.end(), pairs.begin(), pairs.end());
  options::HttpRequest request;
  request.url = with_query(weezevent_base() + std::string(path), query);
  request.headers = {{"Accept", "application/json"}};
  const std::string shown = request.url;
  auto r = send_connector_request(session.client, std::move(request));
  if (!r) return std::unexpected(service_unreachable("Weezevent", r.error(), shown));
  if (r->status == 401 || r->status == 403) return std::unexpected(i18n::user_message("Weezevent refuse l'accès à ces données."));
  if (r->status < 200 || r->status > 299) return std::unexpected(weezevent_status_error(r->status));
  json body = parse_service_json(r->body);
  if (body.is_discarded()) return std::unexpected(i18n::user_message("Réponse de Weezevent illisible."));
  return body;
}

// "true" or "1" (a boolean, a number or a string); anything else is no.
std::string weezevent_yes_no(const json& p, std::string_view key) {
  const std::string v = json_field_text(p, key);
  return v == "true" || v == "1" ? "Oui" : "Non";
}

}  // namespace

namespace {

std::expected<std::vector<WeezeventEventEntry>, std::string> weezevent_events_read(std::string_view key, std::string_view user,
                                                                             std::string_view password, bool with_closed) {
  auto session = TRY(weezevent_token(key, user, password));
  auto body = TRY(weezevent_get(session, "events",
                            {{"include_not_published", "true"},
                             {"include_closed", with_closed ? "true" : "false"},
                             {"include_without_sales", "false"}}));
  std::vector<WeezeventEventEntry> out;
  // Stands in for a missing "sales_status" or "date", so that no null pointer is dereferenced.
  const json null_value;
  // An answer without an "events" array is treated as an empty list and ends in the "no event"
  // messages below.
  if (const json* events = json_get(body, "events"); events && events->is_array())
    for (const auto& e : *events) {
      const json* sales = json_get(e, "sales_status");
      const json* date = json_get(e, "date");
      WeezeventEventEntry entry{json_field_text(e, "id"), json_field_text(e, "name"), json_field_text(e, "participants"),
                                json_field_text(sales ? *sales : null_value, "libelle_status"),
                                leading_chars(json_field_text(date ? *date : null_value, "start"), 10)};
      // An event without an id could not be staged later, since weezevent_stage_read refuses an
      // empty one.
      if (!entry.id.empty()) out.push_back(std::move(entry));
    }
  // The lower-cased name is computed once per event and kept beside it, rather than at each
  // comparison of the sort.
  std::vector<std::pair<std::string, WeezeventEventEntry>> keyed;
  keyed.reserve(out.size());
  for (auto& e : out) keyed.emplace_back(store::unicode_lower(e.name), std::move(e));
  // Start dates are compared as text, which puts the latest first when they are written year
  // first: "2024-06-01" comes before "2024-05-17". An event without a date goes after all dated
  // ones. On equal dates the lower-cased name decides, and events equal in both keep the service's
  // order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    const std::string &sa = a.second.start, &sb = b.second.start;
    if (sa != sb) {
      if (sa.empty() || sb.empty()) return sb.empty();
      return sa > sb;
    }
    return a.first < b.first;
  });
  out.clear();
  for (auto& [k, e] : keyed) out.push_back(std::move(e));
  if (out.empty())
    return std::unexpected(with_closed ? i18n::user_message("Aucun événement sur ce compte Weezevent.")
                                       : i18n::user_message("Aucun événement en cours : cochez « Afficher aussi les événements terminés »."));
  return out;
}

}  // namespace

std::expected<std::vector<WeezeventEventEntry>, std::string> weezevent_events(std::string_view key, std::string_view user,
                                                                             std::string_view password, bool with_closed) {
  return memory_guarded("Weezevent", [&] { return weezevent_events_read(key, user, password, with_closed); });
}

namespace {

std::expected<StagedTable, std::string> weezevent_stage_read(std::string_view key, std::string_view user, std::string_view password,
                                                        std::string_view event_id_text, std::string_view event_name) {
  // Only digits are accepted, and this is checked before the login, so an invalid id costs no
  // request.
  const std::string event_id(base::trim_unicode_space(event_id_text));
  if (event_id.empty() || !std::all_of(event_id.begin(), event_id.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::unexpected(i18n::user_message("Événement Weezevent invalide."));
  auto session = TRY(weezevent_token(key, user, password));

  StagedTable table;
  table.rows.spill_past();
  table.label = "Weezevent (" + std::string(base::trim_unicode_space(event_name)) + ")";
  // The cells of each row are added further down in exactly this order; a column added or moved
  // here needs the same change there.
  table.headers = {"e-mail", "Prénom", "Nom", "ID_Participant", "ID_Billet", "Date_inscription", "Payé", "Remboursé", "Commentaire"};
  const json null_value;
  std::size_t read = 0;
  json previous;  // the page before, to notice an API that ignores the page number
  StagedGrowth growth;
  // Ends at a short page, a page equal to the one before, a limit passed or a failed request. For
  // 1,200 participants the pages hold 500, 500 and 200, and the third ends it; for exactly 1,000,
  // a third, empty page does.
  for (int page = 1;; ++page) {
    if (page > weezevent_max_pages) return std::unexpected(i18n::user_message("Weezevent renvoie des pages sans fin : lecture arrêtée."));
    auto body = TRY(weezevent_get(session, "participant/list",
                              {{"id_event[]", event_id}, {"page", std::to_string(page)}, {"max_per_page", "500"}}));
    json participants = json::array();
    // The cast is allowed because body itself is not const, and it lets the page be moved out
    // instead of copied. Without a "participants" array the page counts as empty, which ends the
    // loop.
    if (json* found = const_cast<json*>(json_get(body, "participants")); found && found->is_array()) participants = std::move(*found);
    // Tested before counting and staging, so a page served twice adds nothing to either.
    if (page > 1 && participants == previous) break;
    read += participants.size();
    for (const auto& p : participants) {
      if (json_field_text(p, "deleted") == "1") continue;
      const json* owner = json_get(p, "owner");
      // A participant without an owner reads as one without an address and is skipped just below.
      const json& o = owner ? *owner : null_value;
      std::string email = json_field_text(o, "email");
      if (email.empty()) continue;
      table.rows.begin_row();
      for (const std::string& cell :
           {email, json_field_text(o, "first_name"), json_field_text(o, "last_name"), json_field_text(p, "id_participant"),
            json_field_text(p, "id_ticket"), leading_chars(json_field_text(p, "create_date"), 10), weezevent_yes_no(p, "paid"),
            weezevent_yes_no(p, "refund"), json_field_text(p, "comment")})
        table.rows.add_cell(cell);
    }
    // Checked after each page, so a table past the limits stops the reading before another page is
    // requested.
    if (auto fault = growth.past_limits(table)) return std::unexpected(std::move(*fault));
    if (participants.size() < weezevent_page_size) break;
    // Moved only now that the rows are written; the next turn builds a new array.
    previous = std::move(participants);
  }
  // Counts every participant received, deleted ones and those without an address included, so it
  // may exceed the number of rows.
  options::log_line("Weezevent : " + std::to_string(read) + " participant(s) lu(s)");
  if (table.rows.empty()) return std::unexpected(i18n::user_message("Aucun participant avec une adresse e-mail pour cet événement."));
  return table;
}

}  // namespace

std::expected<StagedTable, std::string> weezevent_stage(std::string_view key, std::string_view user, std::string_view password,
                                                        std::string_view event_id_text, std::string_view event_name) {
  return memory_guarded("Weezevent", [&] { return weezevent_stage_read(key, user, password, event_id_text, event_name); });
}

}  // namespace ruvarivedo::connectors
