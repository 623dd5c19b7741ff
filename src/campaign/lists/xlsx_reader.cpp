// xlsx, xlsm and xlam workbooks: the workbook, its relationships, shared strings and styles, then
// the one sheet asked for, each part streamed through the XML reader.
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "campaign/lists/office_formats.hpp"
#include "base/try.hpp"
#include "campaign/lists/workbook.hpp"
#include "campaign/lists/xml_stream.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

using Kind = WorkbookError::Kind;

// Lets callers return one expression for any failure; the sheet name stays empty for those that
// concern the whole workbook.
std::unexpected<WorkbookError> workbook_fail(Kind kind, std::string text, std::string sheet = {}) {
  return std::unexpected(WorkbookError{kind, std::move(text), std::move(sheet)});
}

// Streams a part through handlers; the part's failure or the XML's error text.
std::expected<void, std::string> parse_part(const ZipParts& zip, std::string_view part, XmlHandlers handlers) {
  // Passing the format's own namespaces keeps extension elements away from the handlers, which
  // compare local names only.
  XmlStream xml(std::move(handlers), spreadsheetml_namespaces);
  TRY(zip.stream(part, [&](std::string_view chunk) { return xml.feed(chunk) && !xml.stopped(); }));
  // The empty last chunk tells expat that the document is over, which is how a part cut off in the
  // middle is noticed. After a deliberate stop the rest was never read, so the check is left out.
  if (!xml.stopped() && !xml.feed({}, true)) return std::unexpected(xml.error());
  if (!xml.error().empty()) return std::unexpected(xml.error());
  return {};
}

// The two spellings of true for an XML boolean. An absent attribute arrives as nullptr and counts
// as false.
bool truthy(const char* v) { return v && (std::string_view(v) == "1" || std::string_view(v) == "true"); }

// What the workbook part says about the others. The order of `sheets` is that of the file, and
// stream_xlsx uses the same indexes for the names it offers to choose_sheet.
struct Workbook {
  std::vector<SheetEntry> sheets;
  std::string shared_strings, styles;  // their parts, empty when the workbook has none
  bool date1904 = false;
};

// Reads the relationships first, then the workbook part, and joins the two so that each sheet name
// comes with the part that holds it.
std::expected<Workbook, std::string> read_workbook_part(const ZipParts& zip, const std::string& part) {
  auto rels = TRY(read_relationships(zip, part));
  Workbook wb;
  // Without a relationship (some generators write none), the parts where every writer puts them.
  wb.shared_strings = related_part(rels, "sharedStrings").value_or(resolve_target(part, "sharedStrings.xml"));
  wb.styles = related_part(rels, "styles").value_or(resolve_target(part, "styles.xml"));
  std::vector<std::pair<std::string, std::string>> named;  // name, relationship id
  TRY(parse_part(zip, part,
                      {[&](std::string_view name, const XML_Char** attrs) {
                         // Only the workbook's own: extensions of later versions bear the same name.
                         if (name == "workbookPr") wb.date1904 = truthy(attribute(attrs, "date1904"));
                         if (name != "sheet") return;
                         const char* n = attribute(attrs, "name");
                         // This is the relationship id (r:id), matched by its local name; sheetId
                         // is a different local name and is not confused with it.
                         const char* id = attribute(attrs, "id");
                         // A sheet without an id is kept with an empty one, so it still appears in
                         // the list of names; only its part stays unknown.
                         if (n) named.emplace_back(n, id ? id : "");
                       },
                       nullptr, nullptr}));
  for (auto& [n, id] : named) {
    auto it = rels.find(id);
    wb.sheets.push_back({n, it == rels.end() ? std::string() : it->second.target});
  }
  return wb;
}

// Past the cell limit, a text is not kept: its string is marked and refused where a cell uses it.
std::expected<TextList, std::string> read_shared_strings(const ZipParts& zip, const std::string& part) {
  TextList out;
  if (part.empty() || !zip.has(part)) return out;
  std::string current;
  bool current_over = false;
  // Text counts only inside si and t and outside rPh, which holds a phonetic reading of the text
  // and not the text itself.
  int in_si = 0, in_t = 0, in_phonetic = 0;
  std::string refused;
  TRY(parse_part(zip, part,
                      {[&](std::string_view name, const XML_Char**) {
                         // The buffer is cleared for each item, not for each t: a rich text cut
                         // into the runs "Jan" and "uary" is joined as "January".
                         if (name == "si") in_si = 1, current.clear(), current_over = false;
                         else if (name == "rPh") ++in_phonetic;
                         else if (name == "t") ++in_t;
                       },
                       [&](std::string_view name) {
                         if (name == "si") {
                           if (!current_over) decode_ooxml_escapes(current);
                           // Going over a limit does not stop the parser. The message is kept and
                           // turns the whole result into an error once the part has been read.
                           if (out.size() >= max_sheet_cells || current.size() > max_sheet_text_bytes - out.text.size())
                             refused = i18n::translate_owned("la table des textes partagés dépasse les limites d'une feuille");
                           else if (current_over)
                             out.add_too_long();
                           else
                             out.add(current);
                           in_si = 0;
                         } else if (name == "rPh") {
                           --in_phonetic;
                         } else if (name == "t") {
                           --in_t;
                         }
                       },
                       [&](std::string_view text) {
                         // Once an item is over the limit, its remaining text is dropped, so the
                         // buffer does not start growing again before the item ends.
                         if (!in_si || in_t <= 0 || in_phonetic != 0 || current_over) return;
                         // Escapes shorten a text at most sevenfold: beyond that it is over for sure.
                         if (current.size() + text.size() > max_cell_chars * 4 * 7) {
                           current_over = true;
                           current.clear();
                           return;
                         }
                         current.append(text);
                       }}));
  if (!refused.empty()) return std::unexpected(refused);
  return out;
}

// For each cell format (the s attribute), whether it shows a date.
std::expected<std::vector<bool>, std::string> read_date_styles(const ZipParts& zip, const std::string& part) {
  // An absent styles part gives an empty table, and numbers are then read as plain numbers.
  std::vector<bool> out;
  if (part.empty() || !zip.has(part)) return out;
  std::map<std::uint32_t, std::string> codes;
  std::vector<std::uint32_t> xf_formats;
  bool in_cell_xfs = false;
  TRY(parse_part(zip, part,
                      {[&](std::string_view name, const XML_Char** attrs) {
                         if (name == "numFmt") {
                           const char* id = attribute(attrs, "numFmtId");
                           const char* code = attribute(attrs, "formatCode");
                           if (id && code) codes[static_cast<std::uint32_t>(std::strtoul(id, nullptr, 10))] = code;
                         } else if (name == "cellXfs") {
                           // Other lists in the part, such as cellStyleXfs, hold xf elements too.
                           // A cell's s attribute counts only those in cellXfs, so the rest must
                           // not enter the numbering.
                           in_cell_xfs = true;
                         } else if (name == "xf" && in_cell_xfs) {
                           const char* id = attribute(attrs, "numFmtId");
                           // An xf without a format id still takes its place in the list, with 0,
                           // the general format. Skipping it would shift the styles after it.
                           xf_formats.push_back(id ? static_cast<std::uint32_t>(std::strtoul(id, nullptr, 10)) : 0);
                         }
                       },
                       [&](std::string_view name) {
                         if (name == "cellXfs") in_cell_xfs = false;
                       },
                       nullptr}));
  // Custom codes are looked up after the whole part is read, so it does not matter whether they
  // came before the formats that use them.
  for (auto id : xf_formats) {
    auto it = codes.find(id);
    out.push_back(is_date_format(id, it == codes.end() ? std::string_view() : std::string_view(it->second)));
  }
  return out;
}

// from_chars does not depend on the locale but accepts neither leading spaces nor a plus sign, so
// both are removed first: " +12.5" gives 12.5. A number beyond the range of a double, such as
// 1e999, gives nullopt, and end_cell then keeps it as text.
std::optional<double> parse_number(std::string_view text) {
  while (!text.empty() && (text.front() == ' ')) text.remove_prefix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc()) return std::nullopt;
  return v;
}

}  // namespace

// Opens the package and reads the sheet whole; the null `blocks` is what tells stream_xlsx not to
// stream rows out.
WorkbookResult read_xlsx(const std::string& bytes, const std::optional<std::string>& sheet) {
  auto zip = ZipParts::open(bytes);
  if (!zip) return workbook_fail(Kind::open, zip.error());
  return stream_xlsx(*zip, sheet, nullptr);
}

WorkbookResult stream_xlsx(const ZipParts& package, const std::optional<std::string>& sheet, RowBlocks* blocks) {
  const ZipParts* zip = &package;
  auto main = find_workbook_part(*zip, "xl/workbook.xml");
  // A main part ending in .bin is a binary workbook, which read_xlsb handles; its records are not
  // XML.
  if (!main || part_key(*main).ends_with(".bin"))
    return workbook_fail(Kind::open, i18n::translate_owned("ce n'est pas un classeur xlsx"));
  auto wb = read_workbook_part(*zip, *main);
  if (!wb) return workbook_fail(Kind::open, wb.error());
  SheetData out;
  for (const auto& s : wb->sheets) out.sheets.push_back(s.name);
  auto chosen = TRY(choose_sheet(out.sheets, sheet));
  // A reference into wb, which therefore has to outlive the reading; sheet_fail uses it as well.
  const SheetEntry& entry = wb->sheets[chosen];
  out.sheet = entry.name;
  auto sheet_fail = [&](std::string text) { return workbook_fail(Kind::sheet, std::move(text), entry.name); };

  auto strings = read_shared_strings(*zip, wb->shared_strings);
  if (!strings) return sheet_fail(strings.error());
  auto dates = read_date_styles(*zip, wb->styles);
  if (!dates) return sheet_fail(dates.error());

  // Each cell goes to the grid as its end tag comes: the rows are never held apart from the
  // table they make. A cell's text is measured while it comes in and refused past what a cell
  // may hold, before it is copied anywhere; a refused cell ends the reading.
  SheetGrid grid;
  grid.stream_to(blocks);
  // Both count from 1; 0 means that no position is known yet, and end_cell drops a cell for which
  // either is 0.
  std::uint64_t row = 0, col = 0;
  std::string type, value, inline_text;
  std::size_t style = 0;
  bool in_cell = false, in_v = false, in_is = false, in_t = false, too_long = false;
  int in_phonetic = 0;
  // The lambdas below need the parser before it exists. The pointer is set once it is built and
  // before the first chunk is fed.
  XmlStream* xml_ptr = nullptr;
  const std::size_t max_cell_xml = max_cell_chars * 4 * 7;  // UTF-8 at 4 bytes, escapes at 7 a unit
  // The message goes to the grid and the parser is stopped. expat may still make a few calls after
  // a stop, so too_long also shuts the text handler.
  auto cell_over = [&] {
    too_long = true;
    grid.fail(i18n::translate_owned("une cellule dépasse 32 767 caractères"));
    xml_ptr->stop();
  };
  // Runs at the cell's end tag, when its value is complete. The t attribute decides how the value
  // is read, and the result goes to the grid at the current row and column.
  auto end_cell = [&] {
    std::string_view text;
    bool counted = false;
    CellValue cell;
    // `text` is only a view, so the string it may point to is declared out here to live until
    // grid.put.
    std::string number;
    if (type == "s") {
      auto index = parse_number(value);
      // A shared-string cell without a readable index is left empty; only an index outside the
      // table is an error.
      if (!index) return;
      // A text the table does not hold: the part is lost or cut short, and every such cell would
      // come out empty without a word.
      if (*index < 0 || *index >= double(strings->size())) {
        grid.fail(i18n::translate_owned(missing_shared_text));
        xml_ptr->stop();
        return;
      }
      const auto i = static_cast<std::size_t>(*index);
      if (strings->too_long(i)) return cell_over();
      text = strings->at(i), counted = true;
    } else if (type == "inlineStr") {
      decode_ooxml_escapes(inline_text);
      // Inline text and the str and d values are taken as written once escapes are decoded; d is
      // not turned into a date serial.
      text = inline_text;
    } else if (type == "str" || type == "d") {
      decode_ooxml_escapes(value);
      text = value;
    } else {
      if (type == "b") {
        // An empty value leaves the cell at its default kind instead of making it false.
        if (!value.empty()) cell.kind = CellValue::Kind::boolean, cell.boolean = value != "0";
      } else if (type == "e") {
        cell.kind = CellValue::Kind::error;
      } else if (auto n = parse_number(value)) {
        const bool date = style < dates->size() && (*dates)[style];
        cell.kind = date ? CellValue::Kind::date : CellValue::Kind::number;
        // Moves 1904 serials onto the 1900 system, 1462 days apart, and only for dates: 10 becomes
        // 1472 under a date style and stays 10 otherwise.
        cell.number = date && wb->date1904 ? *n + 1462 : *n;
      } else if (!value.empty()) {
        cell.kind = CellValue::Kind::text, cell.text = value;
      }
      number = cell_text(cell);
      text = number;
    }
    // A refusal by the grid stops the parser, and the grid's error is read after the stream.
    if (row && col && !grid.put(row, col, text, counted)) xml_ptr->stop();
  };
  XmlStream xml(
      {[&](std::string_view name, const XML_Char** attrs) {
         // Used only when rows are streamed out. The last corner of the range gives the expected
         // row count: "A1:D20" gives 20, and a lone "B7" gives 7. The file may claim anything, so
         // the hint is capped at the sheet's limit.
         if (name == "dimension" && blocks) {
           const char* ref = attribute(attrs, "ref");
           const char* last = ref ? std::strchr(ref, ':') : nullptr;
           auto parsed = parse_cell_ref(last ? last + 1 : ref ? ref : "");
           if (parsed) blocks->rows_hint = std::min<std::uint64_t>(parsed->row, max_sheet_rows);
         } else if (name == "row") {
           const char* rr = attribute(attrs, "r");
           // A row without a number follows the one before it. The column restarts at 0 so that a
           // first cell without a reference lands in column 1.
           row = rr ? std::strtoull(rr, nullptr, 10) : row + 1;
           col = 0;
         } else if (name == "c") {
           in_cell = true;
           const char* ref = attribute(attrs, "r");
           auto parsed = ref ? parse_cell_ref(ref) : std::nullopt;
           if (parsed) {
             // A reference overrides the running position, and a cell without a usable one goes
             // just right of the previous cell: after C5 it takes column 4. A parsed row of 0
             // leaves the row element's number in place.
             col = parsed->col;
             if (parsed->row) row = parsed->row;
           } else {
             ++col;
           }
           const char* t = attribute(attrs, "t");
           type = t ? t : "n";
           const char* s = attribute(attrs, "s");
           style = s ? std::strtoull(s, nullptr, 10) : 0;
           // Without this, a cell that has no value would take over the text of the cell before
           // it.
           value.clear(), inline_text.clear();
         } else if (in_cell && name == "v") {
           in_v = true;
         } else if (in_cell && name == "is") {
           in_is = true;
         } else if (in_is && name == "t") {
           in_t = true;
         } else if (in_is && name == "rPh") {
           ++in_phonetic;
         }
       },
       [&](std::string_view name) {
         if (name == "v") {
           in_v = false;
         } else if (name == "t") {
           in_t = false;
         } else if (name == "rPh") {
           --in_phonetic;
         } else if (name == "is") {
           in_is = false;
         } else if (name == "c" && in_cell) {
           in_cell = false;
           end_cell();
         }
       },
       [&](std::string_view text) {
         // Text outside these elements, such as a formula in f, goes nowhere. Phonetic readings
         // inside inline strings are left out too.
         std::string* into = in_v ? &value : in_t && in_phonetic == 0 ? &inline_text : nullptr;
         if (!into || too_long) return;
         if (into->size() + text.size() > max_cell_xml) return cell_over();
         into->append(text);
       }},
      spreadsheetml_namespaces);
  xml_ptr = &xml;
  auto r = zip->stream(entry.part, [&](std::string_view chunk) { return xml.feed(chunk) && !xml.stopped(); });
  if (!r) return sheet_fail(r.error());
  // The grid is asked before the parser: when it refuses a cell the parser is merely stopped, with
  // no error of its own.
  if (!grid.error().empty()) return sheet_fail(grid.error());
  // Closes the document so that a sheet cut off in the middle is an error and not a shorter table.
  if (!xml.stopped() && !xml.feed({}, true)) return sheet_fail(xml.error());
  if (!xml.error().empty()) return sheet_fail(xml.error());
  out.records = grid.records(out.width);
  // Read whole, the grid moved the columns to the range's already.
  out.first_column = blocks ? grid.first_column() : 0;
  return out;
}

}  // namespace ruvarivedo::lists
