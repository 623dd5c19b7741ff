#include "campaign/connectors/repeated_page.hpp"

#include <functional>

#include "i18n/text.hpp"

namespace ruvarivedo::connectors {

bool RepeatedPage::same_as_last(const nlohmann::json& items) {
  if (!items.is_array() || items.empty()) return false;
  // A digest of the value itself (its types, keys and contents), never written out as text.
  return same_as_last(std::hash<nlohmann::json>{}(items), items.size());
}

bool RepeatedPage::same_as_last(std::size_t digest, std::size_t count) {
  if (count == 0) return false;
  const std::pair<std::size_t, std::size_t> mine{digest, count};
  const bool same = last_ == mine;
  last_ = mine;
  return same;
}

std::string repeated_page_message(std::string_view service) {
  return i18n::user_message("{service} renvoie la même page plusieurs fois : lecture arrêtée.", {{"service", std::string(service)}});
}

}  // namespace ruvarivedo::connectors
