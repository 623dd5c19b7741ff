// The results step: the refresh of the tracking events and statistics, the report addresses, the
// results, events and click-map pages, and the follow-up campaign.
#include "campaign/bodies/results_bodies.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/sub_command.hpp"
#include "campaign/results/results_queries.hpp"
#include "campaign/store/recipients/search_conditions.hpp"

namespace ruvarivedo::commands {

void add_results_blocks(Catalogue& c) {
  // The recipients search selects by results segment through the same vocabulary.
  store::set_segment_predicate(&results::segment_predicate_sql);
  c.add<&bodies::results_refresh>("results_refresh", uses_api);
  c.add<&bodies::stats_refresh>("stats_refresh", uses_api);
  c.add<&bodies::report_url>("report_url", uses_api);
  c.add<&bodies::results_page>("results_page");
  c.add<&bodies::events_page>("events_page");
  c.add<&bodies::click_map>("click_map");
  c.add<&bodies::followup_count>("followup_count");
  c.add<&bodies::followup_create>("followup_create");
}

}  // namespace ruvarivedo::commands
