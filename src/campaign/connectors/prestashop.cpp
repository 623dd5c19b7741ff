/*
 * Reads the customers of a Prestashop shop through its webservice and writes them as rows of a
 * staged table. The address, the key and the advanced filter are checked before anything is sent.
 * Customers then come in batches sorted by id, and each batch is turned into cells at once, so the
 * JSON of earlier batches is not kept. The loop ends at the first batch that is not full, or with
 * an error on a refusal, an unexpected answer, a repeated batch or a limit passed.
 */
#include "campaign/connectors/prestashop.hpp"

#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/connectors/json_text.hpp"
#include "campaign/connectors/repeated_page.hpp"
#include "campaign/connectors/service_http.hpp"
#include "i18n/text.hpp"
#include "options/log.hpp"
#include "options/secret_mask.hpp"

namespace ruvarivedo::connectors {
namespace {

constexpr std::size_t shop_batch = 1000;
// The batch numbered 5000 is refused before it is requested, so a short batch must turn up among
// the first 5000: at most 4,999,999 customers can be read.
constexpr std::size_t shop_max_batches = 5000;

std::expected<std::string, std::string> check_shop_url(std::string_view shop) {
  std::string s(base::trim_unicode_space(shop));
  if (s.empty()) return std::unexpected(i18n::user_message("Indiquez l'adresse de votre boutique Prestashop."));
  if (s.find("://") == std::string::npos) s = "https://" + s;
  // The slash keeps the shop's own folder when "api/customers" is resolved against it: "/shop/"
  // gives "/shop/api/customers", whereas "/shop" would lose its last part and give
  // "/api/customers".
  if (!s.ends_with('/')) s += '/';
  auto url = parse_absolute_url(s);
  auto origin = url ? url_origin(*url) : std::nullopt;
  if (!url || !origin) return std::unexpected(i18n::user_message("Adresse de la boutique invalide."));
  // Plain http is accepted for this computer alone, because the key travels in a header of each
  // request.
  if (origin->scheme == "https" || origin->host == "localhost" || origin->host == "127.0.0.1") return *url;
  return std::unexpected(i18n::user_message("L'adresse de la boutique doit être en https:// : la clé du webservice y circule."));
}

// Splits text such as "filter[id]=[5]&filter[active]=[1]" into pairs. Empty pieces are skipped, so
// a blank filter gives no pairs and a doubled "&" does no harm.
std::expected<QueryPairs, std::string> parse_advanced_filter(std::string_view text) {
  std::string_view rest = base::trim_unicode_space(text);
  while (!rest.empty() && rest.front() == '&') rest.remove_prefix(1);
  QueryPairs out;
  while (true) {
    const auto amp = rest.find('&');
    std::string_view piece = base::trim_unicode_space(rest.substr(0, amp));
    if (!piece.empty()) {
      // Cut at the first "=", so a value may contain others. A piece without "=" or with nothing
      // before it is refused, while an empty value is accepted.
      const auto eq = piece.find('=');
      std::string_view key = eq == std::string_view::npos ? std::string_view() : base::trim_unicode_space(piece.substr(0, eq));
      if (key.empty())
        return std::unexpected(i18n::user_message("Filtre avancé illisible : « {p} » (forme attendue : filter[champ]=[valeur]).",
                                                  {{"p", std::string(piece)}}));
      out.emplace_back(std::string(key), std::string(base::trim_unicode_space(piece.substr(eq + 1))));
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return out;
}

// Keeps the day of a date and time: "2024-03-05 10:20:00" gives "2024-03-05". A date whose year is
// 0000 gives an empty cell.
std::string date_cell(const json& c, std::string_view key) {
  std::string out = leading_chars(json_field_text(c, key), 10);
  if (out.size() > 3 && out.starts_with("0000")) return {};
  return out;
}

// Whatever is not "true" or "1" reads "Non", a missing field included.
std::string yes_no_cell(const json& c, std::string_view key) {
  const std::string text = json_field_text(c, key);
  return text == "true" || text == "1" ? "Oui" : "Non";
}

}  // namespace

namespace {

std::expected<StagedTable, std::string> prestashop_stage_read(std::string_view shop, std::string_view key_text,
                                                         const PrestashopOptions& options) {
  auto base_url = TRY(check_shop_url(shop));
  const std::string key(base::trim_unicode_space(key_text));
  if (key.empty()) return std::unexpected(i18n::user_message("Indiquez la clé du webservice Prestashop."));
  options::remember_secret(key);
  auto advanced = TRY(parse_advanced_filter(options.advanced));
  auto client = TRY(connector_http_client(60));
  const std::string endpoint = *resolve_url(base_url, "api/customers");
  const std::string service = i18n::translate_owned("Boutique");

  StagedTable table;
  table.rows.spill_past();
  table.label = "Prestashop";
  // The cells below are written by position, so these thirteen names and the list of cells must
  // keep the same order.
  table.headers = {"e-mail",  "ID_Prestashop", "Nom",   "Prenom",     "Civilite", "Date_de_naissance",    "Societe",
                   "Date_ajout", "Date_maj",  "OptIn", "Newsletter", "Date_ajout_newsletter", "Actif"};
  std::size_t read = 0;
  RepeatedPage repeat;
  StagedGrowth growth;
  for (std::size_t b = 0;; ++b) {
    if (b >= shop_max_batches) return std::unexpected(i18n::user_message("La boutique renvoie des lots sans fin : lecture arrêtée."));
    QueryPairs pairs = {{"output_format", "JSON"},
                        {"display",
                         "[id,email,lastname,firstname,id_gender,birthday,company,date_add,date_upd,optin,newsletter,"
                         "newsletter_date_add,active]"}};
    if (options.newsletterOnly) pairs.emplace_back("filter[newsletter]", "[1]");
    if (options.optinOnly) pairs.emplace_back("filter[optin]", "[1]");
    for (const auto& p : advanced) pairs.push_back(p);
    pairs.emplace_back("filter[deleted]", "[0]");
    // A fixed order is what makes the offsets meaningful: without it, customers could be repeated
    // or missed between two batches.
    pairs.emplace_back("sort", "[id_ASC]");
    // Offset, then count: the third batch (b = 2) asks for "2000,1000".
    pairs.emplace_back("limit", std::to_string(b * shop_batch) + "," + std::to_string(shop_batch));
    options::HttpRequest request;
    request.url = with_query(endpoint, pairs);
    // The key is the user name of Basic authentication, with an empty password.
    request.headers = {{"Accept", "application/json"}, {"Authorization", basic_authorization(key, "")}};
    // Copied because the request is moved into the call, and the message for an unreachable shop
    // still needs the address.
    const std::string url = request.url;
    auto r = send_connector_request(client, std::move(request));
    if (!r) return std::unexpected(service_unreachable(service, r.error(), url));
    if (r->status == 401)
      return std::unexpected(i18n::user_message("Prestashop refuse la clé du webservice : vérifiez-la (Paramètres avancés > Webservice)."));
    if (r->status == 403)
      return std::unexpected(i18n::user_message(
          "Cette clé n'a pas accès aux clients : dans Paramètres avancés > Webservice, cochez « customers » en lecture (GET)."));
    if (r->status == 404 || r->status == 503)
      return std::unexpected(i18n::user_message("Webservice introuvable à cette adresse : vérifiez l'adresse de la boutique, et que le "
                                                "webservice est activé (Paramètres avancés > Webservice)."));
    if (r->status < 200 || r->status > 299)
      return std::unexpected(i18n::user_message("La boutique a répondu par une erreur (HTTP {status}).", {{"status", std::to_string(r->status)}}));
    json body = parse_service_json(r->body);
    if (body.is_discarded())
      return std::unexpected(i18n::user_message("Réponse de la boutique illisible : est-ce bien l'adresse d'une boutique Prestashop ?"));
    const json* customers = nullptr;
    // Static, so that the pointer to it stays valid after this block. A bare empty array is taken
    // as a batch without customers, which ends the loop below.
    static const json none = json::array();
    if (body.is_array() && body.empty()) customers = &none;
    else if (body.is_object())
      if (auto it = body.find("customers"); it != body.end() && it->is_array()) customers = &*it;
    if (!customers)
      return std::unexpected(i18n::user_message("Réponse de la boutique inattendue (une liste de clients était attendue)."));
    if (repeat.same_as_last(*customers)) return std::unexpected(i18n::user_message("La boutique renvoie le même lot plusieurs fois : lecture arrêtée."));
    // Counts customers as received, including those without an address that give no row, so the
    // logged number can exceed the rows staged.
    read += customers->size();
    // Rows as the batches come: only the cells are kept.
    for (const auto& c : *customers) {
      std::string email = json_field_text(c, "email");
      if (email.empty()) continue;
      const std::string gender = json_field_text(c, "id_gender");
      table.rows.begin_row();
      for (const std::string& cell :
           {email, json_field_text(c, "id"), json_field_text(c, "lastname"), json_field_text(c, "firstname"),
            std::string(gender == "1" ? "M." : gender == "2" ? "Mme" : ""), date_cell(c, "birthday"), json_field_text(c, "company"),
            date_cell(c, "date_add"), date_cell(c, "date_upd"), yes_no_cell(c, "optin"), yes_no_cell(c, "newsletter"),
            date_cell(c, "newsletter_date_add"), yes_no_cell(c, "active")})
        table.rows.add_cell(cell);
    }
    if (auto fault = growth.past_limits(table)) return std::unexpected(std::move(*fault));
    // Judged on customers received, not on rows written: a full batch in which some have no
    // address must not end the reading.
    if (customers->size() < shop_batch) break;
  }
  options::log_line("Prestashop : " + std::to_string(read) + " client(s) lu(s)");
  // Also reached when customers were read but none had an e-mail address.
  if (table.rows.empty()) return std::unexpected(i18n::user_message("Aucun client à importer avec ces critères."));
  return table;
}

}  // namespace

std::expected<StagedTable, std::string> prestashop_stage(std::string_view shop, std::string_view key_text,
                                                         const PrestashopOptions& options) {
  return memory_guarded("PrestaShop", [&] { return prestashop_stage_read(shop, key_text, options); });
}

}  // namespace ruvarivedo::connectors
