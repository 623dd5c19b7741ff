/*
 * Reads an E-deal account over HTTP and returns either its populations of persons or one
 * population's members as a staged table. Both public functions run a matching "_read" function
 * inside memory_guarded. That function checks the address and token first, then gives
 * read_edeal_pages a fetching lambda and a taking lambda. The page loop follows the next-page
 * address found in each answer, so results are consumed page by page and a growth check can stop
 * the reading between pages. Failures travel upwards as translated messages in std::expected, and
 * TRY passes them on.
 */
#include "campaign/connectors/edeal.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <unordered_set>

#include "base/ascii_case.hpp"
#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/connectors/json_text.hpp"
#include "campaign/connectors/repeated_page.hpp"
#include "campaign/connectors/service_http.hpp"
#include "campaign/connectors/staged_table.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "i18n/text.hpp"
#include "options/log.hpp"
#include "options/secret_mask.hpp"
#include "options/server_url.hpp"

namespace ruvarivedo::connectors {
namespace {

// Tested before a page is fetched: 10000 pages can be read, and needing one more is an error.
constexpr int edeal_max_pages = 10000;
// Tries per page of members. The list of populations does not use it and fails on the first error.
constexpr int attempts = 6;

// The fields requested through restrict_to. A key added to address_keys or cell_keys must be named
// here too, since the rows are filled from what this list asks for.
constexpr std::string_view members_fields =
    "{PpePerID:PerCivID:Val,PpePerID:PerName,PpePerID:PerFstName,PpePerID:PerMail,PpePerID:PerMail1Contact_,"
    "PpePerID:PerMail2Contact_,PpePerID:PerMail3Contact_,PpePerID:PerMail4Contact_,PpePerID:PerMail5Contact_,"
    "PpePerID:PerToken,PpeEntID:EntCorpName,PpePerID,PpeEntID}";
// The order matters: the main address comes first, so it gives a member's first row, and its
// spelling wins when a contact address repeats it.
constexpr std::array<std::string_view, 6> address_keys = {"PpePerID:PerMail",          "PpePerID:PerMail1Contact_",
                                                          "PpePerID:PerMail2Contact_", "PpePerID:PerMail3Contact_",
                                                          "PpePerID:PerMail4Contact_", "PpePerID:PerMail5Contact_"};
// Same order as the table headers after "e-mail": Token, Civilite, Nom, Prenom, Societe. Changing
// one list without the other puts values under the wrong heading.
constexpr std::array<std::string_view, 5> cell_keys = {"PpePerID:PerToken", "PpePerID:PerCivID:Val", "PpePerID:PerName",
                                                       "PpePerID:PerFstName", "PpeEntID:EntCorpName"};

// What edeal_get reports when a request gives no usable answer. The members' fetch reads `final`
// to choose between giving up and trying again.
struct Failure {
  std::string message;
  // True by default, so a failure is retried only where the code explicitly marks it as temporary.
  bool final = true;
};

// Trims the address and makes it end with "/" before checking it. Resource names are resolved
// relative to it, and in standard URL resolution a base path "/api" would lose its last segment,
// whereas "/api/" keeps it.
std::expected<std::string, std::string> check_edeal_url(std::string_view url) {
  std::string s(base::trim_unicode_space(url));
  if (!s.ends_with('/')) s += '/';
  auto checked = options::check_server_url(s, "d'accès E-deal");
  if (!checked) return std::unexpected(std::move(checked.error().message));
  return checked->url;
}

// Trims the token, refuses an empty one, and registers it as a secret before any request or log
// line can involve it.
std::expected<std::string, std::string> check_edeal_token(std::string_view token) {
  std::string t(base::trim_unicode_space(token));
  if (t.empty()) return std::unexpected(i18n::user_message("Indiquez le jeton de sécurité E-deal."));
  options::remember_secret(t);
  return t;
}

// Builds the address of a query's first page; the later ones come from the answers. `access` must
// be the result of check_edeal_url and `resource` a plain resource name, because the resolved
// address is dereferenced directly.
std::string edeal_query(const std::string& access, std::string_view resource, std::string filter, std::string_view fields,
                        QueryPairs others) {
  QueryPairs pairs{{"filter", std::move(filter)}, {"restrict_to", std::string(fields)}};
  for (auto& p : others) pairs.push_back(std::move(p));
  return with_query(*resolve_url(access, resource), pairs);
}

// Makes one GET and sorts its outcome. A transport error, 429 or 5xx is temporary (503 may be
// retried); 401, 403, any other status outside 2xx and an unreadable body are final (404 is not
// retried).
std::expected<json, Failure> edeal_get(const options::HttpClient& client, const std::string& url, const std::string& token) {
  options::HttpRequest request;
  request.url = url;
  request.headers = {{"Accept", "application/json"}, {"X-Authorization", token}};
  auto r = send_connector_request(client, std::move(request));
  if (!r) return std::unexpected(Failure{service_unreachable("E-deal", r.error(), url), false});
  const std::string status = std::to_string(r->status);
  if (r->status == 401 || r->status == 403)
    return std::unexpected(Failure{i18n::user_message("E-deal refuse l'accès : vérifiez l'adresse d'accès et le jeton de sécurité.")});
  if (r->status == 429 || (r->status >= 500 && r->status <= 599))
    return std::unexpected(Failure{i18n::user_message("E-deal a répondu par une erreur (HTTP {status}).", {{"status", status}}), false});
  if (r->status >= 200 && r->status <= 299) {
    // Only {"data": {"query_results": [...], "next_page_uri": ...}} is read: whatever else the
    // answer holds is checked, never built.
    json body = parse_service_json(r->body, [](std::size_t depth, std::string_view key) {
      // Depth 1 is the outer object and depth 2 the inside of "data"; everything below the two
      // kept fields is built. "data" is matched exactly because data_of looks it up by that exact
      // key.
      if (depth == 1) return key == "data";
      if (depth == 2) return base::equal_ignoring_ascii_case(key, "query_results") || base::equal_ignoring_ascii_case(key, "next_page_uri");
      return true;
    });
    // A 2xx answer that is not JSON, such as an HTML page, points to a wrong address, so it is
    // final.
    if (body.is_discarded())
      return std::unexpected(Failure{i18n::user_message("Réponse d'E-deal illisible : l'adresse d'accès est-elle bien celle de l'API ?")});
    return body;
  }
  return std::unexpected(
      Failure{i18n::user_message("E-deal a refusé la requête (HTTP {status}) : vérifiez l'adresse d'accès.", {{"status", status}})});
}

// The result points into `answer` and is valid only while that object lives unchanged. Null means
// that the answer is no object or has no "data" object.
const json* data_of(const json& answer) {
  if (!answer.is_object()) return nullptr;
  auto it = answer.find("data");
  return it != answer.end() && it->is_object() ? &*it : nullptr;
}

// The next page's address, none, or the failure message.
std::expected<std::optional<std::string>, std::string> edeal_next_page(const json& answer, const std::string& access) {
  const json* data = data_of(answer);
  if (!data) return std::optional<std::string>{};
  std::string next = json_field_text(*data, "next_page_uri");
  // The text "null" ends the reading just as an absent or empty field does.
  if (next.empty() || next == "null") return std::optional<std::string>{};
  // Resolving against the access address lets the service give a relative next page as well as a
  // full one.
  auto resolved = resolve_url(access, next);
  if (!resolved) return std::unexpected(i18n::user_message("E-deal a renvoyé une page suivante illisible."));
  // edeal_get sends the token to whatever address it receives, so a next page on another origin
  // must be refused before it is fetched.
  if (url_origin(*resolved) != url_origin(access))
    return std::unexpected(i18n::user_message("E-deal a renvoyé une page suivante sur un autre site : lecture arrêtée."));
  return std::optional<std::string>{std::move(*resolved)};
}

// Reads every page of a query, handing each result to `take`. `get` fetches one page;
// `after_page`, when given, may stop the reading with its message once a page is taken.
template <class Get, class Take>
std::expected<int, std::string> read_edeal_pages(std::string url, const std::string& access, Get&& get, Take&& take,
                                                 const std::function<std::optional<std::string>()>& after_page = {}) {
  RepeatedPage repeat;
  for (int pages = 0;;) {
    if (pages >= edeal_max_pages) return std::unexpected(i18n::user_message("E-deal renvoie des pages sans fin : lecture arrêtée."));
    ++pages;
    auto answer = TRY(get(url, pages));
    // An answer without results adds nothing here but is not an error. If "data" itself is
    // missing, edeal_next_page finds no next page and the reading ends normally.
    if (const json* data = data_of(answer))
      if (const json* results = json_get(*data, "query_results"); results && results->is_array()) {
        // Compared before anything is taken, so that a page served twice in a row is not added
        // twice.
        if (repeat.same_as_last(*results)) return std::unexpected(repeated_page_message("E-deal"));
        for (const auto& r : *results) take(r);
      }
    // Runs after the page's results are taken, the last page included, so the limits are judged on
    // all that has been read so far.
    if (after_page)
      if (auto stop = after_page()) return std::unexpected(std::move(*stop));
    auto next = TRY(edeal_next_page(answer, access));
    // A next page equal to the current address counts as the end, not as an error.
    if (!next || *next == url) return pages;
    url = std::move(*next);
  }
}

// Population identifiers are E-deal's own (letters, digits, "-" and "_"): anything else would
// change the filter they are written into.
bool valid_population_id(std::string_view id) {
  // The length limit is in bytes, which equals characters here since only ASCII passes the test
  // below.
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
  });
}

}  // namespace

namespace {

std::expected<std::vector<EdealPopulationEntry>, std::string> edeal_populations_read(std::string_view url_text,
                                                                               std::string_view token_text) {
  auto access = TRY(check_edeal_url(url_text));
  auto token = TRY(check_edeal_token(token_text));
  auto client = TRY(connector_http_client(60));
  std::vector<EdealPopulationEntry> out;
  // The page number is not needed, as there is no retry to log: any failure, temporary or final,
  // ends the reading.
  auto get = [&](const std::string& url, int) -> std::expected<json, std::string> {
    auto r = edeal_get(client, url, token);
    if (!r)
      return std::unexpected(i18n::user_message("Erreur lors de la récupération des populations.\n\n{m}", {{"m", r.error().message}}));
    return std::move(*r);
  };
  PickListGrowth growth;
  auto take = [&](const json& r) {
    EdealPopulationEntry p{json_field_text(r, "PopID"), json_field_text(r, "PopName")};
    // Counted before the test on the id, so entries that are dropped weigh on the limits too, and
    // before the move that empties `p`.
    growth.add({p.id, p.name});
    if (!p.id.empty()) out.push_back(std::move(p));
  };
  TRY(read_edeal_pages(edeal_query(access, "Population", "{{[PopIsPer,=,1]}}", "{PopID,PopName}", {}), access, get, take,
                 [&] { return growth.past_limits("E-deal"); }));
  std::vector<std::pair<std::string, EdealPopulationEntry>> keyed;
  keyed.reserve(out.size());
  // The lower-cased key is a separate string, completed before emplace_back moves `p`. Computing
  // it once per entry avoids lower-casing names in each comparison.
  for (auto& p : out) keyed.emplace_back(store::unicode_lower(p.name), std::move(p));
  // Keys compare byte by byte, so in UTF-8 "école" (first byte C3) comes after "zoo" (7A). Equal
  // keys keep the service's order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  out.clear();
  for (auto& [_, p] : keyed) out.push_back(std::move(p));
  if (out.empty()) return std::unexpected(i18n::user_message("Aucune population de personnes disponible sur ce compte E-deal."));
  return out;
}

}  // namespace

std::expected<std::vector<EdealPopulationEntry>, std::string> edeal_populations(std::string_view url_text,
                                                                               std::string_view token_text) {
  return memory_guarded("E-deal", [&] { return edeal_populations_read(url_text, token_text); });
}

namespace {

// Turns each member into one row per distinct address. The population id is checked before a
// client is made, so a malformed one costs no request.
std::expected<StagedTable, std::string> edeal_stage_read(std::string_view url_text, std::string_view token_text,
                                                    std::string_view population_id, std::string_view population_name) {
  auto access = TRY(check_edeal_url(url_text));
  auto token = TRY(check_edeal_token(token_text));
  const std::string id(base::trim_unicode_space(population_id));
  if (!valid_population_id(id)) return std::unexpected(i18n::user_message("Identifiant de population E-deal invalide."));
  auto client = TRY(connector_http_client(60));

  StagedTable table;
  table.rows.spill_past();
  table.label = "E-deal (" + std::string(base::trim_unicode_space(population_name)) + ")";
  table.headers = {"e-mail", "Token", "Civilite", "Nom", "Prenom", "Societe"};
  std::size_t results = 0;
  // Fetches one page with up to six tries. A final failure returns at once; six temporary ones
  // mean five pauses of 2 seconds, 10 seconds in all besides the requests, and the last message is
  // the one reported.
  auto get = [&](const std::string& url, int page) -> std::expected<json, std::string> {
    std::string last;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
      auto r = edeal_get(client, url, token);
      if (r) return std::move(*r);
      if (r.error().final)
        return std::unexpected(i18n::user_message("Erreur lors de la récupération des contacts.\n\n{m}", {{"m", r.error().message}}));
      // Logged before the message is moved into `last` just below.
      options::log_line("E-deal : page " + std::to_string(page) + ", essai " + std::to_string(attempt) + " sur " +
                        std::to_string(attempts) + " échoué : " + r.error().message);
      last = std::move(r.error().message);
      if (attempt < attempts) std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    return std::unexpected(i18n::user_message("Erreur lors de la récupération des contacts, après {attempts} essais.\n\n{last}",
                                              {{"attempts", std::to_string(attempts)}, {"last", last}}));
  };
  // Rows are made as the pages come: only their cells are kept.
  StagedGrowth growth;
  auto take = [&](const json& member) {
    ++results;
    // One set per member: an address shared by two members still gives a row to each.
    std::unordered_set<std::string> taken;
    for (auto key : address_keys) {
      std::string address = json_field_text(member, key);
      // Empty addresses are skipped before the set is touched. With "A@x", "a@x" and "b@x", the
      // second is a duplicate after lower-casing, so two rows come out, "A@x" and "b@x".
      if (address.empty() || !taken.insert(store::unicode_lower(address)).second) continue;
      table.rows.begin_row();
      table.rows.add_cell(address);
      for (auto cell : cell_keys) table.rows.add_cell(json_field_text(member, cell));
    }
  };
  // The id is written into the filter as it stands, which is why valid_population_id has to run
  // first.
  auto pages = TRY(read_edeal_pages(edeal_query(access, "PopulationEntry", "{{[PpePopID,=," + id + "]}}", members_fields,
                                      {{"nb_of_result", "9000"}}),
                          access, get, take, [&] { return growth.past_limits(table); }));
  // `results` counts members, not rows: a member without an address adds no row, one with several
  // adds more than one.
  options::log_line("E-deal : " + std::to_string(results) + " entrée(s) de population lue(s) en " + std::to_string(pages) +
                    " page(s)");
  // As every other service: an empty list is told, never staged as an import of nothing.
  if (table.rows.empty()) return std::unexpected(i18n::user_message("Aucun abonné dans cette population E-deal."));
  return table;
}

}  // namespace

std::expected<StagedTable, std::string> edeal_stage(std::string_view url_text, std::string_view token_text,
                                                    std::string_view population_id, std::string_view population_name) {
  return memory_guarded("E-deal", [&] { return edeal_stage_read(url_text, token_text, population_id, population_name); });
}

}  // namespace ruvarivedo::connectors
