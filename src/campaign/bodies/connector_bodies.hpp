#pragma once
// The outside-service connectors' bodies: the pick lists, the import stages (the service is read
// with the document let go; only the staging holds it), and the saved connections around them.
#include <vector>

#include "campaign/bodies/body_frame.hpp"
#include "campaign/lists/list_source.hpp"
#include "campaign/records/connector_records.hpp"
#include "campaign/records/import_records.hpp"
#include "campaign/records/passed_replies.hpp"

namespace ruvarivedo::bodies {

// Where the saved settings of a stage call are kept, from the connector table: the service's name
// and the argument holding them. A stage of no row reads the account's own lists, which keep none.
lists::CredentialsKind stage_credentials(std::string_view command, const nlohmann::json& args);
// The same for a list's source (a file has none).
lists::CredentialsKind source_credentials(const records::ListSource& source);

// The saved connection of a service as the page may see it: its plain settings, and for each
// secret only whether one is saved ("hasToken", "hasSecret" ...); null when nothing is saved.
Result<records::SavedConnection> connector_saved(DocCallContext& ctx, records::ConnectorSavedArgs&& args);

Result<std::vector<records::EdealPopulation>> edeal_populations(DocCallContext& ctx, records::EdealPopulationsArgs&& args);
Result<records::ImportPreview> import_stage_edeal(DocCallContext& ctx, records::EdealStageArgs&& args);
Result<records::ImportPreview> import_stage_woocommerce(DocCallContext& ctx, records::WoocommerceStageArgs&& args);
Result<records::ImportPreview> import_stage_prestashop(DocCallContext& ctx, records::PrestashopStageArgs&& args);
Result<records::ImportPreview> import_stage_axonaut(DocCallContext& ctx, records::AxonautStageArgs&& args);
Result<std::vector<records::HelloassoOrganization>> helloasso_organizations(DocCallContext& ctx,
                                                                            records::HelloassoOrganizationsArgs&& args);
Result<std::vector<records::HelloassoForm>> helloasso_forms(DocCallContext& ctx, records::HelloassoFormsArgs&& args);
Result<records::ImportPreview> import_stage_helloasso(DocCallContext& ctx, records::HelloassoStageArgs&& args);
Result<std::vector<records::WeezeventEvent>> weezevent_events(DocCallContext& ctx, records::WeezeventEventsArgs&& args);
Result<records::ImportPreview> import_stage_weezevent(DocCallContext& ctx, records::WeezeventStageArgs&& args);
Result<std::vector<records::MysqlTable>> mysql_tables(DocCallContext& ctx, records::MysqlTablesArgs&& args);
Result<records::ImportPreview> import_stage_mysql(DocCallContext& ctx, records::MysqlStageArgs&& args);
// The outside e-mailing services, chosen by name: their lists (the credentials then saved or
// forgotten as `save` says) and the staging of one list.
Result<std::vector<records::CompetitorList>> competitor_lists(DocCallContext& ctx, records::CompetitorListsArgs&& args);
Result<records::ImportPreview> import_stage_competitor(DocCallContext& ctx, records::CompetitorStageArgs&& args);

}  // namespace ruvarivedo::bodies
