/*
 * Reads a HelloAsso account: its organizations, an organization's forms, and a form's
 * registrations as a staged table. Each public function runs its "_read" counterpart inside
 * memory_guarded. That one logs in with helloasso_token and passes the resulting session to
 * helloasso_get, directly or through helloasso_get_all_pages for paged data. Paged items go one by
 * one to a callback, with a limit check after each page. Values placed in a request path pass
 * checked_slug before the login, and errors come back as translated messages.
 */
#include "campaign/connectors/helloasso.hpp"

#include <algorithm>
#include <functional>
#include <optional>

#include "base/ascii_case.hpp"
#include "base/percent_codec.hpp"
#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/connectors/json_text.hpp"
#include "campaign/connectors/repeated_page.hpp"
#include "campaign/connectors/service_hosts.hpp"
#include "campaign/connectors/service_http.hpp"
#include "campaign/store/file/table_limits.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "i18n/text.hpp"
#include "options/log.hpp"
#include "options/secret_mask.hpp"

namespace ruvarivedo::connectors {
namespace {

// Pages are numbered from 1, so page 5000 is still read and page 5001 is refused.
constexpr int helloasso_max_pages = 5000;

// What a login leaves for the requests that follow: the bearer token and the HTTP client, kept
// together so that each read logs in once.
struct HelloassoSession {
  std::string token;
  options::HttpClient client;
};

std::string helloasso_status_error(long status) {
  return i18n::user_message("HelloAsso a répondu par une erreur (HTTP {status}).", {{"status", std::to_string(status)}});
}

// Ends with "/", so the paths appended to it must start without one.
std::string helloasso_base() { return service_base("helloasso") + "/"; }

// Exchanges the client id and secret for an access token. Empty credentials are refused before any
// request is made, and a session is returned only with a token that is not empty.
std::expected<HelloassoSession, std::string> helloasso_token(std::string_view client_id_text, std::string_view secret_text) {
  const std::string client_id(base::trim_unicode_space(client_id_text));
  const std::string secret(base::trim_unicode_space(secret_text));
  if (client_id.empty() || secret.empty())
    return std::unexpected(i18n::user_message("Indiquez l'identifiant et le secret du client API HelloAsso."));
  // Registered before the request that carries it, so that the mask knows the secret when an error
  // is reported.
  options::remember_secret(secret);
  auto client = TRY(connector_http_client(60));
  options::HttpRequest request;
  request.method = "POST";
  request.url = helloasso_base() + "oauth2/token";
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  // Both values are percent-encoded because "&" or "=" would otherwise split the form body: "a&b"
  // must travel as "a%26b".
  request.body = "grant_type=client_credentials&client_id=" + percent_encode(client_id) +
                 "&client_secret=" + percent_encode(secret);
  // Copied because `request` is moved into the call, while the failure message still needs the
  // address.
  const std::string url = request.url;
  auto r = send_connector_request(client, std::move(request));
  if (!r) return std::unexpected(service_unreachable("HelloAsso", r.error(), url));
  // Parsed before the status is looked at. An unreadable body just leaves the token empty, and the
  // status then decides which message is given.
  json body = parse_service_json(r->body);
  std::string token = body.is_discarded() ? std::string() : json_field_text(body, "access_token");
  if (r->status >= 200 && r->status <= 299 && !token.empty()) {
    // The token is a secret as well, and must be registered before it is moved into the session.
    options::remember_secret(token);
    return HelloassoSession{std::move(token), std::move(client)};
  }
  // A success whose answer holds no token is unreadable, not an error of the service.
  if (r->status >= 200 && r->status <= 299) return std::unexpected(i18n::user_message("Réponse de HelloAsso illisible."));
  // At login, any 4xx is put down to the credentials: 400 and 401 give the same advice, while 503
  // falls through to the general status message.
  if (r->status >= 400 && r->status <= 499)
    return std::unexpected(i18n::user_message(
        "HelloAsso refuse ces identifiants : vérifiez l'identifiant et le secret du client API (Mon compte > Intégrations et API)."));
  return std::unexpected(helloasso_status_error(r->status));
}

// Makes one authorized GET, without retry. The login has already succeeded by now, so 401 and 403
// are reported as missing rights and not as wrong credentials.
std::expected<json, std::string> helloasso_get(const HelloassoSession& session, std::string url) {
  options::HttpRequest request;
  request.url = std::move(url);
  request.headers = {{"Authorization", "Bearer " + session.token}, {"Accept", "application/json"}};
  const std::string shown = request.url;
  auto r = send_connector_request(session.client, std::move(request));
  if (!r) return std::unexpected(service_unreachable("HelloAsso", r.error(), shown));
  if (r->status == 401 || r->status == 403)
    return std::unexpected(
        i18n::user_message("HelloAsso refuse l'accès à ces données : le client API a-t-il les droits sur cette organisation ?"));
  if (r->status < 200 || r->status > 299) return std::unexpected(helloasso_status_error(r->status));
  json body = parse_service_json(r->body);
  if (body.is_discarded()) return std::unexpected(i18n::user_message("Réponse de HelloAsso illisible."));
  return body;
}

// Each item is handed to `take` as its page comes in, so only what the caller keeps stays in memory;
// `after_page` may stop the reading with its message once a page is taken.
std::expected<std::size_t, std::string> helloasso_get_all_pages(const HelloassoSession& session, std::string_view path,
                                                                const std::optional<std::pair<std::string, std::string>>& extra,
                                                                const std::function<void(json&&)>& take,
                                                                const std::function<std::optional<std::string>()>& after_page = {}) {
  // Counts the items handed to `take`, including those the callback then ignores.
  std::size_t items = 0;
  RepeatedPage repeat;
  for (int page = 1;; ++page) {
    if (page > helloasso_max_pages) return std::unexpected(i18n::user_message("HelloAsso renvoie des pages sans fin : lecture arrêtée."));
    QueryPairs query = {{"pageIndex", std::to_string(page)}, {"pageSize", "100"}};
    if (extra) query.push_back(*extra);
    auto body = TRY(helloasso_get(session, with_query(helloasso_base() + std::string(path), query)));
    const json* data = json_get(body, "data");
    // Stays empty unless "totalPages" is an unsigned number; the stop test below treats that as
    // having no further page.
    std::optional<std::uint64_t> total;
    if (body.is_object())
      if (auto p = body.find("pagination"); p != body.end())
        if (const json* t = json_get(*p, "totalPages"); t && t->is_number_unsigned()) total = t->get<std::uint64_t>();
    // A missing "data", one that is not an array and an empty array all count as an empty page,
    // which ends the reading without an error.
    const bool empty = !data || !data->is_array() || data->empty();
    // Must come before the loop below, which moves the items out and leaves nothing to compare.
    if (!empty && repeat.same_as_last(*data)) return std::unexpected(repeated_page_message("HelloAsso"));
    // `body` is a local, non-const object, so casting away the const of the pointer into it is
    // well defined, and the items can be moved instead of copied.
    if (!empty)
      for (auto& item : *const_cast<json*>(data)) {
        take(std::move(item));
        ++items;
      }
    if (after_page)
      if (auto stop = after_page()) return std::unexpected(std::move(*stop));
    // With totalPages at 3, pages 1 and 2 go on and page 3 returns. Without a total, the first
    // page is also the last.
    if (empty || !total || *total <= std::uint64_t(page)) return items;
  }
}

// Accepts ASCII letters, digits, "-" and "_", because the result is joined into a request path
// where "/" or "?" would change the address. `message` comes in untranslated and is translated
// here.
std::expected<std::string, std::string> checked_slug(std::string_view text, std::string_view message) {
  std::string_view s = base::trim_unicode_space(text);
  const bool ok = !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
  if (!ok) return std::unexpected(i18n::translate_owned(message));
  return std::string(s);
}

// Sorts entries by the lower-cased text of the member `key` points to. The sort is stable, so
// entries with equal names keep the order of the service.
template <class Entry>
void sort_by_lower(std::vector<Entry>& entries, std::string Entry::*key) {
  std::vector<std::pair<std::string, Entry>> keyed;
  keyed.reserve(entries.size());
  // The key is a finished copy by the time emplace_back moves the entry, so reading `e.*key` in
  // the same call is sound.
  for (auto& e : entries) keyed.emplace_back(store::unicode_lower(e.*key), std::move(e));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  entries.clear();
  for (auto& [k, e] : keyed) entries.push_back(std::move(e));
}

// A custom field bearing the name of a fixed column gets "_2", so it never hides that column.
std::string helloasso_custom_name(std::string name) {
  // Case is ignored, so a custom field "Nom" becomes "Nom_2", while "Nom du club" is left as it
  // is.
  for (std::string_view fixed : {"nom", "date", "tarif", "e-mail", "prénom"})
    if (base::equal_ignoring_ascii_case(name, fixed)) return name + "_2";
  return name;
}

}  // namespace

namespace {

// One request is enough here: the answer is read as a bare array, without the page loop. Entries
// without a slug are dropped, since the slug is what identifies an organization in later calls.
std::expected<std::vector<HelloassoOrganizationEntry>, std::string> helloasso_organizations_read(std::string_view client_id,
                                                                                           std::string_view secret) {
  auto session = TRY(helloasso_token(client_id, secret));
  auto body = TRY(helloasso_get(session, helloasso_base() + "v5/users/me/organizations"));
  std::vector<HelloassoOrganizationEntry> out;
  if (body.is_array())
    for (const auto& o : body) {
      HelloassoOrganizationEntry e{json_field_text(o, "organizationSlug"), json_field_text(o, "name")};
      if (!e.slug.empty()) out.push_back(std::move(e));
    }
  sort_by_lower(out, &HelloassoOrganizationEntry::name);
  if (out.empty()) return std::unexpected(i18n::user_message("Aucune organisation accessible avec ces identifiants HelloAsso."));
  return out;
}

}  // namespace

std::expected<std::vector<HelloassoOrganizationEntry>, std::string> helloasso_organizations(std::string_view client_id,
                                                                                           std::string_view secret) {
  return memory_guarded("HelloAsso", [&] { return helloasso_organizations_read(client_id, secret); });
}

namespace {

// An organization without forms gives an empty list and no error, unlike the list of
// organizations, where an empty result is reported.
std::expected<std::vector<HelloassoFormEntry>, std::string> helloasso_forms_read(std::string_view client_id, std::string_view secret,
                                                                           std::string_view org_text) {
  auto org = TRY(checked_slug(org_text, "Organisation HelloAsso invalide."));
  auto session = TRY(helloasso_token(client_id, secret));
  std::vector<HelloassoFormEntry> out;
  PickListGrowth growth;
  TRY(helloasso_get_all_pages(
      session, "v5/organizations/" + org + "/forms", std::nullopt,
      [&](json&& f) {
        HelloassoFormEntry e{json_field_text(f, "formSlug"), json_field_text(f, "formType"), json_field_text(f, "title")};
        // Counted before the filter below, so forms without a slug or type also weigh on the
        // limits.
        growth.add({e.slug, e.formType, e.title});
        if (!e.slug.empty() && !e.formType.empty()) out.push_back(std::move(e));
      },
      [&] { return growth.past_limits("HelloAsso"); }));
  sort_by_lower(out, &HelloassoFormEntry::title);
  return out;
}

}  // namespace

std::expected<std::vector<HelloassoFormEntry>, std::string> helloasso_forms(std::string_view client_id, std::string_view secret,
                                                                           std::string_view org_text) {
  return memory_guarded("HelloAsso", [&] { return helloasso_forms_read(client_id, secret, org_text); });
}

namespace {

// Builds the table while the pages arrive: `take` turns an item into a row and updates `counts`,
// and `past_limits` judges these counts after each page. The headers are added once the reading is
// over.
std::expected<StagedTable, std::string> helloasso_stage_read(std::string_view client_id, std::string_view secret,
                                                        std::string_view org_text, std::string_view type_text,
                                                        std::string_view slug_text, std::string_view form_title) {
  auto org = TRY(checked_slug(org_text, "Organisation HelloAsso invalide."));
  auto type = TRY(checked_slug(type_text, "Type de formulaire HelloAsso invalide."));
  auto slug = TRY(checked_slug(slug_text, "Formulaire HelloAsso invalide."));
  auto session = TRY(helloasso_token(client_id, secret));
  // One registration's fixed cells and custom pairs, before they become its row.
  struct Registration {
    std::vector<std::string> fixed;
    std::vector<std::pair<std::string, std::string>> custom;
  };
  // In order of first appearance, and only ever appended to: a column's position must not change,
  // because rows already written rely on it.
  std::vector<std::string> custom_columns;
  const std::string label = "HelloAsso (" + std::string(base::trim_unicode_space(form_title)) + ")";
  // Each registration becomes its row as it comes (the columns known so far; a column first seen
  // later is empty in the rows before it), so only the table holds its texts.
  StagedTable table;
  table.rows.spill_past();
  table.label = label;
  // What the registrations will stage, counted as they come.
  store::TableCounts counts;
  // Empty cells add nothing. Text is counted in bytes, and `long_cell` stays true once a single
  // cell has gone over the character limit.
  auto count_cell = [&counts](std::string_view cell) {
    if (cell.empty()) return;
    ++counts.filled_cells;
    counts.text_bytes += cell.size();
    counts.long_cell = counts.long_cell || store::over_cell_chars(cell);
  };
  // Read in place of an absent payer, user or order, so that the lookups below need no separate
  // branch.
  const json null_value;
  auto take = [&](json&& item) {
    const json* payer = json_get(item, "payer");
    const json* user = json_get(item, "user");
    const json& p = payer ? *payer : null_value;
    const json& u = user ? *user : null_value;
    std::string email = json_field_text(p, "email");
    // The address comes from the payer alone. An item without one makes no row and adds nothing to
    // `counts`, though the page loop still counts it.
    if (email.empty()) return;
    // The user's value goes first and the payer's fills the gap, so a row can hold the user's name
    // beside the payer's address.
    auto either = [&](std::string_view key) {
      std::string v = json_field_text(u, key);
      return v.empty() ? json_field_text(p, key) : v;
    };
    const json* order = json_get(item, "order");
    Registration r;
    // Same order as the fixed headers set at the end: e-mail, Prénom, Nom, Tarif, Date. The date
    // keeps its first 10 characters, the length of YYYY-MM-DD, which cuts off a time that follows.
    r.fixed = {std::move(email), either("firstName"), either("lastName"), json_field_text(item, "name"),
               leading_chars(json_field_text(order ? *order : null_value, "date"), 10)};
    if (const json* fields = json_get(item, "customFields"); fields && fields->is_array())
      for (const auto& f : *fields) {
        std::string name = json_field_text(f, "name");
        if (name.empty()) continue;
        // Renamed before it is looked up, so that the column list and the stored pair bear the
        // same name.
        name = helloasso_custom_name(std::move(name));
        if (std::find(custom_columns.begin(), custom_columns.end(), name) == custom_columns.end()) custom_columns.push_back(name);
        r.custom.emplace_back(std::move(name), json_field_text(f, "answer"));
      }
    ++counts.rows;
    for (const auto& cell : r.fixed) count_cell(cell);
    for (const auto& [name, answer] : r.custom) {
      count_cell(answer);
      // The field's name will become a header, so its length is checked as well as the answer's.
      counts.long_cell = counts.long_cell || store::over_cell_chars(name);
    }
    // Five fixed columns plus the custom ones known by now: with two custom columns, 7.
    counts.columns = 5 + custom_columns.size();
    table.rows.begin_row();
    for (const auto& cell : r.fixed) table.rows.add_cell(cell);
    // Follows the column order and not the order of the fields. If a second custom column first
    // appears in the third registration, rows one and two have 6 cells and row three has 7.
    for (const auto& column : custom_columns) {
      // Takes the first match: when a registration holds the same field name twice, the first
      // answer is the one shown.
      auto it = std::find_if(r.custom.begin(), r.custom.end(), [&](const auto& pair) { return pair.first == column; });
      table.rows.add_cell(it == r.custom.end() ? std::string_view() : std::string_view(it->second));
    }
  };
  // Gives the page loop a message to stop with once the counts exceed the table limits, and
  // nothing otherwise.
  auto past_limits = [&]() -> std::optional<std::string> {
    auto fault = store::counts_past_limits(counts);
    if (!fault) return std::nullopt;
    return i18n::user_message("Lecture de « {label} » impossible : {e}", {{"label", label}, {"e", std::move(*fault)}});
  };
  auto items = TRY(helloasso_get_all_pages(session, "v5/organizations/" + org + "/forms/" + type + "/" + slug + "/items",
                                       std::pair<std::string, std::string>{"withDetails", "true"}, take, past_limits));
  // Logged before the test on empty rows, so the number of items read is recorded even when none
  // has an address.
  options::log_line("HelloAsso : " + std::to_string(items) + " inscription(s) lue(s)");
  if (table.rows.empty()) return std::unexpected(i18n::user_message("Aucune inscription avec une adresse e-mail dans ce formulaire."));
  // The headers have to wait until here, because a new custom column can turn up as late as the
  // last page.
  table.headers = {"e-mail", "Prénom", "Nom", "Tarif", "Date"};
  table.headers.insert(table.headers.end(), custom_columns.begin(), custom_columns.end());
  return table;
}

}  // namespace

std::expected<StagedTable, std::string> helloasso_stage(std::string_view client_id, std::string_view secret,
                                                        std::string_view org_text, std::string_view type_text,
                                                        std::string_view slug_text, std::string_view form_title) {
  return memory_guarded("HelloAsso", [&] { return helloasso_stage_read(client_id, secret, org_text, type_text, slug_text, form_title); });
}

}  // namespace ruvarivedo::connectors
