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

Facts facts_of(std::string_view name) {
  if (const SubCommand* entry = catalogue().find(name)) return entry->facts;
  return Facts{.uses_api = api_by_name(name)};
}

}  // namespace ruvarivedo::commands
