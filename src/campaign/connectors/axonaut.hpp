#pragma once
// The companies of an Axonaut account and their employees: one row per employee with an address,
// a company of several chosen kinds read once.
#include <expected>
#include <string>
#include <string_view>

#include "campaign/connectors/staged_table.hpp"

namespace ruvarivedo::connectors {

struct AxonautKinds {
  bool customers = true;
  bool prospects = true;
  bool suppliers = false;
};

std::expected<StagedTable, std::string> axonaut_stage(std::string_view key, const AxonautKinds& kinds);

}  // namespace ruvarivedo::connectors
