// Workbooks that claim more than they hold: cells far apart, row and column numbers past any
// sheet, repeat counts that multiply, one long text referenced over and over. Each is a few
// hundred bytes, made here; none may cost more than the cells it really holds, and those past a
// sheet's limits are refused with a message that names the limit.
#include <gtest/gtest.h>
#include <zip.h>

#include "campaign/lists/workbook.hpp"
#include "campaign/lists/xls_wire.hpp"
#include "campaign/lists/zip_package.hpp"
#include "support/checkout.hpp"
#include "support/files.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::lists::hostile_sheets {
namespace {

namespace fs = std::filesystem;

using testing::write_package;

void write_xlsx(const fs::path& path, const std::string& rows, const std::string& shared = {}) {
  std::vector<std::pair<std::string, std::string>> parts = {
      {"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="Feuil1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels", R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)"},
      {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"}};
  if (!shared.empty()) parts.push_back({"xl/sharedStrings.xml", "<sst>" + shared + "</sst>"});
  write_package(path, parts);
}

void write_ods(const fs::path& path, const std::string& rows) {
  write_package(path, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                       {"content.xml", R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"><office:body><office:spreadsheet>)"
                                       R"(<table:table table:name="Feuille1">)" + rows +
                                           "</table:table></office:spreadsheet></office:body></office:document-content>"}});
}

// xlsb records: type and size as 7-bit numbers, then the payload.
std::string varint(std::uint32_t n) {
  std::string out;
  do {
    out.push_back(static_cast<char>((n & 0x7F) | (n > 0x7F ? 0x80 : 0)));
    n >>= 7;
  } while (n);
  return out;
}
std::string u32(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string rec(std::uint32_t type, const std::string& payload) { return varint(type) + varint(static_cast<std::uint32_t>(payload.size())) + payload; }
std::string wide(const std::string& ascii) {
  std::string out = u32(static_cast<std::uint32_t>(ascii.size()));
  for (char c : ascii) out += c, out += '\0';
  return out;
}
void write_xlsb(const fs::path& path, std::uint32_t row, std::uint32_t col) {
  const std::string sheet = rec(0x00, u32(row) + std::string(13, '\0')) + rec(0x02, u32(col) + u32(0) + u32((7u << 2) | 2));
  write_package(path, {{"xl/workbook.bin", rec(0x9C, u32(0) + u32(1) + wide("rId1") + wide("Feuil1"))},
                       {"xl/_rels/workbook.bin.rels", R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.bin"/></Relationships>)"},
                       {"xl/worksheets/sheet1.bin", sheet}});
}

std::string repeated(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Cells at the two far corners of the largest sheet, in each format that can name them: the
// range is the whole sheet, the rows hold the two cells alone.
TEST(HostileSheets, FarApartCellsCostOnlyThemselves) {
  testing::TempHome home;
  const fs::path dir = home.root / "home";
  write_xlsx(dir / "corners.xlsx", R"(<row r="1"><c r="A1" t="inlineStr"><is><t>a</t></is></c></row>)"
                                   R"(<row r="1048576"><c r="XFD1048576"><v>7</v></c></row>)");
  write_ods(dir / "corners.ods", R"(<table:table-row><table:table-cell office:value-type="string"><text:p>a</text:p></table:table-cell></table:table-row>)"
                                 R"(<table:table-row table:number-rows-repeated="1048574"><table:table-cell table:number-columns-repeated="16384"/></table:table-row>)"
                                 R"(<table:table-row><table:table-cell table:number-columns-repeated="16383"/>)"
                                 R"(<table:table-cell office:value-type="float" office:value="7"/></table:table-row>)"
                                 R"(<table:table-row table:number-rows-repeated="99999999999999999999"><table:table-cell table:number-columns-repeated="99999999999999999999"/></table:table-row>)");
  for (const char* name : {"corners.xlsx", "corners.ods"}) {
    auto r = read_workbook(dir / name, std::nullopt);
    ASSERT_TRUE(r) << name << ": " << r.error().message;
    EXPECT_EQ(r->width, 16384u) << name;
    ASSERT_EQ(r->records.size(), 1048576u) << name;
    EXPECT_EQ(r->records.ends.size(), 2u) << name;  // no empty cell is stored
    EXPECT_EQ(r->records.cell(0, 0), "a");
    EXPECT_EQ(r->records.cell(1048575, 16383), "7");
    EXPECT_EQ(r->records.cell(1048575, 16382), "");
    EXPECT_EQ(r->records.row_size(5), 0u);
  }
  write_xlsb(dir / "corner.xlsb", 1048575, 16383);
  auto r = read_workbook(dir / "corner.xlsb", std::nullopt);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->records.size(), 1u);
  EXPECT_EQ(r->records.cell(0, 0), "7");
}

TEST(HostileSheets, ClaimsPastTheLimitsAreRefusedNamingTheLimit) {
  testing::TempHome home;
  const fs::path dir = home.root / "home";
  const std::string text_cell = R"(<table:table-cell office:value-type="string"><text:p>x</text:p></table:table-cell>)";
  const std::string long_text(40000, 'a');
  write_xlsx(dir / "far-row.xlsx", R"(<row r="1048577"><c r="A1048577"><v>1</v></c></row>)");
  write_xlsx(dir / "far-row-attr.xlsx", R"(<row r="18446744073709551615"><c><v>1</v></c></row>)");
  write_xlsx(dir / "far-col.xlsx", R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)");
  // One long text, shared by a thousand cells: refused at the first.
  write_xlsx(dir / "long-shared.xlsx", repeated(R"(<row><c t="s"><v>0</v></c></row>)", 1000), "<si><t>" + long_text + "</t></si>");
  write_ods(dir / "repeated-rows.ods", R"(<table:table-row table:number-rows-repeated="1048577">)" + text_cell + "</table:table-row>");
  write_ods(dir / "repeated-cols.ods",
            R"(<table:table-row><table:table-cell table:number-columns-repeated="18446744073709551615" office:value-type="string"><text:p>x</text:p></table:table-cell></table:table-row>)");
  // 1 000 000 rows of 100 cells, from one row of one cell.
  write_ods(dir / "repeated-both.ods",
            R"(<table:table-row table:number-rows-repeated="1000000"><table:table-cell table:number-columns-repeated="100" office:value-type="string"><text:p>x</text:p></table:table-cell></table:table-row>)");
  write_ods(dir / "spaces.ods",
            R"(<table:table-row><table:table-cell office:value-type="string"><text:p>)" + repeated(R"(<text:s text:c="1000"/>)", 200) +
                "</text:p></table:table-cell></table:table-row>");
  write_xlsb(dir / "far-row.xlsb", 0xFFFFFFFFu, 0);
  write_xlsb(dir / "far-col.xlsb", 0, 0xFFFFFFFFu);
  struct Case {
    std::string file, limit;
  } cases[] = {
      {"far-row.xlsx", "la feuille dépasse 1 048 576 lignes"},
      {"far-row-attr.xlsx", "la feuille dépasse 1 048 576 lignes"},
      {"far-col.xlsx", "la feuille dépasse 16 384 colonnes"},
      {"long-shared.xlsx", "une cellule dépasse 32 767 caractères"},
      {"repeated-rows.ods", "la feuille dépasse 1 048 576 lignes"},
      {"repeated-cols.ods", "la feuille dépasse 16 384 colonnes"},
      {"repeated-both.ods", "la feuille dépasse 25 000 000 cellules remplies"},
      {"spaces.ods", "une cellule dépasse 32 767 caractères"},
      {"far-row.xlsb", "la feuille dépasse 1 048 576 lignes"},
      {"far-col.xlsb", "la feuille dépasse 16 384 colonnes"},
  };
  for (const auto& c : cases) {
    auto r = read_workbook(dir / c.file, std::nullopt);
    ASSERT_FALSE(r) << c.file;
    const std::string sheet = c.file.ends_with(".ods") ? "Feuille1" : "Feuil1";
    EXPECT_EQ(r.error().message, "Lecture de la feuille « " + sheet + " » impossible : " + c.limit) << c.file;
  }
  // Just inside the limits is read.
  write_xlsx(dir / "long-enough.xlsx", R"(<row><c t="s"><v>0</v></c></row>)", "<si><t>" + std::string(32767, 'a') + "</t></si>");
  auto inside = read_workbook(dir / "long-enough.xlsx", std::nullopt);
  ASSERT_TRUE(inside) << inside.error().message;
  EXPECT_EQ(inside->records.cell(0, 0).size(), 32767u);
}

// An xls file is read by the helper process; with another extension it is found by its
// signature, after the ZIP formats; a file of no known signature never reaches the helper.
TEST(HostileSheets, XlsGoesThroughTheHelperAndOnlyWithItsSignature) {
  testing::TempHome home;
  const fs::path dir = home.root / "home";
  const std::string xls = testing::slurp(fs::path(testing::source_dir()) / "tests/fixtures/imports/contacts.xls");
  testing::put(dir / "contacts.dat", xls);
  auto r = read_workbook(dir / "contacts.dat", "Autre feuille");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->records.cell(1, 0), "carla@exemple.org");
  testing::put(dir / "letter.dat", "Bonjour, ceci est une lettre.\n");
  auto letter = read_workbook(dir / "letter.dat", std::nullopt);
  ASSERT_FALSE(letter);
  EXPECT_EQ(letter.error().message, "Lecture de « letter.dat » impossible : format de classeur non reconnu");
  // Cut short or damaged, the file gives a message, never harm: every answer is either the
  // sheets or an unreadable file.
  for (std::size_t cut : {xls.size() / 2, xls.size() - 1, std::size_t(600)}) {
    testing::put(dir / "cut.xls", xls.substr(0, cut));
    auto c = read_workbook(dir / "cut.xls", std::nullopt);
    if (!c) {
      EXPECT_TRUE(c.error().message.starts_with("Lecture de")) << c.error().message;
    }
  }
}

// The helper's answer is trusted for nothing: cut anywhere or with a byte changed, it is refused
// or read into rows that keep their shape.
TEST(HostileSheets, AHelperAnswerCutOrChangedIsRefused) {
  SheetData d;
  d.sheets = {"Feuil1", "Feuil2"};
  d.sheet = "Feuil1";
  d.width = 3;
  d.records.begin_row();
  d.records.add_cell_at(0, "a");
  d.records.add_cell_at(2, "c");
  d.records.begin_row();
  d.records.begin_row();
  d.records.add_cell_at(1, "b");
  const std::string answer = encode_workbook_result(WorkbookResult(d));
  auto back = decode_workbook_result(answer);
  ASSERT_TRUE(back && *back);
  EXPECT_EQ((*back)->sheets, d.sheets);
  EXPECT_EQ((*back)->records.cell(0, 2), "c");
  EXPECT_EQ((*back)->records.cell(2, 1), "b");
  EXPECT_EQ((*back)->records.row_size(1), 0u);
  for (std::size_t cut = 0; cut < answer.size(); ++cut) EXPECT_FALSE(decode_workbook_result(answer.substr(0, cut))) << cut;
  for (std::size_t at = 0; at < answer.size(); ++at) {
    std::string changed = answer;
    changed[at] = static_cast<char>(changed[at] ^ 0x5A);
    auto c = decode_workbook_result(changed);
    if (!c || !*c) continue;
    const auto& rows = (*c)->records;
    for (std::size_t r = 0; r < rows.size(); ++r) EXPECT_LE(rows.row_size(r), (*c)->width) << at;
  }
  auto error = decode_workbook_result(encode_workbook_result(
      WorkbookResult(std::unexpected(WorkbookError{WorkbookError::Kind::missing_sheet, {}, "X"}))));
  ASSERT_TRUE(error && !*error);
  EXPECT_EQ(error->error().sheet, "X");
}

}  // namespace
}  // namespace ruvarivedo::lists::hostile_sheets
