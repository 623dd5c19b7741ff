#include "campaign/commands/blocks.hpp"
#include "campaign/commands/sub_command.hpp"
#include "campaign/bodies/legacy_bodies.hpp"
#include "campaign/lists/campaign_reader.hpp"

namespace ruvarivedo::commands {

const Catalogue& catalogue() {
  static const Catalogue c = [] {
    Catalogue c;
    // Families, in the order of the catalogue's areas.
    add_document_blocks(c);
    add_view_blocks(c);
    add_row_blocks(c);
    add_list_tool_blocks(c);
    add_import_blocks(c);
    add_connector_blocks(c);
    add_source_blocks(c);
    add_message_blocks(c);
    add_attachment_blocks(c);
    add_send_blocks(c);
    add_check_blocks(c);
    add_results_blocks(c);
    add_stats360_blocks(c);
    add_application_blocks(c);
    add_account_blocks(c);
    add_cloud_blocks(c);
    add_lists_blocks(c);
    add_legacy_blocks(c);
    // Before any command runs: the import wizard reads old packages through the legacy reader.
    lists::set_legacy_package_contacts(bodies::legacy_package_contacts);
    return c;
  }();
  return c;
}

namespace {

// What is already known of sub-commands whose bodies have not landed. When a body lands, its line
// moves from here into its family's registration, facts unchanged:
//   {"domains_fix", undo("...")}  becomes  c.add<&domains_fix>("domains_fix", undo("..."));
// A name that is both registered and listed here fails the catalogue's tests.
// None is waiting at present.

}  // namespace

std::span<const AwaitedFacts> awaited_facts() { return {}; }

Facts facts_of(std::string_view name) {
  if (const SubCommand* entry = catalogue().find(name)) return entry->facts;
  Facts facts;
  for (const auto& a : awaited_facts())
    if (a.name == name) facts = a.facts;
  if (api_by_name(name)) facts.uses_api = true;
  return facts;
}

}  // namespace ruvarivedo::commands
