#pragma once
// A service's page of items (a JSON array of objects) read straight from its text: each item is
// handed over as an object holding only the members the connector reads, the rest never built,
// and the page's digest is taken from every value on the way. A page of 100 customers is read
// without ever holding its whole tree.
#include <cstddef>
#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ruvarivedo::connectors {

struct ItemPage {
  enum class Kind { Items, NotItems, Unreadable };
  // Unreadable: not JSON, or nested deeper than any outside value may be; NotItems: JSON but
  // not an array.
  Kind kind = Kind::Unreadable;
  std::size_t count = 0;   // the array's elements
  std::size_t digest = 0;  // of its values: types, keys (in any order) and contents
};

// Reads `text`; `keep(key)` says which members of an item are built (with all they hold);
// `on_item` gets each element that is an object, in order, as soon as it is read.
ItemPage read_item_page(std::string_view text, const std::function<bool(std::string_view)>& keep,
                        const std::function<void(const nlohmann::json&)>& on_item);

}  // namespace ruvarivedo::connectors
