#pragma once
// Each family of sub-commands adds its blocks to the catalogue. A family is listed here and in
// catalogue.cpp when its first body lands.
namespace ruvarivedo::commands {

struct Catalogue;

void add_application_blocks(Catalogue& c);
void add_document_blocks(Catalogue& c);
void add_view_blocks(Catalogue& c);
void add_row_blocks(Catalogue& c);
void add_list_tool_blocks(Catalogue& c);
void add_account_blocks(Catalogue& c);
void add_import_blocks(Catalogue& c);
void add_source_blocks(Catalogue& c);
void add_message_blocks(Catalogue& c);
void add_attachment_blocks(Catalogue& c);
void add_cloud_blocks(Catalogue& c);
void add_send_blocks(Catalogue& c);
void add_check_blocks(Catalogue& c);
void add_results_blocks(Catalogue& c);
void add_stats360_blocks(Catalogue& c);
void add_lists_blocks(Catalogue& c);
void add_legacy_blocks(Catalogue& c);
void add_connector_blocks(Catalogue& c);

}  // namespace ruvarivedo::commands
