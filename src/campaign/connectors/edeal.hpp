#pragma once
// An E-deal account through its REST API: the populations of persons, and the members of one of
// them as one row per distinct address (the main one and up to five contact addresses).
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "campaign/connectors/staged_table.hpp"

namespace ruvarivedo::connectors {

struct EdealPopulationEntry {
  std::string id, name;
};

// The account's populations of persons, sorted by name.
std::expected<std::vector<EdealPopulationEntry>, std::string> edeal_populations(std::string_view url,
                                                                               std::string_view token);

// The members of one population as the staged table "E-deal (name)".
std::expected<StagedTable, std::string> edeal_stage(std::string_view url, std::string_view token,
                                                    std::string_view population_id, std::string_view population_name);

}  // namespace ruvarivedo::connectors
