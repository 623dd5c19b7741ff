// Workbooks as their writers meant them, written here from the formats' documentation: a recent
// Excel's 1904 workbook, whose extension element shares the name of the workbook's own
// properties; xls files encrypted with Excel's built-in password, which Excel opens without a
// question (the RC4 scheme and the CryptoAPI one, 40 bits with the key padded or bare, and 128),
// beside one encrypted with a password of the user's; worksheets of Excel 2, 3 and 4; and an xls
// workbook with a chart sheet.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include "campaign/lists/sheet_rows.hpp"
#include "campaign/lists/workbook.hpp"
#include "campaign/lists/xls_file.hpp"
#include "campaign/lists/zip_package.hpp"
#include "support/files.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::lists::as_written {
namespace {

namespace fs = std::filesystem;
using testing_rows::Rows;
using testing_rows::rows_of;
using namespace testing::xls;

std::string digest(const EVP_MD* md, const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), out, &len, md, nullptr);
  return std::string(reinterpret_cast<char*>(out), len);
}
std::string md5(const std::string& d) { return digest(EVP_md5(), d); }
std::string sha1(const std::string& d) { return digest(EVP_sha1(), d); }

// RC4 as its description gives it (the key schedule, then the output's exclusive or).
struct Rc4 {
  unsigned char s[256];
  unsigned i = 0, j = 0;
  explicit Rc4(const std::string& key) {
    for (int k = 0; k < 256; ++k) s[k] = static_cast<unsigned char>(k);
    for (unsigned k = 0, m = 0; k < 256; ++k) {
      m = (m + s[k] + static_cast<unsigned char>(key[k % key.size()])) & 0xFF;
      std::swap(s[k], s[m]);
    }
  }
  void apply(char* p, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
      i = (i + 1) & 0xFF, j = (j + s[i]) & 0xFF;
      std::swap(s[i], s[j]);
      p[k] ^= static_cast<char>(s[(s[i] + s[j]) & 0xFF]);
    }
  }
};

std::string utf16(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out += u16(c);
  return out;
}

// One encryption of a BIFF8 stream: how each block's key is made, and the encryption record.
struct Encryption {
  enum Kind { rc4, cryptoapi } kind;
  std::uint32_t key_bits = 128;  // CryptoAPI: 40 or 128
  std::u16string password = u"VelvetSweatshop";
  bool padded = true;  // a 40-bit key as the documentation has it, 128 bits ending in zeros
  const std::string salt = "0123456789abcdef";
  std::string base() const {
    if (kind == cryptoapi) return sha1(salt + utf16(password));
    const std::string h0 = md5(utf16(password)).substr(0, 5);
    std::string buf;
    for (int k = 0; k < 16; ++k) buf += h0 + salt;
    return md5(buf).substr(0, 5);
  }
  std::string key(std::uint32_t block) const {
    if (kind == rc4) return md5(base() + u32(block));
    std::string k = sha1(base() + u32(block)).substr(0, key_bits / 8);
    if (key_bits == 40 && padded) k.append(11, '\0');
    return k;
  }
  std::string filepass() const {
    const std::string verifier = "verifier-16bytes";
    std::string both = verifier + (kind == rc4 ? md5(verifier) : sha1(verifier));
    Rc4(key(0)).apply(both.data(), both.size());
    if (kind == rc4) return u16(1) + u16(1) + u16(1) + salt + both;
    const std::string header = u32(0x04) + u32(0) + u32(0x6801) + u32(0x8004) + u32(key_bits) + u32(1) + u32(0) + u32(0) +
                               utf16(u"Microsoft Base Cryptographic Provider v1.0") + u16(0);
    return u16(1) + u16(4) + u16(2) + u32(0x04) + u32(header.size()) + header + u32(16) + salt + both.substr(0, 16) +
           u32(20) + both.substr(16);
  }
  // The stream encrypted as Excel writes it: the key stream runs from the stream's start in
  // blocks of 1,024 bytes over every byte; record headers, the BOF and encryption records and
  // the sheets' positions in BOUNDSHEET stay clear.
  std::string encrypt(const std::string& plain) const {
    std::string out = plain;
    for (std::size_t at = 0; at < out.size(); at += 1024)
      Rc4(key(static_cast<std::uint32_t>(at / 1024))).apply(out.data() + at, std::min<std::size_t>(1024, out.size() - at));
    for (std::size_t pos = 0; pos + 4 <= plain.size();) {
      const std::uint16_t type = static_cast<unsigned char>(plain[pos]) | (static_cast<unsigned char>(plain[pos + 1]) << 8);
      const std::size_t len = static_cast<unsigned char>(plain[pos + 2]) | (static_cast<unsigned char>(plain[pos + 3]) << 8);
      const std::size_t clear = type == rec::bof || type == rec::filepass ? len : type == rec::boundsheet ? 4 : 0;
      out.replace(pos, 4 + clear, plain, pos, 4 + clear);
      pos += 4 + len;
    }
    return out;
  }
};

// A sheet of a header and enough rows to span several blocks of the key stream.
Rows sheet_rows() {
  Rows rows = {{"E-mail", "Nom"}};
  for (int i = 0; i < 120; ++i) rows.push_back({"contact" + std::to_string(i) + "@exemple.fr", "Hélène " + std::to_string(i)});
  return rows;
}
std::string sheet_records(const Rows& rows) {
  std::string out;
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      std::u16string wide;
      for (std::size_t k = 0; k < rows[r][c].size(); ++k) {
        unsigned char b = static_cast<unsigned char>(rows[r][c][k]);
        // The texts hold ASCII and "è" / "é" only.
        if (b == 0xC3) wide.push_back(char16_t(0xC0 + (static_cast<unsigned char>(rows[r][c][++k]) - 0x80)));
        else wide.push_back(b);
      }
      out += record(rec::label, cell(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(c)) + text8(wide));
    }
  return out;
}
std::string encrypted_xls(const Encryption& e) {
  const std::string plain = workbook_stream(8, record(rec::filepass, e.filepass()) + record(rec::codepage, u16(1200)),
                                            {{"Contacts", 0, sheet_records(sheet_rows())}});
  return compound_file(u"Workbook", e.encrypt(plain));
}

// A worksheet of Excel 2, 3 or 4 as their documentation gives it: its records bare, from its BOF
// (the worksheet kind) to its EOF; texts in the code page's bytes, a date by its number format
// (BIFF2: in the cell's attributes; BIFF3 and 4: through a cell format), a formula's text result.
// `dt`: the BOF's kind (0x0100, a workbook bundle of Excel 4).
std::string old_worksheet(int version, std::uint16_t dt = 0x0010) {
  const std::uint16_t bof = version == 2 ? 0x0009 : version == 3 ? 0x0209 : 0x0409;
  // The cell's head: row, column, then BIFF2's three attribute bytes (the second the format) or a
  // cell format (1 shows a date).
  auto head = [&](std::uint32_t row, std::uint32_t col, bool date = false) {
    return u16(row) + u16(col) + (version == 2 ? u8(0) + u8(date ? 1 : 0) + u8(0) : u16(date ? 1 : 0));
  };
  auto label = [&](std::uint32_t row, std::uint32_t col, std::string_view bytes) {
    return version == 2 ? record(0x0004, head(row, col) + u8(bytes.size()) + std::string(bytes))
                        : record(0x0204, head(row, col) + u16(bytes.size()) + std::string(bytes));
  };
  auto format = [&](std::uint16_t id, std::string_view code) {
    return version == 4 ? record(0x041E, u16(id) + u8(code.size()) + std::string(code))
                        : record(0x001E, u8(code.size()) + std::string(code));
  };
  std::string globals = record(rec::codepage, u16(1252)) + format(0, "General") + format(1, "dd/mm/yyyy");
  if (version == 4) globals += record(rec::datemode, u16(1));  // this one counts from 1904
  if (version != 2)
    for (int f : {0, 1}) globals += record(version == 3 ? 0x0243 : 0x0443, u8(0) + u8(f) + std::string(10, '\0'));
  const std::uint16_t formula = version == 2 ? 0x0006 : version == 3 ? 0x0206 : 0x0406;
  // 5 March 2019, in the date system of the sheet.
  const std::string number = record(version == 2 ? 0x0003 : 0x0203, head(1, 1, true) + f64(version == 4 ? 43529 - 1462 : 43529));
  const std::string text_result = u8(0) + u8(0) + u8(0) + u8(0) + u8(0) + u8(0) + u16(0xFFFF);
  const std::string cells =
      label(0, 0, "E-mail") + label(0, 1, "Inscription") + label(0, 2, "Ville") + label(1, 0, "h\xE9l\xE8ne@exemple.fr") +
      number +
      record(formula, head(1, 2) + text_result + u16(0) + u8(0)) +
      (version == 2 ? record(0x0007, u8(5) + "Dijon") : record(0x0207, u16(5) + "Dijon")) +
      (version == 2 ? record(0x0002, head(2, 0) + u16(42)) : record(0x027E, head(2, 0) + u32((42u << 2) | 2)));
  return record(bof, u16(version == 2 ? 2 : 0) + u16(dt) + (version == 2 ? "" : u16(0))) + globals + cells +
         record(rec::eof, "");
}

// A workbook of a recent Excel in the 1904 date system: besides its own properties, the
// workbook part holds Excel 2013's extension of the same name (without the flag), and an
// alternative content that only later versions understand.
std::vector<std::pair<std::string, std::string>> excel_1904_package() {
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  return {
      {"[Content_Types].xml",
       R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/></Types>)"},
      {"_rels/.rels",
       R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type=")" +
           rel + R"(/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
      {"xl/workbook.xml",
       R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><workbook xmlns=")" + main + R"(" xmlns:r=")" + rel +
           R"(" xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" mc:Ignorable="x15 xr" xmlns:x15="http://schemas.microsoft.com/office/spreadsheetml/2010/11/main" xmlns:xr="http://schemas.microsoft.com/office/spreadsheetml/2014/revision">)"
           R"(<fileVersion appName="xl" lastEdited="7" lowestEdited="7" rupBuild="27328"/><workbookPr date1904="1" defaultThemeVersion="166925"/>)"
           R"(<mc:AlternateContent><mc:Choice Requires="x15"><x15ac:absPath url="C:\Users\m\" xmlns:x15ac="http://schemas.microsoft.com/office/spreadsheetml/2010/11/ac"/></mc:Choice></mc:AlternateContent>)"
           R"(<xr:revisionPtr revIDLastSave="0" documentId="8_{0}"/><bookViews><workbookView xWindow="0" yWindow="0" windowWidth="28800" windowHeight="12300"/></bookViews>)"
           R"(<sheets><sheet name="Feuil1" sheetId="1" r:id="rId1"/></sheets><calcPr calcId="191029"/>)"
           R"(<extLst><ext uri="{140A7094-0E35-4892-8432-C4D2E57EDEB5}"><x15:workbookPr chartTrackingRefBase="1"/></ext></extLst></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type=")" +
           rel + R"(/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type=")" + rel +
           R"(/styles" Target="styles.xml"/></Relationships>)"},
      {"xl/styles.xml", R"(<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns=")" + main +
                            R"("><cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="14" applyNumberFormat="1"/></cellXfs></styleSheet>)"},
      {"xl/worksheets/sheet1.xml",
       R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns=")" + main +
           R"(" xmlns:x14ac="http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac"><sheetData>)"
           R"(<row r="1" x14ac:dyDescent="0.25"><c r="A1" t="inlineStr"><is><t>E-mail</t></is></c><c r="B1" t="inlineStr"><is><t>Inscription</t></is></c></row>)"
           R"(<row r="2"><c r="A2" t="inlineStr"><is><t>alice@exemple.fr</t></is></c><c r="B2" s="1"><v>1</v></c></row>)"
           R"(<row r="3"><c r="A3" t="inlineStr"><is><t>bob@exemple.fr</t></is></c><c r="B3" s="1"><v>43529</v></c></row>)"
           R"(</sheetData></worksheet>)"},
  };
}

// A chart sheet first, then the worksheet: both listed, the chart with no rows.
std::string chart_sheet_xls() {
  const std::string chart = record(rec::number, cell(0, 0) + f64(1)) + record(rec::label, cell(1, 0) + text8(u"Série"));
  return compound_file(u"Workbook", workbook_stream(8, "", {{"Graphique", 2, chart}, {"Feuil1", 0, sheet_records({{"E-mail"}, {"a@exemple.fr"}})}}));
}

TEST(WorkbooksAsWritten, ReadAsTheirWritersMeantOrRefusedSayingWhy) {
  testing::TempHome home;
  const fs::path dir = home.root / "home";
  testing::write_package(dir / "recent-1904.xlsx", excel_1904_package());
  struct Case {
    std::string file, bytes;  // bytes empty: already written
    std::optional<std::string> sheet;
    std::vector<std::string> sheets;
    Rows rows;
    std::string refusal;  // set: the message instead of rows
  };
  std::vector<Case> cases = {
      {"recent-1904.xlsx", "", std::nullopt, {"Feuil1"},
       {{"E-mail", "Inscription"}, {"alice@exemple.fr", "02/01/1904"}, {"bob@exemple.fr", "06/03/2023"}}},
      {"rc4.xls", encrypted_xls({Encryption::rc4}), std::nullopt, {"Contacts"}, sheet_rows()},
      {"cryptoapi-40.xls", encrypted_xls({Encryption::cryptoapi, 40}), std::nullopt, {"Contacts"}, sheet_rows()},
      {"cryptoapi-40-bare-key.xls", encrypted_xls({Encryption::cryptoapi, 40, u"VelvetSweatshop", false}), std::nullopt,
       {"Contacts"}, sheet_rows()},
      {"cryptoapi-128.xls", encrypted_xls({Encryption::cryptoapi, 128}), std::nullopt, {"Contacts"}, sheet_rows()},
      {"own-password.xls", encrypted_xls({Encryption::cryptoapi, 128, u"secret"}), std::nullopt, {}, {},
       "« own-password.xls » est protégé par un mot de passe : enregistrez-le sans mot de passe puis importez-le."},
      {"own-password-rc4.xls", encrypted_xls({Encryption::rc4, 128, u"secret"}), std::nullopt, {}, {},
       "« own-password-rc4.xls » est protégé par un mot de passe : enregistrez-le sans mot de passe puis importez-le."},
      {"chart.xls", chart_sheet_xls(), std::nullopt, {"Graphique", "Feuil1"}, {}},
      {"chart.xls", chart_sheet_xls(), "Feuil1", {"Graphique", "Feuil1"}, {{"E-mail"}, {"a@exemple.fr"}}},
  };
  for (int version : {2, 3, 4}) {
    const std::string v = std::to_string(version);
    cases.push_back({"excel" + v + ".xls", old_worksheet(version), std::nullopt, {"excel" + v},
                     {{"E-mail", "Inscription", "Ville"}, {"hélène@exemple.fr", "05/03/2019", "Dijon"}, {"42", "", ""}}});
  }
  // A workbook bundle of Excel 4 is no worksheet: refused, naming its version.
  cases.push_back({"excel4-bundle.xls", old_worksheet(4, 0x0100), std::nullopt, {}, {},
                   "Lecture de « excel4-bundle.xls » impossible : c'est un classeur Excel 4, d'un format trop ancien : "
                   "ouvrez-le et enregistrez-le au format xlsx (ou xls 97-2003), puis importez-le"});
  for (const auto& c : cases) {
    if (!c.bytes.empty()) testing::put(dir / c.file, c.bytes);
    auto r = read_workbook(dir / c.file, c.sheet);
    if (!c.refusal.empty()) {
      EXPECT_FALSE(r) << c.file;
      if (r) continue;
      EXPECT_EQ(r.error().message, c.refusal) << c.file;
      continue;
    }
    if (!r) {
      ADD_FAILURE() << c.file << ": " << r.error().message;
      continue;
    }
    EXPECT_EQ(r->sheets, c.sheets) << c.file;
    EXPECT_EQ(rows_of(*r), c.rows) << c.file;
  }
}

}  // namespace
}  // namespace ruvarivedo::lists::as_written
