#pragma once
// What the OOXML readers (xlsx and xlsb) share: number formats that show dates, cell references,
// and the relationship targets of a workbook.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "campaign/lists/zip_parts.hpp"

namespace ruvarivedo::lists {

// True for the built-in date and time formats and for format codes that show a date or a time.
bool is_date_format(std::uint32_t id, std::string_view code);

// "B12" gives column 2, row 12 (both 1-based); none when it is not a cell reference.
struct CellRef {
  std::uint64_t row = 0, col = 0;
};
std::optional<CellRef> parse_cell_ref(std::string_view ref);

// Relationship ids of a part's .rels to the parts they name, resolved against `base` ("xl/").
std::expected<std::map<std::string, std::string>, std::string> read_relationships(const ZipParts& zip,
                                                                                  std::string_view rels_part,
                                                                                  std::string_view base);

// A list of texts in one buffer (shared strings).
struct TextList {
  std::string text;
  std::vector<std::uint64_t> ends;
  void add(std::string_view s) {
    text.append(s);
    ends.push_back(text.size());
  }
  std::size_t size() const { return ends.size(); }
  std::string_view at(std::size_t i) const {
    const std::uint64_t b = i ? ends[i - 1] : 0;
    return std::string_view(text).substr(b, ends[i] - b);
  }
};

}  // namespace ruvarivedo::lists
