#pragma once
// Every outside service the import wizard reads, described once: its name (the key of its saved
// connection and of RUVARIVEDO_CONNECTOR_HOSTS), its fixed address, the
// sub-command that stages its rows, the settings that are secrets, and the sub-commands that read
// a pick list before the stage. A new service is one row here plus its own reader; an e-mailing
// service's row also names its reader's two functions, which the shared sub-commands call.
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"
#include "campaign/connectors/staged_table.hpp"
#include "campaign/records/connector_records.hpp"
#include "campaign/records/list_source_records.hpp"

namespace ruvarivedo::connectors {

// The reader of an e-mailing service: its lists, and one list (or all its contacts) staged.
using EmailingListsFn = std::expected<std::vector<records::CompetitorList>, std::string> (*)(const nlohmann::json& creds);
using EmailingImportFn = std::expected<StagedTable, std::string> (*)(const nlohmann::json& creds,
                                                                      const std::string& list_id,
                                                                      const std::string& list_name, bool all);

struct ConnectorService {
  std::string_view name;
  // Without a trailing "/"; empty when the user names the server (a shop, a database).
  std::string_view base;
  std::string_view stage;
  // The saved setting naming the account or server a saved secret belongs to; empty for none.
  std::string_view server_key;
  std::span<const std::string_view> secret_keys;
  std::span<const std::string_view> pick_lists;
  // The stage argument holding the saved settings; empty when they are the arguments themselves.
  std::string_view details = {};
  EmailingListsFn emailing_lists = nullptr;
  EmailingImportFn emailing_import = nullptr;

  bool is_secret(std::string_view key) const;
};

std::span<const ConnectorService> connector_services();

// The row of the service named exactly so, or none.
const ConnectorService* find_connector(std::string_view name);

// The row whose stage or pick-list sub-command is `command` (the e-mailing services share theirs:
// the first of them). A name of no row is a programming error: the process stops.
const ConnectorService& connector_row(std::string_view command);

// The e-mailing service named exactly so, or none.
const ConnectorService* emailing_service(std::string_view name);

// The row a stage call reads: its sub-command, and for the e-mailing services that share one
// sub-command, the "service" argument; none when this version cannot run it.
const ConnectorService* connector_of_stage(std::string_view command, const nlohmann::json& args);

// Refuses a list's connector origin whose sub-command (or service) this version cannot run again;
// the account's own lists and files always can.
Result<void> source_stage_command(const records::ListSource& source);

}  // namespace ruvarivedo::connectors
