// Workbooks as other programs write them: the LibreOffice fixtures re-packed with their part
// names in other letter cases, with back slashes, with the workbook at the package root; texts
// with escapes; a cell comment; files protected by a password or damaged, which must say so in
// our words and name the file.
#include <gtest/gtest.h>
#include <zip.h>

#include <functional>

#include <fmt/format.h>

#include "campaign/lists/workbook.hpp"
#include "campaign/lists/zip_package.hpp"
#include "campaign/lists/sheet_rows.hpp"
#include "support/bounded_child.hpp"
#include "support/files.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::lists::packages {
namespace {

namespace fs = std::filesystem;
using testing_rows::Rows;
using testing_rows::fixture;
using testing_rows::rows_of;
using testing::write_package;

// The sheet read as the import's commit reads it: handed over a row at a time, then put together.
Result<SheetData> read_streamed(const fs::path& path, const std::optional<std::string>& sheet) {
  store::CellRows whole;
  auto append = [&](const store::CellRows& rows) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
      whole.begin_row();
      rows.for_each_stored(r, [&](std::size_t c, std::string_view t) { whole.add_cell_at(static_cast<std::uint32_t>(c), t); });
    }
  };
  RowBlocks blocks;
  blocks.rows = 1;
  blocks.take = [&](store::CellRows& rows) { return append(rows), true; };
  auto got = read_workbook(path, sheet, &blocks);
  if (!got) return got;
  append(got->records);
  shift_columns(whole, got->first_column);
  got->records = std::move(whole);
  return got;
}

using Parts = std::vector<std::pair<std::string, std::string>>;

Parts parts_of(const fs::path& path) {
  Parts out;
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  EXPECT_TRUE(z) << path;
  if (!z) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, i, 0, &st);
    std::string content(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, i, 0);
    zip_fread(f, content.data(), content.size());
    zip_fclose(f);
    out.emplace_back(st.name, std::move(content));
  }
  zip_discard(z);
  return out;
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// A copy of a package with each part renamed and edited.
void repack(const fs::path& from, const fs::path& to, const std::function<std::string(std::string)>& rename,
            const std::function<void(const std::string&, std::string&)>& edit = nullptr) {
  Parts parts = parts_of(from);
  for (auto& [name, content] : parts) {
    if (edit) edit(name, content);
    name = rename(name);
  }
  write_package(to, parts);
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return s;
}

// The same sheets, spelled as the package format allows, read as the plain package reads them.
TEST(Packages, EveryLegalSpellingReadsAsThePlainPackage) {
  testing::TempHome home;
  const fs::path dir = home.root / "home";
  for (const std::string ext : {"xlsx", "xlsb"}) {
    const fs::path plain = fixture("contacts." + ext);
    repack(plain, dir / ("upper." + ext), [](std::string n) { return n == "[Content_Types].xml" ? n : upper(n); });
    repack(plain, dir / ("mixed." + ext), [](std::string n) {
      replace_all(n, "sharedStrings", "SharedStrings");
      replace_all(n, "workbook.", "Workbook.");
      replace_all(n, "worksheets/sheet1", "Worksheets/Sheet1");
      return n;
    });
    repack(plain, dir / ("backslash." + ext), [](std::string n) {
      replace_all(n, "/", "\\");
      return n;
    });
    // Everything of xl/ at the package root, the package's relationship pointing there.
    repack(
        plain, dir / ("root." + ext),
        [](std::string n) { return n.starts_with("xl/") ? n.substr(3) : n; },
        [](const std::string& name, std::string& content) {
          if (name == "_rels/.rels") replace_all(content, "Target=\"xl/", "Target=\"");
        });
    // The sheets and strings under names of the writer's choosing, found by relationship alone.
    repack(
        plain, dir / ("named." + ext),
        [&](std::string n) {
          replace_all(n, "xl/workbook.", "book/main.");
          replace_all(n, "xl/_rels/workbook.", "book/_rels/main.");
          replace_all(n, "xl/worksheets/", "book/tabs/");
          replace_all(n, "xl/sharedStrings.", "book/texts.");
          replace_all(n, "xl/styles.", "book/looks.");
          return n;
        },
        [&](const std::string&, std::string& content) {
          replace_all(content, "xl/workbook.", "/book/main.");
          replace_all(content, "\"worksheets/", "\"tabs/");
          replace_all(content, "\"sharedStrings.", "\"texts.");
          replace_all(content, "\"styles.", "\"looks.");
        });
    auto expected = read_workbook(plain, std::nullopt);
    ASSERT_TRUE(expected) << expected.error().message;
    ASSERT_EQ(expected->records.cell(1, 0), "alice@exemple.fr");
    for (const char* variant : {"upper", "mixed", "backslash", "root", "named"}) {
      const fs::path path = dir / (std::string(variant) + "." + ext);
      for (const auto& sheet : {std::optional<std::string>(), std::optional<std::string>("Autre feuille")}) {
        auto want = read_workbook(plain, sheet);
        auto got = read_workbook(path, sheet);
        ASSERT_TRUE(got) << path.filename() << ": " << got.error().message;
        EXPECT_EQ(got->sheets, want->sheets) << path.filename();
        EXPECT_EQ(rows_of(*got), rows_of(*want)) << path.filename();
        auto streamed = read_streamed(path, sheet);
        ASSERT_TRUE(streamed) << path.filename() << ": " << streamed.error().message;
        EXPECT_EQ(rows_of(*streamed), rows_of(*want)) << path.filename() << " streamed";
      }
    }
  }
}

// An xlsx sheet under a name that says another format (or none) is found by its parts, and still
// read as a stream: its rows handed over block by block, never held together. Here some 90 MB of
// cells (2 MB once compressed) in a process that may take 48 MiB more than it holds.
TEST(Packages, AnXlsxUnderAnotherNameIsStreamedInBoundedMemory) {
  testing::TempHome home;
  const fs::path dir = home.root / "home";
  constexpr std::size_t rows = 400000;
  // Made in a child of its own: the sheet's text, built whole, leaves nothing behind in this one.
  const std::string made = testing::in_child(0, [&] {
    Parts parts = parts_of(fixture("contacts.xlsx"));
    std::string sheet = R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
    const std::string note(200, 'n');
    for (std::size_t r = 1; r <= rows; ++r)
      sheet += fmt::format(R"(<row r="{0}"><c r="A{0}" t="inlineStr"><is><t>r{0}@exemple.fr</t></is></c>)"
                           R"(<c r="B{0}" t="inlineStr"><is><t>{1}{0}</t></is></c></row>)", r, note);
    sheet += "</sheetData></worksheet>";
    for (auto& [name, content] : parts)
      if (name == "xl/worksheets/sheet1.xml") content = sheet;
    for (const char* name : {"liste.xls", "liste", "liste.xlsx"}) write_package(dir / name, parts);
    return std::string("made");
  });
  ASSERT_EQ(made, "made");
  for (const char* name : {"liste.xls", "liste", "liste.xlsx"}) {
    const std::string read = testing::in_child(std::size_t(48) << 20, [&] {
      std::size_t handed = 0, largest = 0;
      RowBlocks blocks;
      blocks.take = [&](store::CellRows& block) {
        handed += block.size(), largest = std::max(largest, block.size());
        return true;
      };
      auto got = read_workbook(dir / name, std::nullopt, &blocks);
      if (!got) return got.error().message;
      return fmt::format("{} rows, handed over in blocks of at most {}", handed + got->records.size(), largest);
    });
    EXPECT_EQ(read, fmt::format("{} rows, handed over in blocks of at most {}", rows, RowBlocks{}.rows)) << name;
  }
}

// xlsb records, for texts LibreOffice does not write.
std::string varint(std::uint32_t n) {
  std::string out;
  do {
    out.push_back(static_cast<char>((n & 0x7F) | (n > 0x7F ? 0x80 : 0)));
    n >>= 7;
  } while (n);
  return out;
}
std::string u32(std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
std::string rec(std::uint32_t type, const std::string& payload) {
  return varint(type) + varint(static_cast<std::uint32_t>(payload.size())) + payload;
}
std::string wide(const std::u16string& s) {
  std::string out = u32(static_cast<std::uint32_t>(s.size()));
  for (char16_t c : s) out += static_cast<char>(c & 0xFF), out += static_cast<char>(c >> 8);
  return out;
}

TEST(CellTexts, EscapesDecodedAndCommentsLeftOut) {
  testing::TempHome home;
  const fs::path dir = home.root / "home";
  const Rows want = {{"ABC\r\nDEF", "_x000D_", "a\xF0\x9F\x98\x80z", "_x00_ 5_x0041"}};
  // Shared strings in the first two cells, inline strings in the others.
  write_package(dir / "escapes.xlsx",
                {{"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="Feuil1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
                 {"xl/_rels/workbook.xml.rels", R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)"},
                 {"xl/sharedStrings.xml", "<sst><si><t>ABC_x000D_\nDEF</t></si><si><r><t>_x005F_</t></r><r><t>x000D_</t></r></si></sst>"},
                 {"xl/worksheets/sheet1.xml",
                  R"(<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>)"
                  R"(<c r="C1" t="inlineStr"><is><t>a_xD83D__xDE00_z</t></is></c><c r="D1" t="str"><v>_x00_ 5_x0041</v></c></row></sheetData></worksheet>)"}});
  const std::string cell = u32(0) + u32(0);
  auto at = [](std::uint32_t col) { return u32(col) + u32(0); };
  write_package(dir / "escapes.xlsb",
                {{"xl/workbook.bin", rec(0x9C, u32(0) + u32(1) + wide(u"rId1") + wide(u"Feuil1"))},
                 {"xl/_rels/workbook.bin.rels", R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.bin"/><Relationship Id="rId2" Type="x/sharedStrings" Target="sharedStrings.bin"/></Relationships>)"},
                 {"xl/sharedStrings.bin", rec(0x13, std::string(1, '\0') + wide(u"ABC_x000D_\nDEF")) + rec(0x13, std::string(1, '\0') + wide(u"_x005F_x000D_"))},
                 {"xl/worksheets/sheet1.bin", rec(0x00, u32(0) + std::string(13, '\0')) + rec(0x07, cell + u32(0)) + rec(0x07, at(1) + u32(1)) +
                                                  rec(0x06, at(2) + wide(u"a_xD83D__xDE00_z")) + rec(0x08, at(3) + wide(u"_x00_ 5_x0041") + std::string(4, '\0'))}});
  for (const char* name : {"escapes.xlsx", "escapes.xlsb"}) {
    auto r = read_workbook(dir / name, std::nullopt);
    ASSERT_TRUE(r) << name << ": " << r.error().message;
    EXPECT_EQ(rows_of(*r), want) << name;
  }
  // A comment on the address cell (LibreOffice's own file): the cell holds the address alone.
  auto ods = read_workbook(fixture("commented.ods"), std::nullopt);
  auto xlsx = read_workbook(fixture("commented.xlsx"), std::nullopt);
  ASSERT_TRUE(ods && xlsx);
  EXPECT_EQ(rows_of(*ods), (Rows{{"E-mail", "Nom"}, {"alice@exemple.fr", "Alice"}}));
  EXPECT_EQ(rows_of(*ods), rows_of(*xlsx));
}

// An OLE compound file as the office programs save a password-protected xlsx or xlsb: one
// allocation sector, one directory sector (root, EncryptionInfo, EncryptedPackage), one of data.
std::string encrypted_package() {
  std::string header(512, '\0');
  auto put16 = [](std::string& s, std::size_t at, std::uint16_t v) { s[at] = char(v & 0xFF), s[at + 1] = char(v >> 8); };
  auto put32 = [](std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char((v >> (8 * i)) & 0xFF);
  };
  header.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  put16(header, 0x18, 0x3E), put16(header, 0x1A, 3), put16(header, 0x1C, 0xFFFE), put16(header, 0x1E, 9), put16(header, 0x20, 6);
  put32(header, 0x2C, 1), put32(header, 0x30, 1), put32(header, 0x38, 4096), put32(header, 0x3C, 0xFFFFFFFE);
  put32(header, 0x44, 0xFFFFFFFE);
  for (std::size_t i = 0; i < 109; ++i) put32(header, 0x4C + 4 * i, i == 0 ? 0 : 0xFFFFFFFF);
  std::string fat(512, '\xFF');
  put32(fat, 0, 0xFFFFFFFD), put32(fat, 4, 0xFFFFFFFE), put32(fat, 8, 0xFFFFFFFE);
  std::string dir(512, '\0');
  auto entry = [&](std::size_t i, std::u16string name, std::uint8_t type, std::uint32_t start, std::uint32_t size) {
    const std::size_t at = i * 128;
    for (std::size_t k = 0; k < name.size(); ++k) put16(dir, at + 2 * k, name[k]);
    put16(dir, at + 64, static_cast<std::uint16_t>(2 * (name.size() + 1)));
    dir[at + 66] = static_cast<char>(type);
    put32(dir, at + 68, 0xFFFFFFFF), put32(dir, at + 72, 0xFFFFFFFF), put32(dir, at + 76, 0xFFFFFFFF);
    put32(dir, at + 116, start), put32(dir, at + 120, size);
  };
  entry(0, u"Root Entry", 5, 0xFFFFFFFE, 0);
  entry(1, u"EncryptionInfo", 2, 2, 200);
  entry(2, u"EncryptedPackage", 2, 2, 300);
  // The root's tree: EncryptionInfo under it, EncryptedPackage its right sibling.
  put32(dir, 0 * 128 + 76, 1), put32(dir, 1 * 128 + 72, 2);
  return header + fat + dir + std::string(512, '\x5A');
}

// A package whose named part has a byte of its compressed data changed.
std::string with_part_damaged(const std::string& package, const std::string& part) {
  std::string bytes = package;
  const auto name = bytes.find(part);  // the first: the local header's
  const std::size_t header = name - 30;
  const std::size_t extra = static_cast<unsigned char>(bytes[header + 28]) | (static_cast<unsigned char>(bytes[header + 29]) << 8);
  const std::size_t packed = static_cast<unsigned char>(bytes[header + 18]) | (static_cast<unsigned char>(bytes[header + 19]) << 8);
  bytes[name + part.size() + extra + packed / 2] ^= 0x55;
  return bytes;
}

TEST(Refusals, ProtectedOrDamagedFilesSayWhatTheyAreAndNameTheFile) {
  testing::TempHome home;
  const fs::path dir = home.root / "home";
  for (const char* name : {"locked.xlsx", "locked.xlsb", "locked.dat"}) testing::put(dir / name, encrypted_package());
  fs::copy_file(fixture("protected.ods"), dir / "protected.ods");
  testing::put(dir / "crc.xlsx", with_part_damaged(testing::slurp(fixture("contacts.xlsx")), "xl/worksheets/sheet1.xml"));
  testing::put(dir / "crc.ods", with_part_damaged(testing::slurp(fixture("contacts.ods")), "content.xml"));
  write_package(dir / "noise.ods", {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}, {"content.xml", "\x01\x02 not xml"}});
  // Cut short, as by a download or a copy that stopped: the directory that closes the archive is gone.
  for (const char* name : {"contacts.xlsx", "contacts.ods"}) {
    const std::string whole = testing::slurp(fixture(name));
    testing::put(dir / (std::string("half-") + name), whole.substr(0, whole.size() / 2));
    testing::put(dir / (std::string("short-") + name), whole.substr(0, whole.size() - 1));
  }
  // Two entries of one name: what the ZIP library calls "File already exists".
  std::string twice = [&] {
    write_package(dir / "twice.tmp", {{"xl/workbook.xml", "<workbook/>"}, {"xl/workbooj.xml", "<workbook/>"}});
    std::string b = testing::slurp(dir / "twice.tmp");
    replace_all(b, "workbooj", "workbook");
    return b;
  }();
  testing::put(dir / "twice.xlsx", twice);
  // The table of shared texts lost, or a cell naming one past its end: never an empty sheet.
  for (const char* ext : {"xlsx", "xlsb"}) {
    Parts parts = parts_of(fixture(std::string("contacts.") + ext));
    std::erase_if(parts, [](const auto& p) { return p.first.starts_with("xl/sharedStrings."); });
    write_package(dir / (std::string("no-texts.") + ext), parts);
  }
  std::string xls = testing::slurp(fixture("contacts.xls"));
  const auto labelsst = xls.find(std::string_view("\xFD\x00\x0A\x00", 4));  // the first shared-text cell
  ASSERT_NE(labelsst, std::string::npos);
  xls.replace(labelsst + 10, 4, std::string("\xFF\xFF\xFF\x00", 4));
  testing::put(dir / "past-texts.xls", xls);
  const std::string missing_text = "une cellule renvoie à un texte absent du classeur (fichier endommagé ou incomplet)";
  const std::string locked = " est protégé par un mot de passe : enregistrez-le sans mot de passe puis importez-le.";
  struct Case {
    std::string file, message;
  } cases[] = {
      {"locked.xlsx", "« locked.xlsx »" + locked},
      {"locked.xlsb", "« locked.xlsb »" + locked},
      {"locked.dat", "« locked.dat »" + locked},
      {"protected.ods", "« protected.ods »" + locked},
      {"crc.xlsx", "Lecture de la feuille « Contacts » impossible : la partie « xl/worksheets/sheet1.xml » est "
                   "endommagée (fichier abîmé ou incomplet)"},
      {"crc.ods", "Lecture de « crc.ods » impossible : la partie « content.xml » est endommagée (fichier abîmé ou "
                  "incomplet)"},
      {"noise.ods", "Lecture de « noise.ods » impossible : XML illisible ligne 1 (fichier endommagé ou incomplet)"},
      {"twice.xlsx", "Lecture de « twice.xlsx » impossible : archive ZIP incohérente (fichier endommagé ou incomplet)"},
      {"half-contacts.xlsx", "Lecture de « half-contacts.xlsx » impossible : archive ZIP tronquée"},
      {"short-contacts.xlsx", "Lecture de « short-contacts.xlsx » impossible : archive ZIP tronquée"},
      {"half-contacts.ods", "Lecture de « half-contacts.ods » impossible : archive ZIP tronquée"},
      {"short-contacts.ods", "Lecture de « short-contacts.ods » impossible : archive ZIP tronquée"},
      {"no-texts.xlsx", "Lecture de la feuille « Contacts » impossible : " + missing_text},
      {"no-texts.xlsb", "Lecture de la feuille « Contacts » impossible : " + missing_text},
      {"past-texts.xls", "Lecture de la feuille « Contacts » impossible : " + missing_text},
  };
  for (const auto& c : cases) {
    auto r = read_workbook(dir / c.file, std::nullopt);
    EXPECT_FALSE(r) << c.file;
    if (!r) {
      EXPECT_EQ(r.error().message, c.message) << c.file;
    }
  }
}

// Rows and cells out of reading order are put back in order; a cell given twice keeps the first.
// A refused cell ends the reading: what comes after it (here broken XML) is never looked at.
TEST(SheetOrder, OutOfOrderSheetsSortedAndARefusalEndsTheReading) {
  testing::TempHome home;
  const fs::path dir = home.root / "home";
  auto write_sheet = [&](const fs::path& path, const std::string& rows, const std::string& shared = "") {
    write_package(path, {{"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="Feuil1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
                         {"xl/_rels/workbook.xml.rels", R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)"},
                         {"xl/sharedStrings.xml", "<sst>" + shared + "</sst>"},
                         {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"}});
  };
  write_sheet(dir / "shuffled.xlsx", R"(<row r="3"><c r="C3"><v>33</v></c><c r="B3"><v>32</v></c></row>)"
                                     R"(<row r="2"><c r="B2"><v>22</v></c></row><row r="3"><c r="C3"><v>99</v></c></row>)");
  auto r = read_workbook(dir / "shuffled.xlsx", std::nullopt);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(rows_of(*r), (Rows{{"22", ""}, {"32", "33"}}));
  write_sheet(dir / "long-then-broken.xlsx",
              R"(<row r="1"><c r="A1" t="inlineStr"><is><t>)" + std::string(200000, 'a') + "</t></is></c></row><row <<<",
              "");
  write_sheet(dir / "shared-then-broken.xlsx", R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row><row <<<)",
              "<si><t>" + std::string(40000, 'b') + "</t></si>");
  for (const char* name : {"long-then-broken.xlsx", "shared-then-broken.xlsx"}) {
    auto refused = read_workbook(dir / name, std::nullopt);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().message, "Lecture de la feuille « Feuil1 » impossible : une cellule dépasse 32 767 caractères")
        << name;
  }
}

}  // namespace
}  // namespace ruvarivedo::lists::packages
