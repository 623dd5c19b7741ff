// Files as other programs write them, made here from the formats' documentation and imported as the
// window imports them (its preview, then its commit of what the preview proposed): xlsx and xlsb
// packages encrypted with Excel's built-in password in the standard and the agile schemes, and an
// Excel 95 workbook obfuscated by XOR under it (each beside one under a password of the user's);
// ZIP archives whose local headers differ from their directory (data descriptors, an extra
// field) as valid writers leave them; an Excel 4 worksheet with dates in two formats; an Excel 95
// workbook in Cyrillic with no CODEPAGE record; a compound file whose header over-counts its
// mini FAT; numbers of 10^15 and more; vCard lines folded inside a character.
#include <gtest/gtest.h>

#include <zip.h>

#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/base64.hpp"
#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/lists/office_encryption.hpp"
#include "campaign/lists/package_decrypt.hpp"
#include "campaign/lists/reading_progress.hpp"
#include "campaign/lists/sheet_rows.hpp"
#include "campaign/lists/vcard_reader.hpp"
#include "campaign/lists/workbook.hpp"
#include "campaign/lists/xls_file.hpp"
#include "campaign/lists/zip_package.hpp"
#include "support/files.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::lists::other_writers {
namespace {

namespace fs = std::filesystem;
using testing_rows::fixture;
using testing_rows::Rows;
using testing_rows::rows_of;
using json = nlohmann::json;
using namespace testing::xls;
using namespace testing::office_encryption;

const std::string locked_text = " est protégé par un mot de passe : enregistrez-le sans mot de passe puis importez-le.";

// The XOR obfuscation of Excel 95: the key, the verifier and the 16-byte array made from the
// password; each byte of a record's data rotated left by 5 bits, then XORed with the array from
// the index that the end of the record's data gives. BOF and FILEPASS stay clear, and so does the
// sheet's position in BOUNDSHEET.
namespace xor95 {
const std::uint16_t initial[15] = {0xE1F0, 0x1D0F, 0xCC9C, 0x84C0, 0x110C, 0x0E10, 0xF1CE, 0x313E,
                                   0x1872, 0xE139, 0xD40F, 0x84F9, 0x280C, 0xA96A, 0x4EC3};
const std::uint16_t matrix[105] = {
    0xAEFC, 0x4DD9, 0x9BB2, 0x2745, 0x4E8A, 0x9D14, 0x2A09, 0x7B61, 0xF6C2, 0xFDA5, 0xEB6B, 0xC6F7, 0x9DCF, 0x2BBF,
    0x4563, 0x8AC6, 0x05AD, 0x0B5A, 0x16B4, 0x2D68, 0x5AD0, 0x0375, 0x06EA, 0x0DD4, 0x1BA8, 0x3750, 0x6EA0, 0xDD40,
    0xD849, 0xA0B3, 0x5147, 0xA28E, 0x553D, 0xAA7A, 0x44D5, 0x6F45, 0xDE8A, 0xAD35, 0x4A4B, 0x9496, 0x390D, 0x721A,
    0xEB23, 0xC667, 0x9CEF, 0x29FF, 0x53FE, 0xA7FC, 0x5FD9, 0x47D3, 0x8FA6, 0x0F6D, 0x1EDA, 0x3DB4, 0x7B68, 0xF6D0,
    0xB861, 0x60E3, 0xC1C6, 0x93AD, 0x377B, 0x6EF6, 0xDDEC, 0x45A0, 0x8B40, 0x06A1, 0x0D42, 0x1A84, 0x3508, 0x6A10,
    0xAA51, 0x4483, 0x8906, 0x022D, 0x045A, 0x08B4, 0x1168, 0x76B4, 0xED68, 0xCAF1, 0x85C3, 0x1BA7, 0x374E, 0x6E9C,
    0x3730, 0x6E60, 0xDCC0, 0xA9A1, 0x4363, 0x86C6, 0x1DAD, 0x3331, 0x6662, 0xCCC4, 0x89A9, 0x0373, 0x06E6, 0x0DCC,
    0x1021, 0x2042, 0x4084, 0x8108, 0x1231, 0x2462, 0x48C4};
const std::uint8_t pad[15] = {0xBB, 0xFF, 0xFF, 0xBA, 0xFF, 0xFF, 0xB9, 0x80, 0x00, 0xBE, 0x0F, 0x00, 0xBF, 0x0F, 0x00};

std::uint16_t key(const std::string& pw) {
  std::uint16_t k = initial[pw.size() - 1];
  int element = 104;
  for (auto it = pw.rbegin(); it != pw.rend(); ++it) {
    unsigned c = static_cast<unsigned char>(*it);
    for (int b = 0; b < 7; ++b, c <<= 1, --element)
      if (c & 0x40) k ^= matrix[element];
  }
  return k;
}
std::uint16_t verifier(const std::string& pw) {
  std::uint16_t v = 0;
  const std::string bytes = std::string(1, static_cast<char>(pw.size())) + pw;
  for (auto it = bytes.rbegin(); it != bytes.rend(); ++it)
    v = static_cast<std::uint16_t>((((v & 0x4000) ? 1 : 0) | ((v * 2) & 0x7FFF)) ^ static_cast<unsigned char>(*it));
  return v ^ 0xCE4B;
}
std::uint8_t xor_ror(unsigned a, unsigned b) {
  const unsigned x = (a ^ b) & 0xFF;
  return static_cast<std::uint8_t>(((x >> 1) | (x << 7)) & 0xFF);
}
std::vector<std::uint8_t> array(const std::string& pw) {
  const std::uint16_t k = key(pw);
  const unsigned hi = k >> 8, lo = k & 0xFF;
  std::vector<std::uint8_t> a(16);
  int index = static_cast<int>(pw.size());
  if (index % 2 == 1) {
    a[index] = xor_ror(pad[0], hi);
    --index;
    a[index] = xor_ror(static_cast<unsigned char>(pw.back()), lo);
  }
  while (index > 0) {
    --index;
    a[index] = xor_ror(static_cast<unsigned char>(pw[index]), hi);
    --index;
    a[index] = xor_ror(static_cast<unsigned char>(pw[index]), lo);
  }
  for (int at = 15, p = 15 - static_cast<int>(pw.size()); p > 0;) {
    a[at--] = xor_ror(pad[p--], hi);
    a[at--] = xor_ror(pad[p--], lo);
  }
  return a;
}
std::string obfuscate(const std::string& plain, const std::string& pw) {
  const auto a = array(pw);
  std::string out = plain;
  for (std::size_t pos = 0; pos + 4 <= plain.size();) {
    const unsigned type = static_cast<unsigned char>(plain[pos]) | (static_cast<unsigned char>(plain[pos + 1]) << 8);
    const std::size_t len = static_cast<unsigned char>(plain[pos + 2]) | (static_cast<unsigned char>(plain[pos + 3]) << 8);
    const std::size_t data = pos + 4;
    const std::size_t clear = type == rec::bof || type == rec::filepass ? len : type == rec::boundsheet ? 4 : 0;
    for (std::size_t j = clear; j < len; ++j) {
      const unsigned v = static_cast<unsigned char>(plain[data + j]);
      out[data + j] = static_cast<char>((((v << 5) | (v >> 3)) & 0xFF) ^ a[(data + len + j) % 16]);
    }
    pos = data + len;
  }
  return out;
}
}  // namespace xor95

// An Excel 95 workbook of texts in Windows-1252 bytes, obfuscated under a password.
Rows biff5_rows() {
  Rows rows = {{"E-mail", "Nom"}};
  for (int i = 0; i < 60; ++i) rows.push_back({"contact" + std::to_string(i) + "@exemple.fr", "Hélène Dupré " + std::to_string(i)});
  return rows;
}
std::string latin1(const std::string& utf8) {  // "é" and "è" only
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i)
    out += static_cast<unsigned char>(utf8[i]) == 0xC3 ? static_cast<char>(static_cast<unsigned char>(utf8[++i]) + 0x40) : utf8[i];
  return out;
}
// `biff`: 8 for the same obfuscation in an Excel 97 workbook, its encryption record naming it.
std::string obfuscated_book(const std::string& password, int biff = 5) {
  std::string cells;
  const Rows rows = biff5_rows();
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      std::u16string wide;
      for (unsigned char b : latin1(rows[r][c])) wide.push_back(b);
      cells += record(rec::label, cell(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)) +
                                      (biff == 5 ? text5(latin1(rows[r][c])) : text8(wide)));
    }
  const std::string filepass =
      record(rec::filepass, (biff == 5 ? "" : u16(0)) + u16(xor95::key(password)) + u16(xor95::verifier(password)));
  const std::string plain = workbook_stream(biff, filepass + record(rec::codepage, u16(1252)), {{"Contacts", 0, cells}});
  return compound_file(biff == 5 ? u"Book" : u"Workbook", xor95::obfuscate(plain, password));
}

// An Excel 95 workbook with no CODEPAGE record: its default font says the character set.
std::string biff5_without_code_page(std::uint8_t charset, const std::string& sheet, const std::vector<std::string>& texts) {
  const std::string font = record(0x0031, u16(200) + u16(0) + u16(0x7FFF) + u16(400) + u16(0) + u8(0) + u8(0) + u8(charset) +
                                              u8(0) + text5("Arial Cyr", 1));
  std::string cells;
  for (std::size_t i = 0; i < texts.size(); ++i) cells += record(rec::label, cell(0, static_cast<std::uint32_t>(i)) + text5(texts[i]));
  return compound_file(u"Book", workbook_stream(5, font + font, {{sheet, 0, cells}}));
}

// An Excel 4 worksheet as Excel 4 writes it: its FORMAT records begin with two unused bytes
// (zero), their order giving their index; cell formats point at them; a date, a date with its
// time and an amount, in the 1904 date system.
std::string excel4_dates() {
  std::string globals = record(rec::codepage, u16(1252)) + record(rec::datemode, u16(1));
  for (std::string code : {"General", "0.00", "dd/mm/yyyy", "dd/mm/yyyy hh:mm"})
    globals += record(0x041E, u16(0) + u8(code.size()) + code);
  for (int format : {0, 2, 3, 1}) globals += record(0x0443, u8(0) + u8(format) + std::string(10, '\0'));
  auto label = [](std::uint32_t col, std::string_view s) { return record(0x0204, cell(0, col) + u16(s.size()) + std::string(s)); };
  const std::string cells = label(0, "E-mail") + label(1, "Inscription") + label(2, "Relance") + label(3, "Montant") +
                            record(0x0204, cell(1, 0) + u16(16) + "alice@exemple.fr") + record(0x0203, cell(1, 1, 1) + f64(37673)) +
                            record(0x0203, cell(1, 2, 2) + f64(37673.5625)) + record(0x0203, cell(1, 3, 3) + f64(12.5));
  return record(0x0409, u16(0) + u16(0x0010) + u16(0)) + globals + cells + record(rec::eof, "");
}

// A compound file whose header counts more mini FAT sectors than the file holds.
std::string over_counted_mini_fat() {
  std::string book = compound_file(
      u"Workbook", workbook_stream(8, "", {{"Feuil1", 0, record(rec::label, cell(0, 0) + text8(u"E-mail")) +
                                                            record(rec::label, cell(1, 0) + text8(u"zoé@exemple.fr"))}}));
  book.replace(0x40, 4, u32(50));
  return book;
}

// xls files as other readers open them: a workbook stream with no compound file around it; a
// stream whose last cell record says it runs past the stream's end (its cell is there, its EOF is
// not); a shared text whose characters go on past an empty CONTINUE record.
std::string crafted_cells() {
  return record(rec::label, cell(0, 0) + text8(u"E-mail")) + record(rec::label, cell(0, 1) + text8(u"Montant")) +
         record(rec::label, cell(1, 0) + text8(u"zoé@exemple.fr")) + record(rec::number, cell(1, 1) + f64(12.5));
}
std::string raw_biff8() { return workbook_stream(8, "", {{"Feuil1", 0, crafted_cells()}}); }
std::string record_past_its_end() {
  std::string stream = raw_biff8();
  stream.resize(stream.size() - eof().size());
  stream += u16(rec::number) + u16(100) + cell(2, 1) + f64(42);
  return compound_file(u"Workbook", stream);
}
std::string empty_continuation() {
  // "E-m", then nothing, then "ail" (its flags byte first, as every piece of a text begins).
  const std::string sst = record(rec::sst, u32(1) + u32(1) + u16(6) + u8(0) + "E-m") + record(rec::continued, "") +
                          record(rec::continued, u8(0) + "ail");
  const std::string cells = record(rec::labelsst, cell(0, 0) + u32(0)) + record(rec::label, cell(1, 0) + text8(u"zoé@exemple.fr"));
  return compound_file(u"Workbook", workbook_stream(8, sst, {{"Feuil1", 0, cells}}));
}

// The parts of an xlsx of one sheet, its cells given as XML.
std::vector<std::pair<std::string, std::string>> sheet_parts(const std::string& rows) {
  return {{"[Content_Types].xml",
           R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
           R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
           R"(<Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" )"
           R"(ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
           R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>)"},
          {"_rels/.rels",
           R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
           R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
          {"xl/workbook.xml", R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
                              R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
                              R"(<sheets><sheet name="Feuil1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
          {"xl/_rels/workbook.xml.rels",
           R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" )"
           R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
          {"xl/worksheets/sheet1.xml",
           R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" + rows + "</sheetData></worksheet>"}};
}
const std::string contact_rows =
    R"(<row r="1"><c r="A1" t="inlineStr"><is><t>E-mail</t></is></c><c r="B1" t="inlineStr"><is><t>Ville</t></is></c></row>)"
    R"(<row r="2"><c r="A2" t="inlineStr"><is><t>zoé@exemple.fr</t></is></c><c r="B2" t="inlineStr"><is><t>Besançon</t></is></c></row>)";

std::uint32_t crc32(std::string_view data) {
  std::uint32_t c = 0xFFFFFFFF;
  for (unsigned char b : data) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

// A ZIP archive of stored parts as a streaming writer leaves it. `descriptor`: each part's CRC
// follows its data in a data descriptor, the local header holding the sizes but no CRC;
// `extra`: the local header's extra field ends with two bytes of padding after its block (what
// the local headers hold is read by nobody: the directory says where and what each part is).
std::string streamed_zip(const std::vector<std::pair<std::string, std::string>>& parts, bool descriptor, bool extra) {
  std::string out, directory;
  for (const auto& [name, data] : parts) {
    const std::uint32_t crc = crc32(data), offset = static_cast<std::uint32_t>(out.size());
    // An extended timestamp, then two bytes of padding that begin no block.
    const std::string extra_field = extra ? u16(0x5455) + u16(5) + u8(1) + u32(1703462400) + u8(1) + u8(2) : "";
    const std::string common = u16(descriptor ? 0x0008 : 0) + u16(0) + u16(0x6000) + u16(0x5A21);
    out += u32(0x04034B50) + u16(20) + common + u32(descriptor ? 0 : crc) + u32(data.size()) + u32(data.size()) +
           u16(name.size()) + u16(extra_field.size()) + name + extra_field + data;
    if (descriptor) out += u32(0x08074B50) + u32(crc) + u32(data.size()) + u32(data.size());
    directory += u32(0x02014B50) + u16(0x031E) + u16(20) + common + u32(crc) + u32(data.size()) + u32(data.size()) +
                 u16(name.size()) + u16(0) + u16(0) + u16(0) + u16(0) + u32(0) + u32(offset) + name;
  }
  const std::uint32_t at = static_cast<std::uint32_t>(out.size());
  return out + directory + u32(0x06054B50) + u16(0) + u16(0) + u16(parts.size()) + u16(parts.size()) +
         u32(directory.size()) + u32(at) + u16(0);
}

// What the window shows of a sheet: its headers (the first row unless it holds an address), then
// the sample's rows.
Rows window_view(const json& preview) {
  Rows out = {preview["headers"].get<std::vector<std::string>>()};
  for (const auto& row : preview["sample"]) out.push_back(row.get<std::vector<std::string>>());
  return out;
}
Rows expected_view(const Rows& rows) {
  Rows out;
  std::size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.size());
  const bool header = !rows.empty() && std::none_of(rows[0].begin(), rows[0].end(), [](const std::string& c) {
    return c.find('@') != std::string::npos;
  });
  std::vector<std::string> headers = header ? rows[0] : std::vector<std::string>();
  headers.resize(width);
  for (std::size_t i = 0; i < width; ++i)
    if (headers[i].empty()) headers[i] = "Colonne " + std::to_string(i + 1);
  out.push_back(headers);
  for (std::size_t r = header ? 1 : 0; r < rows.size() && out.size() <= 20; ++r) {
    out.push_back(rows[r]);
    out.back().resize(width);
  }
  return out;
}

struct OtherWriters : testing::BodiesFixture {
  void SetUp() override { ok("doc_new"); }

  // The import the window makes of what the preview showed, when it shows an address column (else
  // its button stays off): every row lands with each value in the column it was mapped to.
  void check_commit(const json& p, const json& path) {
    const json& mapping = p["mapping"];
    if (std::none_of(mapping.begin(), mapping.end(), [](const json& t) { return t["kind"] == "email"; })) return;
    const json source = {{"kind", "excel"}, {"path", path}, {"sheet", p["sheet"]}, {"header", p["header"]}};
    json r = ok("import_commit", {{"source", source}, {"mapping", mapping}, {"consentDeclared", false}, {"link", false},
                                  {"by", ""}, {"headers", p["headers"]}});
    const json grid = ok("view_rows", {{"offset", 0}, {"limit", 100}});
    const json& columns = r["info"]["columns"];
    std::size_t at = 0;
    for (const auto& row : p["sample"]) {
      if (std::all_of(row.begin(), row.end(), [](const json& c) { return c.get<std::string>().find_first_not_of(' ') == std::string::npos; }))
        continue;
      ASSERT_LT(at, grid.size());
      const json& landed = grid[at++];
      for (std::size_t c = 0; c < mapping.size(); ++c) {
        const json& t = mapping[c];
        if (t["kind"] == "email") {
          EXPECT_EQ(landed["email"], row[c]) << c;
        }
        if (t["kind"] != "newColumn" && t["kind"] != "column") continue;
        for (std::size_t k = 0; k < columns.size(); ++k)
          if (t["kind"] == "column" ? columns[k]["id"] == t["id"] : columns[k]["label"] == t["label"]) {
            EXPECT_EQ(landed["values"][k], row[c]) << "column " << c;
          }
      }
    }
    EXPECT_EQ(r["report"]["added"], p["totalRows"]);
    ok("undo");
  }
};

// A workbook of three sheets as LibreOffice saves it from this flat file: a table at B4 on the
// first, one at C9 on the second (a row of it with an empty cell), nothing on the third.
const std::string offset_fods = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:body><office:spreadsheet>
<table:table table:name="Contacts">
<table:table-row table:number-rows-repeated="3"><table:table-cell/></table:table-row>
<table:table-row><table:table-cell/><table:table-cell office:value-type="string"><text:p>E-mail</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Nom</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Ville</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell/><table:table-cell office:value-type="string"><text:p>anne@exemple.fr</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Dupré</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Besançon</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell/><table:table-cell office:value-type="string"><text:p>bruno@exemple.fr</text:p></table:table-cell><table:table-cell/><table:table-cell office:value-type="string"><text:p>Lyon</text:p></table:table-cell></table:table-row>
</table:table>
<table:table table:name="Relances">
<table:table-row table:number-rows-repeated="8"><table:table-cell/></table:table-row>
<table:table-row><table:table-cell table:number-columns-repeated="2"/><table:table-cell office:value-type="string"><text:p>Courriel</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Prénom</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Relance</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Note</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell table:number-columns-repeated="2"/><table:table-cell office:value-type="string"><text:p>zoe@exemple.fr</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Zoé</text:p></table:table-cell><table:table-cell/><table:table-cell office:value-type="string"><text:p>d</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell table:number-columns-repeated="2"/><table:table-cell office:value-type="string"><text:p>marc@exemple.fr</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Marc</text:p></table:table-cell><table:table-cell office:value-type="float" office:value="2"><text:p>2</text:p></table:table-cell><table:table-cell/></table:table-row>
</table:table>
<table:table table:name="Vide"><table:table-row><table:table-cell/></table:table-row></table:table>
</office:spreadsheet></office:body></office:document>
)";

TEST_F(OtherWriters, WorkbooksImportAsTheirWritersMeantOrAreRefusedSayingWhy) {
  const fs::path dir = home.root / "home";
  const std::string xlsx = testing::slurp(fixture("contacts.xlsx")), xlsb = testing::slurp(fixture("contacts.xlsb"));
  auto contacts = read_workbook(fixture("contacts.xlsx"), std::nullopt);
  ASSERT_TRUE(contacts) << contacts.error().message;
  const Rows contact_sheet = rows_of(*contacts);
  ASSERT_GT(contact_sheet.size(), 2u);
  testing::put(dir / "offset.fods", offset_fods);
  const std::string log = testing::shell(fmt::format(
      "cd {0} && HOME={0} timeout 180 soffice --headless -env:UserInstallation=file://{0}/profile --convert-to xlsx "
      "--outdir {0} {0}/offset.fods 2>&1", testing::quoted(dir)));
  const std::string offset_xlsx = testing::slurp(dir / "offset.xlsx");
  ASSERT_FALSE(offset_xlsx.empty()) << log;
  const std::vector<std::string> offset_sheets = {"Contacts", "Relances", "Vide"};
  const Rows offset_b4 = {{"E-mail", "Nom", "Ville"}, {"anne@exemple.fr", "Dupré", "Besançon"}, {"bruno@exemple.fr", "", "Lyon"}};
  const Rows offset_c9 = {{"Courriel", "Prénom", "Relance", "Note"}, {"zoe@exemple.fr", "Zoé", "", "d"}, {"marc@exemple.fr", "Marc", "2", ""}};
  auto binary = read_workbook(fixture("contacts.xlsb"), std::nullopt);
  ASSERT_TRUE(binary) << binary.error().message;
  const Rows binary_sheet = rows_of(*binary);

  std::string numbers;
  const char* values[] = {"999999999999999", "1E+15", "1.5E+15", "3.10101195608231E+17", "1.2345678901234567E+19",
                          "-9.87654321E+16", "1E+20", "1234.5678", "1E-7"};
  for (std::size_t i = 0; i < std::size(values); ++i)
    numbers += "<row r=\"" + std::to_string(i + 1) + "\"><c r=\"A" + std::to_string(i + 1) + "\"><v>" + values[i] + "</v></c></row>";
  testing::write_package(dir / "big-numbers.xlsx", sheet_parts(numbers));

  // Valid archives that the ZIP library's strict check refuses, and one of them damaged.
  const std::string descriptors = streamed_zip(sheet_parts(contact_rows), true, false);
  std::string damaged = descriptors;
  damaged[damaged.find("Besan")] = 'b';
  const std::map<std::string, std::string> zips = {{"data-descriptors.xlsx", descriptors},
                                                   {"extra-field.xlsx", streamed_zip(sheet_parts(contact_rows), false, true)}};
  for (const auto& [name, bytes] : zips) {
    testing::put(dir / name, bytes);
    int error = 0;
    zip_t* strict = zip_open((dir / name).c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    EXPECT_FALSE(strict) << name << ": the strict check takes it";
    if (strict) zip_close(strict);
  }

  struct Case {
    std::string file, bytes;  // bytes empty: already written
    std::vector<std::string> sheets;
    Rows rows;
    std::string refusal;  // set: the message instead of rows
    std::string sheet;    // set: chosen in the preview, the file read again for it
  };
  const Rows city = {{"E-mail", "Ville"}, {"zoé@exemple.fr", "Besançon"}};
  const std::string agile_file = agile_encrypted(xlsx, u"VelvetSweatshop");
  const std::vector<Case> cases = {
      {"agile.xlsx", agile_encrypted(xlsx, u"VelvetSweatshop"), contacts->sheets, contact_sheet},
      {"standard.xlsx", standard_encrypted(xlsx, u"VelvetSweatshop"), contacts->sheets, contact_sheet},
      {"agile.xlsb", agile_encrypted(xlsb, u"VelvetSweatshop"), binary->sheets, binary_sheet},
      {"agile-own-password.xlsx", agile_encrypted(xlsx, u"secret"), {}, {}, "« agile-own-password.xlsx »" + locked_text},
      {"standard-own-password.xlsx", standard_encrypted(xlsx, u"secret"), {}, {}, "« standard-own-password.xlsx »" + locked_text},
      // Opened by the built-in password, but cut short: damaged, not locked.
      {"agile-cut.xlsx", agile_encrypted(xlsx, u"VelvetSweatshop", 4096), {}, {},
       "Lecture de « agile-cut.xlsx » impossible : le fichier est endommagé ou incomplet"},
      {"standard-cut.xlsx", standard_encrypted(xlsx, u"VelvetSweatshop", 4096), {}, {},
       "Lecture de « standard-cut.xlsx » impossible : le fichier est endommagé ou incomplet"},
      {"xor95.xls", obfuscated_book("VelvetSweatshop"), {"Contacts"}, biff5_rows()},
      {"xor95-own-password.xls", obfuscated_book("secret"), {}, {}, "« xor95-own-password.xls »" + locked_text},
      {"xor97.xls", obfuscated_book("VelvetSweatshop", 8), {"Contacts"}, biff5_rows()},
      {"data-descriptors.xlsx", "", {"Feuil1"}, city},
      {"extra-field.xlsx", "", {"Feuil1"}, city},
      {"damaged-descriptors.xlsx", damaged, {}, {},
       "Lecture de la feuille « Feuil1 » impossible : la partie « xl/worksheets/sheet1.xml » est endommagée (fichier "
       "abîmé ou incomplet)"},
      {"raw-biff8.xls", raw_biff8(), {"Feuil1"}, {{"E-mail", "Montant"}, {"zoé@exemple.fr", "12.5"}}},
      {"raw-biff8.dat", raw_biff8(), {"Feuil1"}, {{"E-mail", "Montant"}, {"zoé@exemple.fr", "12.5"}}},
      {"record-past-its-end.xls", record_past_its_end(), {"Feuil1"},
       {{"E-mail", "Montant"}, {"zoé@exemple.fr", "12.5"}, {"", "42"}}},
      {"empty-continuation.xls", empty_continuation(), {"Feuil1"}, {{"E-mail"}, {"zoé@exemple.fr"}}},
      // The package's salt at the most the format allows, and one byte past it.
      {"salt-at-its-bound.xlsx", agile_encrypted(xlsx, u"VelvetSweatshop", 0, 100000, std::string(65536, 's')), contacts->sheets,
       contact_sheet},
      {"salt-past-its-bound.xlsx", agile_encrypted(xlsx, u"VelvetSweatshop", 0, 100000, std::string(65537, 's')), {}, {},
       "« salt-past-its-bound.xlsx »" + locked_text},
      // Cut short with the file (its package's last sectors gone), whatever its name: damaged.
      {"agile-file-cut.xlsx", agile_file.substr(0, agile_file.size() - 1000), {}, {},
       "Lecture de « agile-file-cut.xlsx » impossible : le fichier est endommagé ou incomplet"},
      {"agile-file-cut.xls", agile_file.substr(0, agile_file.size() - 1000), {}, {},
       "Lecture de « agile-file-cut.xls » impossible : le fichier est endommagé ou incomplet"},
      {"excel4-dates.xls", excel4_dates(), {"excel4-dates"},
       {{"E-mail", "Inscription", "Relance", "Montant"}, {"alice@exemple.fr", "22/02/2007", "22/02/2007 13:30", "12.5"}}},
      // Лист1 / Привет, ёж in Windows-1251; the same bytes under a Western font read as Windows-1252.
      {"cyrillic-fonts.xls", biff5_without_code_page(204, "\xCB\xE8\xF1\xF2" "1", {"\xCF\xF0\xE8\xE2\xE5\xF2", "\xB8\xE6"}),
       {"Лист1"}, {{"Привет", "ёж"}}},
      {"western-fonts.xls", biff5_without_code_page(0, "Feuil1", {"caf\xE9"}), {"Feuil1"}, {{"café"}}},
      {"mini-fat-over-counted.xls", over_counted_mini_fat(), {"Feuil1"}, {{"E-mail"}, {"zoé@exemple.fr"}}},
      // Tables that start anywhere, in a workbook of three sheets written by LibreOffice, then saved
      // with the built-in password in either scheme; the second sheet is chosen as the window
      // chooses it, by reading the file again.
      {"protected-b4.xlsx", agile_encrypted(offset_xlsx, u"VelvetSweatshop"), offset_sheets, offset_b4},
      {"protected-c9.xlsx", standard_encrypted(offset_xlsx, u"VelvetSweatshop"), offset_sheets, offset_c9, {}, "Relances"},
      // Renamed: read as what the bytes are.
      {"contacts-renamed.xls", xlsx, contacts->sheets, contact_sheet},
      {"contacts.dat", xlsx, contacts->sheets, contact_sheet},
      {"agile-renamed.xls", agile_encrypted(xlsx, u"VelvetSweatshop"), contacts->sheets, contact_sheet},
      {"big-numbers.xlsx", "", {"Feuil1"},
       {{"999999999999999"}, {"1000000000000000"}, {"1500000000000000"}, {"310101195608231000"}, {"12345678901234567000"},
        {"-98765432100000000"}, {"100000000000000000000"}, {"1234.5678"}, {"0.0000001"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    if (!c.bytes.empty()) testing::put(dir / c.file, c.bytes);
    const json first = {{"kind", "excel"}, {"path", (dir / c.file).string()}, {"sheet", nullptr}, {"header", nullptr}};
    if (!c.refusal.empty()) {
      EXPECT_EQ(error("import_preview", {{"source", first}}), c.refusal);
      continue;
    }
    json p = ok("import_preview", {{"source", first}});
    if (!c.sheet.empty() && p.is_object()) {
      // The window sends the sheet chosen, the header as the preview showed it.
      p = ok("import_preview", {{"source", {{"kind", "excel"}, {"path", first["path"]}, {"sheet", c.sheet}, {"header", p["header"]}}}});
    }
    if (!p.is_object()) continue;  // ok() said why
    EXPECT_EQ(p["sheets"], json(c.sheets));
    EXPECT_EQ(window_view(p), expected_view(c.rows));
    check_commit(p, first["path"]);
  }
}

// RFC 6350 folds octets: a writer may cut a line inside a character of two or three bytes, and
// the file is still UTF-8 once the lines are joined.
TEST_F(OtherWriters, VcardFoldedInsideACharacter) {
  const fs::path file = home.root / "home" / "folded.vcf";
  testing::put(file,
               "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Hélène Dupr\xC3\r\n \xA9\r\nN:Dupré;Hélène;;;\r\nEMAIL:helene@exemple.fr\r\n"
               "ORG:Caf\xC3\xA9 \xE2\x82\r\n \xAC\r\nEND:VCARD\r\nBEGIN:VCARD\nFN:Zoë Lefèvre\nEMAIL:zoe@exemple.fr\nTITLE:Gérante \xE2\n\t\x82\xAC\nEND:VCARD\n");
  auto table = read_vcard_file(file);
  ASSERT_TRUE(table) << table.error().message;
  Rows rows;
  for (std::size_t r = 0; r < table->rows.size(); ++r) {
    auto& row = rows.emplace_back();
    for (std::size_t c = 0; c < 6; ++c) row.emplace_back(table->rows.cell(r, c));
  }
  EXPECT_EQ(rows, (Rows{{"helene@exemple.fr", "Dupré", "Hélène", "Hélène Dupré", "Café €", ""},
                        {"zoe@exemple.fr", "", "", "Zoë Lefèvre", "", "Gérante €"}}));
}

// The rounds of the password's hash are spun as many times as the file says, which costs seconds:
// past the format's own bound (ten million) a package is refused before its first round, even one
// that the built-in password opens.
TEST(AgilePackages, ASpinCountPastTheFormatsBoundIsRefusedBeforeAnyRound) {
  const std::string package = agile_encrypted(testing::slurp(fixture("contacts.xlsx")), u"VelvetSweatshop", 0, 10'000'001);
  std::uint64_t rounds_told = 0;
  set_reading_sink([&](ReadingPhase phase, std::uint64_t done, std::uint64_t) {
    if (phase == ReadingPhase::decrypt) rounds_told = done;
  });
  auto opened = decrypt_package(package);
  set_reading_sink({});
  ASSERT_FALSE(opened) << "opened after " << rounds_told << " rounds";
  EXPECT_EQ(opened.error(), PackageRefusal::locked);
  EXPECT_EQ(rounds_told, 0u);
}

}  // namespace
}  // namespace ruvarivedo::lists::other_writers
