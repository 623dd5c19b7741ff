// The outside-service connectors: pick lists, import stages and saved connections. None of them
// talks to the maker's service.
#include "campaign/bodies/connector_bodies.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/sub_command.hpp"

namespace ruvarivedo::commands {

// Runs while the static catalogue is being built. The dispatcher matches the quoted names exactly,
// so changing one makes calls under the old name fail as unknown. None is given uses_api: with it,
// doc_call would check the service address and ask for a token before running the body, and a
// failure there would stop the connector.
void add_connector_blocks(Catalogue& c) {
  c.add<&bodies::connector_saved>("connector_saved", straight_through);
  c.add<&bodies::edeal_populations>("edeal_populations", straight_through);
  // Each import_stage_ entry carries stages_rows, and the look-ups around them carry
  // straight_through.
  c.add<&bodies::import_stage_edeal>("import_stage_edeal", stages_rows);
  c.add<&bodies::import_stage_woocommerce>("import_stage_woocommerce", stages_rows);
  c.add<&bodies::import_stage_prestashop>("import_stage_prestashop", stages_rows);
  c.add<&bodies::import_stage_axonaut>("import_stage_axonaut", stages_rows);
  c.add<&bodies::helloasso_organizations>("helloasso_organizations", straight_through);
  c.add<&bodies::helloasso_forms>("helloasso_forms", straight_through);
  c.add<&bodies::import_stage_helloasso>("import_stage_helloasso", stages_rows);
  c.add<&bodies::weezevent_events>("weezevent_events", straight_through);
  c.add<&bodies::import_stage_weezevent>("import_stage_weezevent", stages_rows);
  c.add<&bodies::mysql_tables>("mysql_tables", straight_through);
  c.add<&bodies::import_stage_mysql>("import_stage_mysql", stages_rows);
  c.add<&bodies::competitor_lists>("competitor_lists", straight_through);
  c.add<&bodies::import_stage_competitor>("import_stage_competitor", stages_rows);
}

}  // namespace ruvarivedo::commands
