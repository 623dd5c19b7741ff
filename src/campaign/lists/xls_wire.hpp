#pragma once
// What the xls helper process sends back on its standard output: the reading's result, sheet
// names and sparse rows, as length-prefixed binary. The reading side trusts nothing of it: a
// helper that was cut off or went wrong must not be able to make the application misread.
#include <string>
#include <string_view>

#include "campaign/lists/workbook.hpp"

namespace ruvarivedo::lists {

std::string encode_workbook_result(const WorkbookResult& result);
// None when the bytes are not a whole, well-formed answer.
std::optional<WorkbookResult> decode_workbook_result(std::string_view bytes);

}  // namespace ruvarivedo::lists
