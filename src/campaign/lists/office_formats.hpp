#pragma once
// What the OOXML readers (xlsx and xlsb) share: number formats that show dates, cell references,
// the package's relationships (how the workbook, its sheets, strings and styles are found), the
// escapes of cell texts, and the shared-strings list.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "campaign/lists/sheet_limits.hpp"
#include "campaign/lists/zip_parts.hpp"

namespace ruvarivedo::lists {

// The namespaces of SpreadsheetML's own elements, transitional and strict.
inline const std::vector<std::string_view> spreadsheetml_namespaces = {
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main", "http://purl.oclc.org/ooxml/spreadsheetml/main"};
// OpenDocument's own namespaces all begin so; LibreOffice's extensions do not.
inline const std::vector<std::string_view> opendocument_namespaces = {"urn:oasis:names:tc:opendocument:xmlns:"};

// True for the built-in date and time formats and for format codes that show a date or a time.
bool is_date_format(std::uint32_t id, std::string_view code);

// "B12" gives column 2, row 12 (both 1-based); none when it is not a cell reference.
struct CellRef {
  std::uint64_t row = 0, col = 0;
};
std::optional<CellRef> parse_cell_ref(std::string_view ref);

// One relationship of a part: the part it points to (a name from the package root) and its type.
struct Relationship {
  std::string target;
  std::string type;
  // The type's last segment ("worksheet", "sharedStrings", "officeDocument"): transitional and
  // strict packages spell the rest differently.
  bool is(std::string_view kind) const;
};
using Relationships = std::map<std::string, Relationship>;

// A target as written in the relationships of `source_part` ("" for the package itself), made
// a part name from the root: "worksheets/sheet1.xml" from "xl/workbook.xml" is
// "xl/worksheets/sheet1.xml"; "/xl/x.xml" stays "xl/x.xml"; "..", "." and %-escapes resolved.
std::string resolve_target(std::string_view source_part, std::string_view target);

// The relationships of a part, read from its ".rels" part ("xl/_rels/workbook.xml.rels" for
// "xl/workbook.xml", "_rels/.rels" for the package); none when that part is absent.
std::expected<Relationships, std::string> read_relationships(const ZipParts& zip, std::string_view source_part);

// The workbook part: the package's main document, else `usual` ("xl/workbook.xml") when the
// package says nothing; none when neither is there.
std::optional<std::string> find_workbook_part(const ZipParts& zip, std::string_view usual);

// The first relationship of this kind, or none.
std::optional<std::string> related_part(const Relationships& rels, std::string_view kind);

// Cell texts carry the UTF-16 units that XML cannot hold as "_xHHHH_" ("_x000D_" a carriage
// return); "_x005F_" escapes the underscore of a text that looks like an escape.
void decode_ooxml_escapes(std::string& text);

// The shared strings, in one buffer. A string longer than a cell may hold is not kept: it is
// marked, so that a cell pointing at it is refused at once however often it is pointed at.
struct TextList {
  std::string text;
  std::vector<std::uint64_t> ends;
  std::vector<std::uint32_t> over;  // indexes of the strings too long for a cell, ascending
  void add(std::string_view s) {
    if (over_cell_chars(s)) {
      over.push_back(static_cast<std::uint32_t>(ends.size()));
    } else {
      text.append(s);
    }
    ends.push_back(text.size());
  }
  void add_too_long() {
    over.push_back(static_cast<std::uint32_t>(ends.size()));
    ends.push_back(text.size());
  }
  std::size_t size() const { return ends.size(); }
  bool too_long(std::size_t i) const;
  std::string_view at(std::size_t i) const {
    const std::uint64_t b = i ? ends[i - 1] : 0;
    return std::string_view(text).substr(b, ends[i] - b);
  }
};

}  // namespace ruvarivedo::lists
