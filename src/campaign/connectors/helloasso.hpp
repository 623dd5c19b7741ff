#pragma once
// A HelloAsso API client (client credentials): the organisations it may read, the forms of one of
// them, and the registrations of one form as one row per item with a payer address.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "campaign/connectors/staged_table.hpp"

namespace ruvarivedo::connectors {

struct HelloassoOrganizationEntry {
  std::string slug, name;
};
struct HelloassoFormEntry {
  std::string slug, formType, title;
};

// Sorted by name, compared in lower case.
std::expected<std::vector<HelloassoOrganizationEntry>, std::string> helloasso_organizations(std::string_view client_id,
                                                                                           std::string_view secret);
// Sorted by title, compared in lower case; empty when the organisation has no form.
std::expected<std::vector<HelloassoFormEntry>, std::string> helloasso_forms(std::string_view client_id, std::string_view secret,
                                                                           std::string_view org);
// The registrations of one form as the staged table "HelloAsso (title)".
std::expected<StagedTable, std::string> helloasso_stage(std::string_view client_id, std::string_view secret,
                                                        std::string_view org, std::string_view form_type,
                                                        std::string_view form_slug, std::string_view form_title);

}  // namespace ruvarivedo::connectors
