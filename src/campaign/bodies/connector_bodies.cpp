/*
 * Lists and imports contacts from outside services: shops, CRMs, ticketing, MySQL databases and
 * e-mailing services. A command finds its row in the connector table, fills the secrets the form
 * left blank from the saved connection, then calls the connector. Listing commands save or forget
 * the settings once the service has answered; import commands pass the rows to the shared import
 * stage after a check of their limits. Secrets travel one way: the page sends them, and gets back
 * flags that tell whether one is saved.
 */
#include "campaign/bodies/connector_bodies.hpp"

#include "base/unicode_text.hpp"
#include "campaign/bodies/import_bodies.hpp"
#include "campaign/connectors/axonaut.hpp"
#include "campaign/connectors/connector_table.hpp"
#include "campaign/connectors/edeal.hpp"
#include "campaign/connectors/helloasso.hpp"
#include "campaign/connectors/json_text.hpp"
#include "campaign/connectors/mysql.hpp"
#include "campaign/connectors/prestashop.hpp"
#include "campaign/connectors/weezevent.hpp"
#include "campaign/connectors/saved_connections.hpp"
#include "campaign/connectors/woocommerce.hpp"
#include "campaign/lists/list_source.hpp"
#include "campaign/lists/staged_limits.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::bodies {
namespace {

std::string trimmed(std::string_view s) { return std::string(base::trim_unicode_space(s)); }

// A text of the saved settings, or empty.
std::string saved_text(const json& saved, std::string_view key) {
  // Nothing saved arrives as a JSON null, which gives empty text here like a missing key or a
  // value that is not a string.
  if (!saved.is_object()) return {};
  auto it = saved.find(key);
  return it != saved.end() && it->is_string() ? it->get<std::string>() : std::string();
}

using connectors::ConnectorService;
using connectors::connector_row;

// A secret the form left blank is the one saved for the same server: the page never holds it.
void keep_saved_secret(std::string& secret, const ConnectorService& row, std::string_view server,
                       std::string_view secret_key) {
  // A secret made of spaces counts as blank. One typed in the form wins over the saved one.
  if (!trimmed(secret).empty()) return;
  const std::string_view server_key = row.server_key;
  json saved = connectors::connector_saved(row.name);
  // Trailing slashes and outer spaces do not make another server: "host/" and "host" match. Upper
  // and lower case do.
  auto strip = [](std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
  };
  // For another server the secret stays blank, so the saved one is not sent there.
  if (strip(trimmed(saved_text(saved, server_key))) != strip(trimmed(server))) return;
  secret = saved_text(saved, secret_key);
}

// Without `save`, nullopt takes the place of the settings, which is the request to forget them.
// Callers come here after the service has answered, so settings it refused do not replace the
// saved ones.
Result<void> save_or_forget(const ConnectorService& row, bool save, json settings) {
  auto r = connectors::save_connector_credentials(row.name, save ? std::optional<json>(std::move(settings)) : std::nullopt);
  if (!r) return fail(std::move(r.error()));
  return {};
}

// Builds the name of the flag shown in place of a secret: "apiKey" gives "hasApiKey". Only an
// ASCII small letter is raised, and the size test covers an empty key.
std::string has_flag(std::string_view key) {
  std::string out = "has";
  out += key;
  if (out.size() > 3 && out[3] >= 'a' && out[3] <= 'z') out[3] = char(out[3] - 'a' + 'A');
  return out;
}

// A password the form left empty is the one saved for this very connection: same server, port,
// database, account and encryption, so that it never goes to another server nor in clear text.
void keep_saved_mysql_password(const ConnectorService& row, records::MysqlConnection& c) {
  // Compared without trimming: a password made of spaces is kept as typed.
  if (!c.password.empty()) return;
  json saved = connectors::connector_saved(row.name);
  if (!saved.is_object()) return;
  // A port saved as null, as mysql_tables writes it when the form has none, reads as 3306. A
  // connection saved without a port thus matches a form that says 3306, and the other way round.
  auto port_of = [](const json& p) { return p.is_number_unsigned() ? p.get<unsigned>() : 3306u; };
  auto saved_port = saved.find("port");
  auto saved_tls = saved.find("tls");
  // One difference is enough to leave the password empty. A saved connection whose `tls` is
  // missing or not a boolean matches neither setting.
  if (trimmed(saved_text(saved, "host")) != trimmed(c.host) || trimmed(saved_text(saved, "database")) != trimmed(c.database) ||
      trimmed(saved_text(saved, "user")) != trimmed(c.user) ||
      (saved_port == saved.end() ? 3306u : port_of(*saved_port)) != (c.port ? unsigned(*c.port) : 3306u) ||
      saved_tls == saved.end() || !saved_tls->is_boolean() || saved_tls->get<bool>() != c.tls)
    return;
  c.password = saved_text(saved, "password");
}

records::MysqlConnection mysql_connection(const ConnectorService& row, records::MysqlConnection&& c) {
  keep_saved_mysql_password(row, c);
  return std::move(c);
}

// The outside e-mailing service by the name the page gives, compared exactly.
Result<const ConnectorService*> competitor_service(std::string_view name) {
  if (const ConnectorService* s = connectors::emailing_service(name)) return s;
  return fail(i18n::user_message("Service inconnu : {service}", {{"service", std::string(name)}}));
}

// Secrets the form left blank are the ones saved for this service, when the rest of what was
// saved (a Sarbacane account id, say) is what the form holds: the page never holds them.
void keep_saved_creds(const ConnectorService& row, json& creds) {
  if (!creds.is_object()) return;
  json saved = connectors::connector_saved(row.name);
  if (!saved.is_object()) return;
  // This whole pass comes before anything is filled in: with a saved account id of 12 and a form
  // that says 13, no secret is taken over. Keys found in the form but not in the saved settings
  // are not compared.
  for (auto it = saved.begin(); it != saved.end(); ++it)
    if (!row.is_secret(it.key()) &&
        connectors::json_field_text(saved, it.key()) != connectors::json_field_text(creds, it.key()))
      return;
  for (auto it = saved.begin(); it != saved.end(); ++it)
    if (row.is_secret(it.key()) && connectors::json_field_text(creds, it.key()).empty()) creds[it.key()] = *it;
}

// Rows staged from a service obey the limits of a file's sheet before they reach the campaign.
Result<records::ImportPreview> stage_rows(DocCallContext& ctx, connectors::StagedTable table) {
  // The label is read for the message here; the table itself is handed over below, once it has
  // passed.
  if (auto fault = lists::staged_table_fault(table))
    return fail(i18n::user_message("Lecture de « {label} » impossible : {e}", {{"label", table.label}, {"e", std::move(*fault)}}));
  return stage_import_rows(ctx.doc, std::move(table));
}

}  // namespace

// A command that belongs to no connector is of the kind "list", without details. Empty details in
// the table become none, not empty text.
lists::CredentialsKind stage_credentials(std::string_view command, const json& args) {
  const ConnectorService* row = connectors::connector_of_stage(command, args);
  if (!row) return {"list", std::nullopt};
  return {std::string(row->name), row->details.empty() ? std::nullopt : std::optional<std::string>(row->details)};
}

lists::CredentialsKind source_credentials(const records::ListSource& source) {
  // A source of another origin than a connector gets the default CredentialsKind.
  const auto* c = std::get_if<records::OriginConnector>(&source.origin);
  return c ? stage_credentials(c->command, c->args) : lists::CredentialsKind{};
}

Result<records::SavedConnection> connector_saved(DocCallContext&, records::ConnectorSavedArgs&& args) {
  const ConnectorService* row = connectors::find_connector(args.connector);
  json saved = row ? connectors::connector_saved(row->name) : json(nullptr);
  // An unknown connector and one with nothing saved give the same null. Past this line `row` is
  // not null, since `saved` can be an object only when the row was found.
  if (!saved.is_object()) return records::SavedConnection{nullptr};
  json shown = json::object();
  for (auto it = saved.begin(); it != saved.end(); ++it) {
    // Secrets are reduced to a yes or no: an empty string or a null counts as no, another value as
    // yes. The other settings are shown as they are, to fill the form again.
    if (row->is_secret(it.key()))
      shown[has_flag(it.key())] = it->is_string() ? !it->get_ref<const std::string&>().empty() : !it->is_null();
    else
      shown[it.key()] = *it;
  }
  return records::SavedConnection{std::move(shown)};
}

Result<std::vector<records::EdealPopulation>> edeal_populations(DocCallContext&, records::EdealPopulationsArgs&& a) {
  const ConnectorService& row = connector_row("edeal_populations");
  // Has to come before both the request and the save: with the field left blank, saving first
  // would replace the stored token with an empty one.
  keep_saved_secret(a.token, row, a.url, "token");
  auto found = connectors::edeal_populations(a.url, a.token);
  if (!found) return fail(std::move(found.error()));
  // Reached when the service accepted the credentials. A failure to save ends the command, though
  // the populations were found.
  TRY(save_or_forget(row, a.save, {{"url", trimmed(a.url)}, {"token", trimmed(a.token)}}));
  std::vector<records::EdealPopulation> out;
  out.reserve(found->size());
  for (auto& p : *found) out.push_back({std::move(p.id), std::move(p.name)});
  return out;
}

Result<records::ImportPreview> import_stage_edeal(DocCallContext& ctx, records::EdealStageArgs&& a) {
  const ConnectorService& row = connector_row("import_stage_edeal");
  // This command saves nothing; the settings are kept by edeal_populations.
  keep_saved_secret(a.token, row, a.url, "token");
  auto table = connectors::edeal_stage(a.url, a.token, a.populationId, a.populationName);
  if (!table) return fail(std::move(table.error()));
  return stage_rows(ctx, std::move(*table));
}

Result<records::ImportPreview> import_stage_woocommerce(DocCallContext& ctx, records::WoocommerceStageArgs&& a) {
  const ConnectorService& row = connector_row("import_stage_woocommerce");
  // Key and secret are filled separately, so one typed anew can be used with the other as saved.
  keep_saved_secret(a.key, row, a.site, "key");
  keep_saved_secret(a.secret, row, a.site, "secret");
  const auto& o = a.options;
  auto table = connectors::woocommerce_stage(a.site, a.key, a.secret, {o.billing, o.shipping, o.metaFilter, o.metaKeep});
  if (!table) return fail(std::move(table.error()));
  // `save` has three states here: missing leaves the saved settings untouched, true replaces them,
  // false forgets them.
  if (a.save)
    TRY(save_or_forget(row, *a.save,
                       {{"site", trimmed(a.site)}, {"key", trimmed(a.key)}, {"secret", trimmed(a.secret)},
                        {"billing", o.billing}, {"shipping", o.shipping}, {"metaFilter", o.metaFilter}, {"metaKeep", o.metaKeep}}));
  return stage_rows(ctx, std::move(*table));
}

Result<records::ImportPreview> import_stage_prestashop(DocCallContext& ctx, records::PrestashopStageArgs&& a) {
  const ConnectorService& row = connector_row("import_stage_prestashop");
  keep_saved_secret(a.key, row, a.shop, "key");
  const auto& o = a.options;
  auto table = connectors::prestashop_stage(a.shop, a.key, {o.newsletterOnly, o.optinOnly, o.advanced});
  if (!table) return fail(std::move(table.error()));
  // As for WooCommerce, a missing `save` changes nothing, while false forgets what was saved.
  if (a.save)
    TRY(save_or_forget(row, *a.save,
                       {{"shop", trimmed(a.shop)}, {"key", trimmed(a.key)}, {"newsletterOnly", o.newsletterOnly},
                        {"optinOnly", o.optinOnly}, {"advanced", trimmed(o.advanced)}}));
  return stage_rows(ctx, std::move(*table));
}

Result<records::ImportPreview> import_stage_axonaut(DocCallContext& ctx, records::AxonautStageArgs&& a) {
  const ConnectorService& row = connector_row("import_stage_axonaut");
  // There is no server to compare, so an empty one is passed: the saved key is taken when the
  // settings hold no text under the row's server_key.
  keep_saved_secret(a.key, row, "", "key");
  const auto& k = a.kinds;
  auto table = connectors::axonaut_stage(a.key, {k.customers, k.prospects, k.suppliers});
  if (!table) return fail(std::move(table.error()));
  if (a.save)
    TRY(save_or_forget(row, *a.save,
                       {{"key", trimmed(a.key)}, {"customers", k.customers}, {"prospects", k.prospects}, {"suppliers", k.suppliers}}));
  return stage_rows(ctx, std::move(*table));
}

Result<std::vector<records::HelloassoOrganization>> helloasso_organizations(DocCallContext&,
                                                                            records::HelloassoOrganizationsArgs&& a) {
  const ConnectorService& row = connector_row("helloasso_organizations");
  // The client id stands where other services have a server: the saved secret is reused for that
  // same client id and no other.
  keep_saved_secret(a.secret, row, a.clientId, "secret");
  auto found = connectors::helloasso_organizations(a.clientId, a.secret);
  if (!found) return fail(std::move(found.error()));
  TRY(save_or_forget(row, a.save, {{"clientId", trimmed(a.clientId)}, {"secret", trimmed(a.secret)}}));
  std::vector<records::HelloassoOrganization> out;
  out.reserve(found->size());
  for (auto& o : *found) out.push_back({std::move(o.slug), std::move(o.name)});
  return out;
}

Result<std::vector<records::HelloassoForm>> helloasso_forms(DocCallContext&, records::HelloassoFormsArgs&& a) {
  const ConnectorService& row = connector_row("helloasso_forms");
  // Forms are asked with the same credentials as the organizations, and nothing is saved at this
  // step.
  keep_saved_secret(a.secret, row, a.clientId, "secret");
  auto found = connectors::helloasso_forms(a.clientId, a.secret, a.org);
  if (!found) return fail(std::move(found.error()));
  std::vector<records::HelloassoForm> out;
  out.reserve(found->size());
  for (auto& f : *found) out.push_back({std::move(f.slug), std::move(f.formType), std::move(f.title)});
  return out;
}

Result<records::ImportPreview> import_stage_helloasso(DocCallContext& ctx, records::HelloassoStageArgs&& a) {
  const ConnectorService& row = connector_row("import_stage_helloasso");
  keep_saved_secret(a.secret, row, a.clientId, "secret");
  auto table = connectors::helloasso_stage(a.clientId, a.secret, a.org, a.formType, a.formSlug, a.formTitle);
  if (!table) return fail(std::move(table.error()));
  return stage_rows(ctx, std::move(*table));
}

// The password is never trimmed: only an empty one is taken from the saved connection.
static void keep_saved_weezevent(const ConnectorService& row, std::string& key, std::string& password,
                                 const std::string& user) {
  keep_saved_secret(key, row, user, "apiKey");
  // keep_saved_secret treats spaces as blank, so it must not see a password made of spaces; the
  // test for empty comes first.
  if (password.empty()) keep_saved_secret(password, row, user, "password");
}

Result<std::vector<records::WeezeventEvent>> weezevent_events(DocCallContext&, records::WeezeventEventsArgs&& a) {
  const ConnectorService& row = connector_row("weezevent_events");
  keep_saved_weezevent(row, a.apiKey, a.password, a.user);
  auto found = connectors::weezevent_events(a.apiKey, a.user, a.password, a.withClosed);
  if (!found) return fail(std::move(found.error()));
  // The key and the user are trimmed, the password is saved exactly as typed.
  TRY(save_or_forget(row, a.save,
                     {{"apiKey", trimmed(a.apiKey)}, {"user", trimmed(a.user)}, {"password", a.password}, {"withClosed", a.withClosed}}));
  std::vector<records::WeezeventEvent> out;
  out.reserve(found->size());
  for (auto& e : *found)
    out.push_back({std::move(e.id), std::move(e.name), std::move(e.participants), std::move(e.status), std::move(e.start)});
  return out;
}

Result<records::ImportPreview> import_stage_weezevent(DocCallContext& ctx, records::WeezeventStageArgs&& a) {
  // Must run before the fields are passed on; the page may have sent the key and the password
  // blank.
  keep_saved_weezevent(connector_row("import_stage_weezevent"), a.apiKey, a.password, a.user);
  auto table = connectors::weezevent_stage(a.apiKey, a.user, a.password, a.eventId, a.eventName);
  if (!table) return fail(std::move(table.error()));
  return stage_rows(ctx, std::move(*table));
}

Result<std::vector<records::MysqlTable>> mysql_tables(DocCallContext&, records::MysqlTablesArgs&& a) {
  const ConnectorService& row = connector_row("mysql_tables");
  // Done before `settings` copies the password, which would otherwise be saved empty. The second
  // pass, inside mysql_connection, leaves a password already filled as it is.
  keep_saved_mysql_password(row, a.connection);
  const auto& c = a.connection;
  json settings = {{"host", trimmed(c.host)}, {"database", trimmed(c.database)}, {"user", trimmed(c.user)},
                   {"port", c.port ? json(*c.port) : json(nullptr)}, {"password", c.password}, {"tls", c.tls}};
  // Moves the connection away, and `c` with it: `settings` has to be complete by now.
  auto found = connectors::mysql_tables(mysql_connection(row, std::move(a.connection)));
  if (!found) return fail(std::move(found.error()));
  TRY(save_or_forget(row, a.save, std::move(settings)));
  std::vector<records::MysqlTable> out;
  out.reserve(found->size());
  for (auto& t : *found) out.push_back({std::move(t.name), std::move(t.kind)});
  return out;
}

Result<records::ImportPreview> import_stage_mysql(DocCallContext& ctx, records::MysqlStageArgs&& a) {
  // The saved password is looked up here too, as the page sends the connection again without it.
  auto table =
      connectors::mysql_stage(mysql_connection(connector_row("import_stage_mysql"), std::move(a.connection)), a.table, a.query);
  if (!table) return fail(std::move(table.error()));
  return stage_rows(ctx, std::move(*table));
}

Result<std::vector<records::CompetitorList>> competitor_lists(DocCallContext&, records::CompetitorListsArgs&& a) {
  const ConnectorService* service = TRY(competitor_service(a.service));
  // The filled-in secrets stay in `creds`, so the lists request and the save below use the same
  // values.
  keep_saved_creds(*service, a.creds);
  // The service's own function is taken from its table row, so this command serves the e-mailing
  // services without naming them.
  auto found = service->emailing_lists(a.creds);
  if (!found) return fail(std::move(found.error()));
  // `creds` is moved away here, once the service no longer needs it.
  TRY(save_or_forget(*service, a.save, std::move(a.creds)));
  return std::move(*found);
}

Result<records::ImportPreview> import_stage_competitor(DocCallContext& ctx, records::CompetitorStageArgs&& a) {
  const ConnectorService* service = TRY(competitor_service(a.service));
  keep_saved_creds(*service, a.creds);
  auto table = service->emailing_import(a.creds, a.listId, a.listName, a.all);
  if (!table) return fail(std::move(table.error()));
  return stage_rows(ctx, std::move(*table));
}

}  // namespace ruvarivedo::bodies
