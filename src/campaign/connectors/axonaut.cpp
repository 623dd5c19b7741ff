#include "campaign/connectors/axonaut.hpp"

#include <map>
#include <unordered_set>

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

constexpr int axonaut_max_pages = 1000;

struct AxonautCompany {
  json value;
  bool supplier = false;
};

std::string axonaut_yes_no(const json& c, std::string_view key, bool also = false) {
  const json* v = json_get(c, key);
  return also || (v && v->is_boolean() && v->get<bool>()) ? "Oui" : "Non";
}


}  // namespace

std::expected<StagedTable, std::string> axonaut_stage(std::string_view key_text, const AxonautKinds& kinds) {
  const std::string key(base::trim_unicode_space(key_text));
  if (key.empty()) return std::unexpected(i18n::user_message("Indiquez votre clé d'API Axonaut."));
  options::remember_secret(key);
  std::vector<std::string_view> flags;
  if (kinds.customers) flags.push_back("is_customer");
  if (kinds.prospects) flags.push_back("is_prospect");
  if (kinds.suppliers) flags.push_back("is_supplier");
  if (flags.empty()) return std::unexpected(i18n::user_message("Cochez au moins un type de société : clients, prospects ou fournisseurs."));
  auto client = TRY(connector_http_client(60));
  const std::string endpoint = service_base("axonaut") + "/api/v2/companies";

  std::map<std::int64_t, AxonautCompany> companies;
  for (std::string_view flag : flags) {
    std::unordered_set<std::string> seen;
    std::vector<json> mine;
    for (int page = 1;; ++page) {
      if (page > axonaut_max_pages) return std::unexpected(i18n::user_message("Axonaut renvoie des pages sans fin : lecture arrêtée."));
      options::HttpRequest request;
      request.url = with_query(endpoint, {{std::string(flag), "true"}, {"sort", "id"}});
      request.headers = {{"userApiKey", key}, {"page", std::to_string(page)}, {"Accept", "application/json"}};
      const std::string url = request.url;
      auto r = send_connector_request(client, std::move(request));
      if (!r) return std::unexpected(service_unreachable("Axonaut", r.error(), url));
      if (r->status == 401 || r->status == 403)
        return std::unexpected(i18n::user_message("Axonaut refuse l'accès : vérifiez votre clé d'API (Axonaut > Paramètres > API)."));
      if (r->status < 200 || r->status > 299)
        return std::unexpected(i18n::user_message("Axonaut a répondu par une erreur (HTTP {status}).", {{"status", std::to_string(r->status)}}));
      json body = parse_service_json(r->body);
      if (body.is_discarded()) return std::unexpected(i18n::user_message("Réponse d'Axonaut illisible."));
      if (!body.is_array())
        return std::unexpected(i18n::user_message("Réponse d'Axonaut inattendue (une liste de sociétés était attendue)."));
      std::size_t kept = 0;
      for (auto& c : body)
        if (seen.insert(json_field_text(c, "id")).second) {
          mine.push_back(std::move(c));
          ++kept;
        }
      options::log_line("Axonaut : page " + std::to_string(page) + ", " + std::to_string(kept) + " société(s) nouvelle(s)");
      if (kept == 0) break;
    }
    for (auto& c : mine) {
      const json* id = json_get(c, "id");
      if (!id || !id->is_number_integer()) continue;
      if (id->is_number_unsigned() && id->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) continue;
      auto [it, added] = companies.try_emplace(id->get<std::int64_t>(), AxonautCompany{std::move(c), false});
      if (flag == "is_supplier") it->second.supplier = true;
    }
  }
  options::log_line("Axonaut : " + std::to_string(companies.size()) + " société(s) lue(s)");

  StagedTable table;
  table.label = "Axonaut";
  table.headers = {"e-mail", "ID_Axonaut_Company", "ID_Axonaut_Contact", "Civilite", "Nom", "Prenom", "Fonction", "Societe",
                   "Ville", "Code_postal", "Pays", "Date_ajout", "Is_Customer", "Is_Prospect", "Is_Supplier", "Mobile",
                   "Téléphone"};
  for (const auto& [id, company] : companies) {
    const json& c = company.value;
    const json* employees = json_get(c, "employees");
    if (!employees || !employees->is_array()) continue;
    std::unordered_set<std::string> taken;
    for (const auto& e : *employees) {
      std::string email = json_field_text(e, "email");
      if (email.empty() || !taken.insert(store::unicode_lower(email)).second) continue;
      const json* gender = json_get(e, "gender");
      std::string civility;
      if (gender && gender->is_number_integer()) {
        if (*gender == 1) civility = "M.";
        else if (*gender == 2) civility = "Mme";
      }
      table.rows.begin_row();
      for (const std::string& cell :
           {email, json_field_text(c, "id"), json_field_text(e, "id"), civility, json_field_text(e, "lastname"),
            json_field_text(e, "firstname"), json_field_text(e, "job"), json_field_text(c, "name"), json_field_text(c, "address_city"),
            json_field_text(c, "address_zip_code"), json_field_text(c, "address_country"),
            leading_chars(json_field_text(c, "creation_date"), 10), axonaut_yes_no(c, "is_customer"), axonaut_yes_no(c, "is_prospect"),
            axonaut_yes_no(c, "is_supplier", company.supplier), json_field_text(e, "cellphone_number"), json_field_text(e, "phone_number")})
        table.rows.add_cell(cell);
    }
  }
  if (table.rows.empty()) return std::unexpected(i18n::user_message("Aucun contact avec une adresse e-mail dans ces sociétés Axonaut."));
  return table;
}

}  // namespace ruvarivedo::connectors
