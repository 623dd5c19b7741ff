#pragma once
// A service that ignores the page asked for answers the same page again and again: the rows would
// pile up until the page cap. Each page's items are compared with the page before, by a digest of
// their values, and a repeat stops the reading with a message.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace ruvarivedo::connectors {

class RepeatedPage {
 public:
  // True when `items` is a non-empty array equal to the previous page's.
  bool same_as_last(const nlohmann::json& items);
  // The same for a page read item by item: its items' digest and their count.
  bool same_as_last(std::size_t digest, std::size_t count);

 private:
  std::optional<std::pair<std::size_t, std::size_t>> last_;  // digest and count of items
};

// "{service} renvoie la même page plusieurs fois : lecture arrêtée."
std::string repeated_page_message(std::string_view service);

}  // namespace ruvarivedo::connectors
