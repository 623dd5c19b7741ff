#pragma once
// What the connectors of the outside e-mailing services share: their lists' counts and order, the
// numeric list ids, the page loop with its stop for services that page without end, and the
// label of a staged list.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "campaign/records/connector_records.hpp"

namespace ruvarivedo::connectors {

using json = nlohmann::json;

// More pages than this and the service is taken to page without end.
inline constexpr std::size_t emailing_max_pages = 10'000;

// A count of the answer: a JSON number that is a non-negative integer (3.0, -1, "3" are none).
std::optional<std::uint64_t> json_count(const json* value);

// Sorted by name after Unicode lower-casing, byte by byte; equal names keep the service's order.
void sort_lists_by_name(std::vector<records::CompetitorList>& lists);

// A list id typed or stored as decimal text: trimmed, an optional "+", digits that fit 64 bits.
std::optional<std::uint64_t> parse_list_number(std::string_view text);

// Calls `page` with 0, 1, 2 ... until it answers that the page was the last (true) or fails;
// past emailing_max_pages pages, fails with `endless_message` (already translated).
std::expected<void, std::string> read_pages(std::string_view endless_message,
                                            const std::function<std::expected<bool, std::string>(std::size_t)>& page);

// "Brevo (Clients 2024)": the service and the list's name trimmed.
std::string list_label(std::string_view service, std::string_view list_name);

}  // namespace ruvarivedo::connectors
