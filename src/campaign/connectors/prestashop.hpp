#pragma once
// A PrestaShop shop's customers through its webservice, in batches of 1000: one row per customer
// with an address, thirteen columns.
#include <expected>
#include <string>
#include <string_view>

#include "campaign/connectors/staged_table.hpp"

namespace ruvarivedo::connectors {

struct PrestashopOptions {
  bool newsletterOnly = true;
  bool optinOnly = false;
  std::string advanced;
};

std::expected<StagedTable, std::string> prestashop_stage(std::string_view shop, std::string_view key,
                                                         const PrestashopOptions& options);

}  // namespace ruvarivedo::connectors
