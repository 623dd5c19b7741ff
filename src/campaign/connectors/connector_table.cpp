/*
 * Holds the fixed table of import services and the lookups that lead from a service name or a
 * sub-command to its row. The e-mailing services share one stage and one pick list, so a command
 * alone does not identify them and the "service" argument decides. Lookups return pointers or
 * references into the static table, which stay valid for the whole run and are not the caller's to
 * free.
 */
#include "campaign/connectors/connector_table.hpp"

#include <cstdio>
#include <cstdlib>

#include "campaign/connectors/brevo.hpp"
#include "campaign/connectors/mailchimp.hpp"
#include "campaign/connectors/mailjet.hpp"
#include "campaign/connectors/sarbacane.hpp"

namespace ruvarivedo::connectors {
namespace {

// The rows below keep spans over these arrays, not copies, so the arrays need static storage.
constexpr std::string_view key[] = {"key"};
constexpr std::string_view key_secret[] = {"key", "secret"};
constexpr std::string_view token[] = {"token"};
constexpr std::string_view secret[] = {"secret"};
constexpr std::string_view weezevent_secrets[] = {"apiKey", "password"};
constexpr std::string_view password[] = {"password"};
constexpr std::string_view api_key[] = {"apiKey"};
constexpr std::string_view mailjet_secrets[] = {"apiKey", "secretKey"};

constexpr std::string_view helloasso_picks[] = {"helloasso_organizations", "helloasso_forms"};
constexpr std::string_view weezevent_picks[] = {"weezevent_events"};
constexpr std::string_view edeal_picks[] = {"edeal_populations"};
constexpr std::string_view mysql_picks[] = {"mysql_tables"};
constexpr std::string_view competitor_picks[] = {"competitor_lists"};

// One constant for the rows and for the comparisons further down, which must agree on the
// spelling.
constexpr std::string_view competitor_stage = "import_stage_competitor";

// Fields are given by position, in the order of ConnectorService. Rows that stop early keep the
// defaults: empty details and null reader functions, the latter being what marks a service as not
// e-mailing.
constexpr ConnectorService services[] = {
    {"axonaut", "https://axonaut.com", "import_stage_axonaut", "", key, {}},
    {"edeal", "", "import_stage_edeal", "url", token, edeal_picks},
    {"helloasso", "https://api.helloasso.com", "import_stage_helloasso", "clientId", secret, helloasso_picks},
    {"prestashop", "", "import_stage_prestashop", "shop", key, {}},
    {"weezevent", "https://api.weezevent.com", "import_stage_weezevent", "user", weezevent_secrets, weezevent_picks},
    {"woocommerce", "", "import_stage_woocommerce", "site", key_secret, {}},
    {"mysql", "", "import_stage_mysql", "host", password, mysql_picks, "connection"},
    // The e-mailing services: one stage and one pick list, told apart by their "service" argument.
    {"brevo", "https://api.brevo.com/v3", competitor_stage, "", api_key, competitor_picks, "creds", &brevo_lists,
     &brevo_import_list},
    // Mailchimp's address holds the data centre its key names.
    {"mailchimp", "", competitor_stage, "", api_key, competitor_picks, "creds", &mailchimp_lists,
     &mailchimp_import_audience},
    {"mailjet", "https://api.mailjet.com/v3/REST", competitor_stage, "", mailjet_secrets, competitor_picks, "creds",
     &mailjet_lists, &mailjet_import_list},
    {"sarbacane", "https://sarbacaneapis.com/v1", competitor_stage, "accountId", api_key, competitor_picks, "creds",
     &sarbacane_lists, &sarbacane_import_list},
};

}  // namespace

std::span<const ConnectorService> connector_services() { return services; }

const ConnectorService* find_connector(std::string_view name) {
  for (const auto& s : services)
    if (s.name == name) return &s;
  return nullptr;
}

// The parameter hides the array of the same name above; the search covers this row's own
// secret_keys.
bool ConnectorService::is_secret(std::string_view key) const {
  for (auto k : secret_keys)
    if (k == key) return true;
  return false;
}

// Table order matters for shared commands: "competitor_lists" gives the brevo row, the first that
// lists it.
const ConnectorService& connector_row(std::string_view command) {
  for (const auto& s : services) {
    if (s.stage == command) return s;
    for (auto pick : s.pick_lists)
      if (pick == command) return s;
  }
  // A string_view need not end in a zero byte, so its length is passed along with the pointer.
  std::fprintf(stderr, "no connector row for %.*s\n", int(command.size()), command.data());
  std::abort();
}

const ConnectorService* emailing_service(std::string_view name) {
  const ConnectorService* s = find_connector(name);
  // A known service without list functions is refused as well: "mysql" has a row but gives null
  // here.
  return s && s->emailing_lists ? s : nullptr;
}

const ConnectorService* connector_of_stage(std::string_view command, const nlohmann::json& args) {
  // Handled before the general search, which would return the first row sharing this stage
  // whatever service was asked for.
  if (command == competitor_stage) {
    auto it = args.is_object() ? args.find("service") : args.end();
    if (!args.is_object() || it == args.end() || !it->is_string()) return nullptr;
    return emailing_service(it->get_ref<const std::string&>());
  }
  // Each stage left at this point belongs to a single row. Pick-list commands are not searched, so
  // "mysql_tables" gives null.
  for (const auto& s : services)
    if (s.stage == command) return &s;
  return nullptr;
}

Result<void> source_stage_command(const records::ListSource& source) {
  const auto* c = std::get_if<records::OriginConnector>(&source.origin);
  // "import_stage_list" has no row in the table, so it must be let through before the lookups,
  // which would refuse it.
  if (!c || c->command == "import_stage_list") return {};
  // Split from the general case only for its message, which blames the service rather than the
  // source.
  if (c->command == competitor_stage) {
    if (!connector_of_stage(c->command, c->args))
      return std::unexpected(cmd_error("Service de la source non reconnu : mise à jour refusée."));
    return {};
  }
  if (!connector_of_stage(c->command, c->args)) return std::unexpected(cmd_error("Source de la liste non reconnue : mise à jour refusée."));
  return {};
}

}  // namespace ruvarivedo::connectors
