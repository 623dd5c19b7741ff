#pragma once
// Text the user pasted: tab-separated columns when its first non-blank line holds a tab, else
// every address found in it, one per row.
#include <string>
#include <string_view>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/lists/import_table.hpp"

namespace ruvarivedo::lists {

// Every match of [A-Za-z0-9._%+'&=-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}, left to right, without overlap.
std::vector<std::string_view> find_addresses(std::string_view text);

Result<ImportTable> read_pasted_text(std::string text);

}  // namespace ruvarivedo::lists
