// The account's campaigns side by side: listing, reactors, report, exports and highlighting.
#include "campaign/bodies/stats360_bodies.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/sub_command.hpp"

namespace ruvarivedo::commands {

void add_stats360_blocks(Catalogue& c) {
  c.add<&bodies::api_stats360>("api_stats360", uses_api);
  c.add<&bodies::api_stats360_reactors>("api_stats360_reactors", uses_api);
  c.add<&bodies::api_stats360_report>("api_stats360_report", uses_api);
  c.add<&bodies::stats360_export>("stats360_export");
  c.add<&bodies::stats360_highlight>("stats360_highlight", undo("le surlignage"));
}

}  // namespace ruvarivedo::commands
