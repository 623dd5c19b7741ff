#pragma once
// The arguments of the outside-service connectors and the pick lists they answer. The records
// hold the credentials as the page sent them; they live for one call.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/record_codec.hpp"

namespace ruvarivedo::records {

// connector_saved
struct ConnectorSavedArgs {
  std::string connector;
  bool operator==(const ConnectorSavedArgs&) const = default;
};
constexpr auto describe(args::Of<ConnectorSavedArgs>) {
  return args::record("C", args::req("connector", &ConnectorSavedArgs::connector));
}

// edeal_populations
struct EdealPopulationsArgs {
  std::string url;
  std::string token;
  bool save = false;
  bool operator==(const EdealPopulationsArgs&) const = default;
};
constexpr auto describe(args::Of<EdealPopulationsArgs>) {
  using A = EdealPopulationsArgs;
  return args::record("E", args::req("url", &A::url), args::req("token", &A::token), args::req("save", &A::save));
}

// import_stage_edeal
struct EdealStageArgs {
  std::string url;
  std::string token;
  std::string populationId;
  std::string populationName;
  bool operator==(const EdealStageArgs&) const = default;
};
constexpr auto describe(args::Of<EdealStageArgs>) {
  using A = EdealStageArgs;
  return args::record("E", args::req("url", &A::url), args::req("token", &A::token),
                      args::req("populationId", &A::populationId), args::req("populationName", &A::populationName));
}

// One population of persons of the E-deal pick list.
struct EdealPopulation {
  std::string id;
  std::string name;
  bool operator==(const EdealPopulation&) const = default;
};
constexpr auto describe(args::Of<EdealPopulation>) {
  return args::record("EdealPopulation", args::req("id", &EdealPopulation::id), args::req("name", &EdealPopulation::name));
}

// What a WooCommerce import takes besides the customers' main addresses.
struct WoocommerceImportOptions {
  bool billing = false;
  bool shipping = false;
  std::string metaFilter;
  bool metaKeep = true;
  bool operator==(const WoocommerceImportOptions&) const = default;
};
constexpr auto describe(args::Of<WoocommerceImportOptions>) {
  using O = WoocommerceImportOptions;
  return args::record("Options", args::req("billing", &O::billing), args::req("shipping", &O::shipping),
                      args::def("metaFilter", &O::metaFilter), args::def("metaKeep", &O::metaKeep));
}

// import_stage_woocommerce. `save` is absent when a linked list is refreshed: the saved
// connection is then left as it is.
struct WoocommerceStageArgs {
  std::string site;
  std::string key;
  std::string secret;
  WoocommerceImportOptions options;
  std::optional<bool> save;
  bool operator==(const WoocommerceStageArgs&) const = default;
};
constexpr auto describe(args::Of<WoocommerceStageArgs>) {
  using A = WoocommerceStageArgs;
  return args::record("W", args::req("site", &A::site), args::req("key", &A::key), args::req("secret", &A::secret),
                      args::req("options", &A::options), args::opt("save", &A::save));
}

// Which customers a PrestaShop import reads.
struct PrestashopImportOptions {
  bool newsletterOnly = false;
  bool optinOnly = false;
  std::string advanced;
  bool operator==(const PrestashopImportOptions&) const = default;
};
constexpr auto describe(args::Of<PrestashopImportOptions>) {
  using O = PrestashopImportOptions;
  return args::record("Options", args::req("newsletterOnly", &O::newsletterOnly), args::req("optinOnly", &O::optinOnly),
                      args::def("advanced", &O::advanced));
}

// import_stage_prestashop. `save` is absent when a linked list is refreshed.
struct PrestashopStageArgs {
  std::string shop;
  std::string key;
  PrestashopImportOptions options;
  std::optional<bool> save;
  bool operator==(const PrestashopStageArgs&) const = default;
};
constexpr auto describe(args::Of<PrestashopStageArgs>) {
  using A = PrestashopStageArgs;
  return args::record("P", args::req("shop", &A::shop), args::req("key", &A::key), args::req("options", &A::options),
                      args::opt("save", &A::save));
}

// Which companies an Axonaut import reads.
struct Kinds {
  bool customers = false;
  bool prospects = false;
  bool suppliers = false;
  bool operator==(const Kinds&) const = default;
};
constexpr auto describe(args::Of<Kinds>) {
  return args::record("Kinds", args::req("customers", &Kinds::customers), args::req("prospects", &Kinds::prospects),
                      args::req("suppliers", &Kinds::suppliers));
}
constexpr std::string_view ts_name(args::Of<Kinds>) { return "AxonautKinds"; }

// import_stage_axonaut. `save` is absent when a linked list is refreshed.
struct AxonautStageArgs {
  std::string key;
  Kinds kinds;
  std::optional<bool> save;
  bool operator==(const AxonautStageArgs&) const = default;
};
constexpr auto describe(args::Of<AxonautStageArgs>) {
  using A = AxonautStageArgs;
  return args::record("X", args::req("key", &A::key), args::req("kinds", &A::kinds), args::opt("save", &A::save));
}

// helloasso_organizations
struct HelloassoOrganizationsArgs {
  std::string clientId;
  std::string secret;
  bool save = false;
  bool operator==(const HelloassoOrganizationsArgs&) const = default;
};
constexpr auto describe(args::Of<HelloassoOrganizationsArgs>) {
  using A = HelloassoOrganizationsArgs;
  return args::record("H", args::req("clientId", &A::clientId), args::req("secret", &A::secret), args::req("save", &A::save));
}

// helloasso_forms
struct HelloassoFormsArgs {
  std::string clientId;
  std::string secret;
  std::string org;
  bool operator==(const HelloassoFormsArgs&) const = default;
};
constexpr auto describe(args::Of<HelloassoFormsArgs>) {
  using A = HelloassoFormsArgs;
  return args::record("HelloassoFormsArgs", args::req("clientId", &A::clientId), args::req("secret", &A::secret),
                      args::req("org", &A::org));
}

// import_stage_helloasso
struct HelloassoStageArgs {
  std::string clientId;
  std::string secret;
  std::string org;
  std::string formType;
  std::string formSlug;
  std::string formTitle;
  bool operator==(const HelloassoStageArgs&) const = default;
};
constexpr auto describe(args::Of<HelloassoStageArgs>) {
  using A = HelloassoStageArgs;
  return args::record("HelloassoStageArgs", args::req("clientId", &A::clientId), args::req("secret", &A::secret),
                      args::req("org", &A::org), args::req("formType", &A::formType), args::req("formSlug", &A::formSlug),
                      args::req("formTitle", &A::formTitle));
}

// One organisation the HelloAsso API client may read.
struct HelloassoOrganization {
  std::string slug;
  std::string name;
  bool operator==(const HelloassoOrganization&) const = default;
};
constexpr auto describe(args::Of<HelloassoOrganization>) {
  return args::record("HelloassoOrganization", args::req("slug", &HelloassoOrganization::slug),
                      args::req("name", &HelloassoOrganization::name));
}

// One form of a HelloAsso organisation.
struct HelloassoForm {
  std::string slug;
  std::string formType;
  std::string title;
  bool operator==(const HelloassoForm&) const = default;
};
constexpr auto describe(args::Of<HelloassoForm>) {
  return args::record("HelloassoForm", args::req("slug", &HelloassoForm::slug), args::req("formType", &HelloassoForm::formType),
                      args::req("title", &HelloassoForm::title));
}

// weezevent_events
struct WeezeventEventsArgs {
  std::string apiKey;
  std::string user;
  std::string password;
  bool withClosed = false;
  bool save = false;
  bool operator==(const WeezeventEventsArgs&) const = default;
};
constexpr auto describe(args::Of<WeezeventEventsArgs>) {
  using A = WeezeventEventsArgs;
  return args::record("WeezeventEventsArgs", args::req("apiKey", &A::apiKey), args::req("user", &A::user),
                      args::req("password", &A::password), args::req("withClosed", &A::withClosed), args::req("save", &A::save));
}

// import_stage_weezevent
struct WeezeventStageArgs {
  std::string apiKey;
  std::string user;
  std::string password;
  std::string eventId;
  std::string eventName;
  bool operator==(const WeezeventStageArgs&) const = default;
};
constexpr auto describe(args::Of<WeezeventStageArgs>) {
  using A = WeezeventStageArgs;
  return args::record("WeezeventStageArgs", args::req("apiKey", &A::apiKey), args::req("user", &A::user),
                      args::req("password", &A::password), args::req("eventId", &A::eventId), args::req("eventName", &A::eventName));
}

// One event of a Weezevent account: its start as year-month-day, its count of participants and
// the label of its sales status as the service gives them.
struct WeezeventEvent {
  std::string id;
  std::string name;
  std::string participants;
  std::string status;
  std::string start;
  bool operator==(const WeezeventEvent&) const = default;
};
constexpr auto describe(args::Of<WeezeventEvent>) {
  using E = WeezeventEvent;
  return args::record("WeezeventEvent", args::req("id", &E::id), args::req("name", &E::name), args::req("participants", &E::participants),
                      args::req("status", &E::status), args::req("start", &E::start));
}

// The connection of the MySQL form. The password is used as typed (it may be empty).
struct MysqlConnection {
  std::string host;
  std::optional<std::uint16_t> port;
  std::string database;
  std::string user;
  std::string password;
  bool tls = false;
  bool operator==(const MysqlConnection&) const = default;
};
constexpr auto describe(args::Of<MysqlConnection>) {
  using C = MysqlConnection;
  return args::record("Connection", args::req("host", &C::host), args::opt("port", &C::port), args::req("database", &C::database),
                      args::req("user", &C::user), args::req("password", &C::password), args::def("tls", &C::tls));
}
constexpr std::string_view ts_name(args::Of<MysqlConnection>) { return "MysqlConnection"; }

// mysql_tables
struct MysqlTablesArgs {
  MysqlConnection connection;
  bool save = false;
  bool operator==(const MysqlTablesArgs&) const = default;
};
constexpr auto describe(args::Of<MysqlTablesArgs>) {
  return args::record("M", args::req("connection", &MysqlTablesArgs::connection), args::req("save", &MysqlTablesArgs::save));
}

// import_stage_mysql: a query that is not blank is read, else the table.
struct MysqlStageArgs {
  MysqlConnection connection;
  std::optional<std::string> table;
  std::optional<std::string> query;
  bool operator==(const MysqlStageArgs&) const = default;
};
constexpr auto describe(args::Of<MysqlStageArgs>) {
  using A = MysqlStageArgs;
  return args::record("M", args::req("connection", &A::connection), args::opt("table", &A::table), args::opt("query", &A::query));
}

// One table or view of the MySQL pick list; `kind` is "table" or "vue".
struct MysqlTable {
  std::string name;
  std::string kind;
  bool operator==(const MysqlTable&) const = default;
};
constexpr auto describe(args::Of<MysqlTable>) {
  return args::record("MysqlTable", args::req("name", &MysqlTable::name), args::req("kind", &MysqlTable::kind));
}

// competitor_lists: the credentials as the service's form collects them (`apiKey`, `secretKey`,
// `accountId`), kept or forgotten after a successful reading as `save` says.
struct CompetitorListsArgs {
  std::string service;
  nlohmann::json creds;
  bool save = false;
  bool operator==(const CompetitorListsArgs&) const = default;
};
constexpr auto describe(args::Of<CompetitorListsArgs>) {
  using A = CompetitorListsArgs;
  return args::record("CompetitorListsArgs", args::req("service", &A::service), args::req("creds", &A::creds),
                      args::req("save", &A::save));
}

// import_stage_competitor: `all` stages every contact of the list with its status, else only
// the active subscribers.
struct CompetitorStageArgs {
  std::string service;
  nlohmann::json creds;
  std::string listId;
  std::string listName;
  bool all = false;
  bool operator==(const CompetitorStageArgs&) const = default;
};
constexpr auto describe(args::Of<CompetitorStageArgs>) {
  using A = CompetitorStageArgs;
  return args::record("CompetitorStageArgs", args::req("service", &A::service), args::req("creds", &A::creds),
                      args::req("listId", &A::listId), args::req("listName", &A::listName), args::req("all", &A::all));
}

// One list of an outside e-mailing service; `count` is null when the service gives no size.
struct CompetitorList {
  std::string id;
  std::string name;
  std::optional<std::uint64_t> count;
  bool operator==(const CompetitorList&) const = default;
};
constexpr auto describe(args::Of<CompetitorList>) {
  return args::record("CompetitorList", args::req("id", &CompetitorList::id), args::req("name", &CompetitorList::name),
                      args::opt("count", &CompetitorList::count));
}

}  // namespace ruvarivedo::records
