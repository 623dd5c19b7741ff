#pragma once
// A Weezevent account (API key, user and password): its events, and the participants of one
// event as one row per ticket with an owner address.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "campaign/connectors/staged_table.hpp"

namespace ruvarivedo::connectors {

struct WeezeventEventEntry {
  std::string id, name, participants, status, start;
};

// Most recent first, then by name in lower case; finished events only when asked.
std::expected<std::vector<WeezeventEventEntry>, std::string> weezevent_events(std::string_view key, std::string_view user,
                                                                             std::string_view password, bool with_closed);
// The participants of one event as the staged table "Weezevent (name)".
std::expected<StagedTable, std::string> weezevent_stage(std::string_view key, std::string_view user, std::string_view password,
                                                        std::string_view event_id, std::string_view event_name);

}  // namespace ruvarivedo::connectors
