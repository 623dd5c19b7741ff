#include "campaign/connectors/axonaut.hpp"

#include <array>
#include <map>
#include <unordered_set>

#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/connectors/json_text.hpp"
#include "campaign/connectors/kept_ids.hpp"
#include "campaign/connectors/service_hosts.hpp"
#include "campaign/connectors/service_http.hpp"
#include "campaign/store/file/table_limits.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "i18n/text.hpp"
#include "options/log.hpp"
#include "options/secret_mask.hpp"

namespace ruvarivedo::connectors {
namespace {

constexpr int axonaut_max_pages = 1000;

// What the rows need of a company, read from its JSON.
struct AxonautCompany {
  std::string id, name, city, zip, country, created, customer, prospect, supplier;
  std::vector<std::array<std::string, 7>> employees;  // e-mail, id, civility, last and first names, job, mobile
  std::vector<std::string> phones;
};

// A company read: its rows are held apart (spilled as a staged table is) until every kind is in
// and the rows can go out in the companies' order.
struct HeldCompany {
  std::size_t first_row = 0, rows = 0;
  bool listed_as_supplier = false;
};
constexpr std::size_t supplier_cell = 14;
// What one id costs beside its text: its node in the set of one kind's ids, and a company's in the
// map of every company read.
constexpr std::uint64_t kept_id_bytes = 64, kept_company_bytes = 80;

std::string too_long() {
  return i18n::user_message("{service} renvoie une liste trop longue : lecture arrêtée.", {{"service", "Axonaut"}});
}

std::string axonaut_yes_no(const json& c, std::string_view key) {
  const json* v = json_get(c, key);
  return v && v->is_boolean() && v->get<bool>() ? "Oui" : "Non";
}

AxonautCompany axonaut_company(const json& c) {
  AxonautCompany out{json_field_text(c, "id"), json_field_text(c, "name"), json_field_text(c, "address_city"),
                     json_field_text(c, "address_zip_code"), json_field_text(c, "address_country"),
                     leading_chars(json_field_text(c, "creation_date"), 10), axonaut_yes_no(c, "is_customer"),
                     axonaut_yes_no(c, "is_prospect"), axonaut_yes_no(c, "is_supplier"), {}, {}};
  const json* employees = json_get(c, "employees");
  if (!employees || !employees->is_array()) return out;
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
    out.employees.push_back({std::move(email), json_field_text(e, "id"), std::move(civility), json_field_text(e, "lastname"),
                             json_field_text(e, "firstname"), json_field_text(e, "job"), json_field_text(e, "cellphone_number")});
    out.phones.push_back(json_field_text(e, "phone_number"));
  }
  return out;
}

// What a company adds to the table: one row of 17 cells per employee with an address.
void count_company(const AxonautCompany& c, store::TableCounts& counts) {
  const std::size_t company_bytes = c.id.size() + c.name.size() + c.city.size() + c.zip.size() + c.country.size() +
                                    c.created.size() + c.customer.size() + c.prospect.size() + c.supplier.size();
  auto long_cell = [](std::string_view t) { return store::over_cell_chars(t); };
  counts.long_cell = counts.long_cell || long_cell(c.name) || long_cell(c.city) || long_cell(c.zip) || long_cell(c.country) ||
                     long_cell(c.id);
  for (std::size_t i = 0; i < c.employees.size(); ++i) {
    ++counts.rows;
    counts.filled_cells += 17;
    counts.text_bytes += company_bytes + c.phones[i].size();
    for (const auto& cell : c.employees[i]) {
      counts.text_bytes += cell.size();
      counts.long_cell = counts.long_cell || long_cell(cell);
    }
    counts.long_cell = counts.long_cell || long_cell(c.phones[i]);
  }
}

// The company's rows, one per employee with an address, in the table's column order.
void hold_rows(const AxonautCompany& c, HeldRecords& held) {
  for (std::size_t i = 0; i < c.employees.size(); ++i) {
    const auto& e = c.employees[i];
    held.add({e[0], c.id, e[1], e[2], e[3], e[4], e[5], c.name, c.city, c.zip, c.country, c.created, c.customer, c.prospect,
              c.supplier, e[6], c.phones[i]});
  }
}

}  // namespace

namespace {

std::expected<StagedTable, std::string> axonaut_stage_read(std::string_view key_text, const AxonautKinds& kinds) {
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

  std::map<std::int64_t, HeldCompany> companies;
  HeldRecords held;
  // Checked page by page: a service that sends new companies without end stops at the limits of a
  // file's sheet, not once every page is in.
  store::TableCounts counts;
  counts.columns = 17;
  std::uint64_t ids_bytes = 0;  // what the ids of the companies read hold in memory
  for (std::string_view flag : flags) {
    std::unordered_set<std::string> seen;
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
      // A page read costs some three times its size (its text, the parser's copy, the values
      // built) beside what is kept: a service sending pages of 32 MiB is stopped before that
      // sum passes the budget, not once it has.
      if (ids_bytes + held.bytes() + 3 * std::uint64_t(r->body.size()) > reader_kept_bytes)
        return std::unexpected(too_long());
      json body = parse_service_json(r->body);
      r->body = std::string();
      if (body.is_discarded()) return std::unexpected(i18n::user_message("Réponse d'Axonaut illisible."));
      if (!body.is_array())
        return std::unexpected(i18n::user_message("Réponse d'Axonaut inattendue (une liste de sociétés était attendue)."));
      std::size_t kept = 0;
      for (const auto& c : body) {
        std::string company_id = json_field_text(c, "id");
        const std::size_t id_bytes = company_id.size();
        if (!seen.insert(std::move(company_id)).second) continue;
        ids_bytes += id_bytes + kept_id_bytes;
        ++kept;
        // Counted as each id comes, not once the page is in: a page may hold 32 MiB of them.
        if (ids_bytes + held.bytes() > reader_kept_bytes) return std::unexpected(too_long());
        const json* id = json_get(c, "id");
        if (!id || !id->is_number_integer()) continue;
        if (id->is_number_unsigned() && id->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) continue;
        auto [it, added] = companies.try_emplace(id->get<std::int64_t>());
        if (added) {
          ids_bytes += kept_company_bytes;
          const AxonautCompany company = axonaut_company(c);
          count_company(company, counts);
          it->second = {held.size(), company.employees.size(), false};
          hold_rows(company, held);
        }
        if (flag == "is_supplier") it->second.listed_as_supplier = true;
      }
      options::log_line("Axonaut : page " + std::to_string(page) + ", " + std::to_string(kept) + " société(s) nouvelle(s)");
      if (auto fault = store::counts_past_limits(counts))
        return std::unexpected(staged_limit_message("Axonaut", std::move(*fault)));
      if (kept == 0) break;
    }
  }
  options::log_line("Axonaut : " + std::to_string(companies.size()) + " société(s) lue(s)");

  StagedTable table;
  table.rows.spill_past();
  table.label = "Axonaut";
  table.headers = {"e-mail", "ID_Axonaut_Company", "ID_Axonaut_Contact", "Civilite", "Nom", "Prenom", "Fonction", "Societe",
                   "Ville", "Code_postal", "Pays", "Date_ajout", "Is_Customer", "Is_Prospect", "Is_Supplier", "Mobile",
                   "Téléphone"};
  std::size_t copied = 0;
  for (const auto& [id, c] : companies)
    for (std::size_t r = c.first_row; r < c.first_row + c.rows; ++r) {
      std::vector<std::string> cells = held.get(r);
      cells.resize(17);
      if (c.listed_as_supplier) cells[supplier_cell] = "Oui";
      table.rows.begin_row();
      for (const auto& cell : cells) table.rows.add_cell(cell);
      // The held rows are read once: their pages need not stay mapped.
      if (++copied % 4096 == 0) held.drop_read_pages();
    }
  if (table.rows.empty()) return std::unexpected(i18n::user_message("Aucun contact avec une adresse e-mail dans ces sociétés Axonaut."));
  return table;
}

}  // namespace

std::expected<StagedTable, std::string> axonaut_stage(std::string_view key_text, const AxonautKinds& kinds) {
  return memory_guarded("Axonaut", [&] { return axonaut_stage_read(key_text, kinds); });
}

}  // namespace ruvarivedo::connectors
