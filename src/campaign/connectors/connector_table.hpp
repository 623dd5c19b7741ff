#pragma once
// Every outside service the import wizard reads, described once: its name (the key of its saved
// connection and of RUVARIVEDO_CONNECTOR_HOSTS), its fixed address, the
// sub-command that stages its rows, the settings that are secrets, and the sub-commands that read
// a pick list before the stage. A new service is one row here plus its own reader.
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"
#include "campaign/records/list_source_records.hpp"

namespace ruvarivedo::connectors {

struct ConnectorService {
  std::string_view name;
  // Without a trailing "/"; empty when the user names the server (a shop, a database).
  std::string_view base;
  std::string_view stage;
  // The saved setting naming the account or server a saved secret belongs to; empty for none.
  std::string_view server_key;
  std::span<const std::string_view> secret_keys;
  std::span<const std::string_view> pick_lists;
};

std::span<const ConnectorService> connector_services();

// The row of the service named exactly so, or none.
const ConnectorService* find_connector(std::string_view name);

// The row a stage call reads: its sub-command, and for the e-mailing services that share one
// sub-command, the "service" argument; none when this version cannot run it.
const ConnectorService* connector_of_stage(std::string_view command, const nlohmann::json& args);

// Refuses a list's connector origin whose sub-command (or service) this version cannot run again;
// the account's own lists and files always can.
Result<void> source_stage_command(const records::ListSource& source);

}  // namespace ruvarivedo::connectors
