#pragma once
// A WooCommerce shop's customers through its REST API (v3): one row per distinct address of a
// customer, with the billing and shipping addresses on request.
#include <expected>
#include <string>

#include "campaign/connectors/staged_table.hpp"

namespace ruvarivedo::connectors {

struct WoocommerceOptions {
  bool billing = false;
  bool shipping = false;
  std::string metaFilter;
  bool metaKeep = true;
};

// The shop's base address ("https://" put in front when no scheme is typed, a final "/").
std::expected<std::string, std::string> check_site_url(std::string_view site);

// Every customer of the shop as the staged table "WooCommerce".
std::expected<StagedTable, std::string> woocommerce_stage(std::string_view site, std::string_view key,
                                                          std::string_view secret, const WoocommerceOptions& options);

}  // namespace ruvarivedo::connectors
