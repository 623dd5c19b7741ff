#pragma once
// The xls reader on the file's bytes (read_xls_here maps the file and calls it): the helper
// process runs it, and the fuzz test calls it directly.
#include <optional>
#include <string>
#include <string_view>

#include "campaign/lists/workbook.hpp"

namespace ruvarivedo::lists {

// `name`: the sheet name of a worksheet of Excel 2 to 4 (its file's), which holds none.
WorkbookResult read_xls_bytes(std::string_view file, const std::optional<std::string>& sheet, std::string_view name = {});

}  // namespace ruvarivedo::lists
