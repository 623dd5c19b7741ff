// xls workbooks as other programs write them: LibreOffice (Excel 97) and Gnumeric (Excel 5/95)
// files of sheets whose cells are formulas, read as the xlsx of the same sheet reads; and files
// written here for what those programs never write (defined names and empty sheets, rich-text
// strings, a chart inside a sheet, shared and array formulas, a stream named in capitals).
// Refusals name the file and their true cause.
#include <gtest/gtest.h>

#include "campaign/lists/workbook.hpp"
#include "campaign/lists/xls_file.hpp"
#include "campaign/lists/sheet_rows.hpp"
#include "support/files.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::lists::xls_workbooks {
namespace {

namespace fs = std::filesystem;
using testing_rows::Rows;
using testing_rows::fixture;
using testing_rows::rows_of;
using namespace testing::xls;

// Files made by the real programs (tests/fixtures/imports/make_xls.sh): every sheet of the xls
// reads as the xlsx LibreOffice saved from the same sheet, formula results included.
TEST(XlsWorkbooks, FilesOfOtherProgramsReadAsTheXlsxOfTheSameSheet) {
  const Rows formulas = {
      {"E-mail", "Valeur", "Texte", "Date", "Durée", "Vrai", "Erreur", "Double", "Tableau"},
      {"alice@exemple.fr", "10", "Hélène Dupré", "05/03/2024", "10/01/1900 15:10", "VRAI", "", "20", "30"},
      {"bob@exemple.com", "20", "x20", "31/12/1999 14:30", "11/01/1900 15:10", "FAUX", "", "40", "60"},
      {"carla@exemple.org", "110", "DUPRÉ", "06/03/2024", "", "", "", "220", "330"},
      {"dan@exemple.net", "65", "", "07/03/2024", "", "", "", "130", "195"},
  };
  // In the 1904 date system a duration of 10 days 15:10 counts from 1 January 1904.
  const Rows dates1904 = {{"E-mail", "Date", "Durée", "Calcul"},
                          {"alice@exemple.fr", "05/03/2024", "11/01/1904 15:10", "05/03/2024 12:00"}};
  struct Case {
    std::string xls, xlsx;
    Rows rows;
  } cases[] = {{"formulas.xls", "formulas.xlsx", formulas},
               {"formulas-biff5.xls", "formulas.xlsx", formulas},
               {"dates-1904.xls", "dates-1904.xlsx", dates1904},
               {"dates-1904-biff5.xls", "dates-1904.xlsx", dates1904}};
  for (const auto& c : cases) {
    auto xlsx = read_workbook(fixture(c.xlsx), std::nullopt);
    ASSERT_TRUE(xlsx) << c.xlsx << ": " << xlsx.error().message;
    EXPECT_EQ(rows_of(*xlsx), c.rows) << c.xlsx;
    for (const auto& sheet : {std::optional<std::string>(), std::optional<std::string>("Autre feuille")}) {
      auto xls = read_workbook(fixture(c.xls), sheet);
      auto same = read_workbook(fixture(c.xlsx), sheet);
      ASSERT_TRUE(xls) << c.xls << ": " << xls.error().message;
      ASSERT_TRUE(same);
      EXPECT_EQ(xls->sheets, same->sheets) << c.xls;
      EXPECT_EQ(xls->sheet, same->sheet) << c.xls;
      EXPECT_EQ(rows_of(*xls), rows_of(*same)) << c.xls << " " << sheet.value_or("(first)");
    }
  }
}

// BIFF5 globals: a code page, defined names and sheets, two of them empty.
std::string biff5_globals() {
  return record(rec::codepage, u16(1252)) + record(rec::xf, u16(0) + u16(0) + std::string(12, '\0')) +
         record(rec::name, u16(0) + u8(0) + u8(5) + u16(0) + u16(0) + u16(0) + u8(0) + u8(0) + u8(0) + u8(0) + "Zone" +
                                std::string(5, '\0')) +
         record(rec::name, u16(0x0020) + u8(0) + u8(1) + u16(0) + u16(0) + u16(1) + u8(0) + u8(0) + u8(0) + u8(0) +
                                u8(0x06) + std::string(1, '\0'));
}

std::string biff5_book() {
  const std::string cells =
      record(rec::label, cell(0, 0) + text5("E-mail")) + record(rec::label, cell(0, 1) + text5("Nom")) +
      record(rec::label, cell(0, 2) + text5("Score")) + record(rec::label, cell(1, 0) + text5("h\xE9l\xE8ne@exemple.fr")) +
      record(rec::rstring, cell(1, 1) + text5("H\xE9l\xE8ne") + u8(2) + u8(0) + u8(1) + u8(3) + u8(2)) +
      record(rec::rk, cell(1, 2) + u32((42u << 2) | 2)) + record(rec::label, cell(2, 0) + text5("bob@exemple.com")) +
      formula_tagged(2, 1, 0) + record(rec::string, text5("Dupr\xE9")) + formula_number(2, 2, 65);
  return workbook_stream(5, biff5_globals(),
                         {{"Vide", 0, ""}, {"Donn\xE9" "es", 0, cells}, {"Vide 2", 0, ""}});
}

// BIFF8 shared strings: rich-text runs, phonetic data, and a string whose characters go on in a
// CONTINUE record, wider there than before it.
std::string rich_strings_stream() {
  bool wide;
  const std::string part1 = u16(12) + u8(0) + chars16(u"Hélè", wide);  // compressed
  const std::string sst = u32(4) + u32(4) + text8(u"E-mail") +
                          u16(16) + u8(0x08) + u16(2) + chars16(u"alice@exemple.fr", wide) + u16(0) + u16(1) + u16(5) + u16(2) +
                          u16(3) + u8(0x04) + u32(6) + chars16(u"Nom", wide) + std::string(6, '\x01') + part1;
  const std::string rest = u8(1) + u16(u'n') + u16(u'e') + u16(u' ') + u16(u'D') + u16(u'u') + u16(u'p') + u16(u'r') + u16(u'é');
  const std::string cells = record(rec::labelsst, cell(0, 0) + u32(0)) + record(rec::labelsst, cell(0, 1) + u32(2)) +
                            record(rec::labelsst, cell(1, 0) + u32(1)) + record(rec::labelsst, cell(1, 1) + u32(3));
  return workbook_stream(8, record(rec::sst, sst) + record(rec::continued, rest), {{"Feuil1", 0, cells}});
}

// Formulas whose results only the FORMULA records hold: a shared formula, an array formula, a
// text result after them, booleans, an error, an empty text; a duration and a date in a 1904
// workbook; a row of formulas alone, and several numbers in one record.
std::string formulas_stream() {
  const std::string globals =
      record(rec::datemode, u16(1)) + record(rec::format, u16(164) + text8(u"[h]:mm")) +
      record(rec::xf, u16(0) + u16(0) + std::string(16, '\0')) + record(rec::xf, u16(0) + u16(164) + std::string(16, '\0')) +
      record(rec::xf, u16(0) + u16(14) + std::string(16, '\0'));
  const std::string shrfmla = record(rec::shrfmla, u16(1) + u16(2) + u8(0) + u8(0) + u16(0) + u16(3) + u8(0x44) + u16(0) + u16(0xC000));
  const std::string array = record(rec::array, u16(1) + u16(2) + u8(1) + u8(1) + u16(0) + u32(0) + u16(3) + u8(0x44) + u16(0) + u16(0xC000));
  const std::string cells =
      record(rec::label, cell(0, 0) + text8(u"Somme")) + record(rec::label, cell(0, 1) + text8(u"Texte")) +
      record(rec::label, cell(0, 2) + text8(u"Durée")) + record(rec::label, cell(0, 3) + text8(u"Date")) +
      record(rec::label, cell(0, 4) + text8(u"Vrai")) +
      formula_number(1, 0, 110, 0, true) + shrfmla + formula_tagged(1, 1, 0, 0, true) + array + record(rec::string, text8(u"x10")) +
      formula_number(1, 2, 10 + (15 * 60 + 10) / 1440.0, 1) + formula_number(1, 3, 43529, 2) + formula_tagged(1, 4, 1, 1) +
      formula_number(2, 0, 65, 0, true) + formula_tagged(2, 1, 0, 0, true) + record(rec::string, text8(u"x20")) +
      formula_tagged(2, 4, 2, 7) + record(rec::boolerr, cell(2, 3) + u8(0) + u8(0)) +
      formula_number(3, 0, 7) + formula_tagged(3, 1, 3) +
      record(rec::mulrk, u16(4) + u16(0) + u16(0) + u32((1u << 2) | 2) + u16(0) + u32((1234u << 2) | 3) + u16(0) + u32(0x3FE00000) + u16(2));
  return workbook_stream(8, globals, {{"Calculs", 0, cells}});
}

// A chart sheet before the worksheet (listed, as the other formats list it), and a chart substream in the middle of the worksheet's
// cells, with records of its own that are not the sheet's.
std::string chart_stream() {
  const std::string chart = bof(8, 0x20) + record(rec::label, cell(6, 0) + text8(u"Titre du graphique")) +
                            record(rec::number, cell(7, 0) + f64(3.5)) + eof();
  const std::string cells = record(rec::label, cell(0, 0) + text8(u"E-mail")) + chart +
                            record(rec::label, cell(1, 0) + text8(u"alice@exemple.fr"));
  return workbook_stream(8, "", {{"Graphique", 2, record(rec::number, cell(0, 0) + f64(1))}, {"Feuil1", 0, cells}});
}

TEST(XlsWorkbooks, RecordsOtherWritersUseAreRead) {
  testing::TempHome home;
  const fs::path dir = home.root / "home";
  const std::string empty_string = workbook_stream(
      8, record(rec::sst, u32(1) + u32(1) + text8(u"")), {{"Feuil1", 0, record(rec::labelsst, cell(0, 0) + u32(0))}});
  // The sheets' offsets left at zero: each sheet is the substream in its place.
  std::string no_offsets = biff5_book();
  for (std::size_t at = 0; at + 4 <= no_offsets.size() && no_offsets.compare(at, 2, u16(rec::eof)) != 0;
       at += 4 + static_cast<unsigned char>(no_offsets[at + 2]) + 256 * static_cast<unsigned char>(no_offsets[at + 3]))
    if (no_offsets.compare(at, 2, u16(rec::boundsheet)) == 0) no_offsets.replace(at + 4, 4, u32(0));
  // Excel 5 bytes are in the workbook's code page, here Cyrillic Windows.
  const std::string cyrillic = workbook_stream(
      5, record(rec::codepage, u16(1251)),
      {{"\xCB\xE8\xF1\xF2\x31", 0,
        record(rec::label, cell(0, 0) + text5("\xCF\xF0\xE8\xE2\xE5\xF2")) + record(rec::label, cell(0, 1) + text5("\xB8\xE6"))}});
  struct Case {
    std::string file, bytes;
    std::optional<std::string> sheet;
    std::vector<std::string> sheets;
    Rows rows;
  } cases[] = {
      {"names-and-empty-sheets.xls", compound_file(u"Book", biff5_book()), "Données", {"Vide", "Données", "Vide 2"},
       {{"E-mail", "Nom", "Score"}, {"hélène@exemple.fr", "Hélène", "42"}, {"bob@exemple.com", "Dupré", "65"}}},
      {"first-sheet-empty.xls", compound_file(u"Book", biff5_book()), std::nullopt, {"Vide", "Données", "Vide 2"}, {}},
      {"no-offsets.xls", compound_file(u"Book", no_offsets), "Données", {"Vide", "Données", "Vide 2"},
       {{"E-mail", "Nom", "Score"}, {"hélène@exemple.fr", "Hélène", "42"}, {"bob@exemple.com", "Dupré", "65"}}},
      {"cyrillic.xls", compound_file(u"Book", cyrillic), std::nullopt, {"Лист1"}, {{"Привет", "ёж"}}},
      {"capitals.xls", compound_file(u"BOOK", biff5_book()), "Données", {"Vide", "Données", "Vide 2"},
       {{"E-mail", "Nom", "Score"}, {"hélène@exemple.fr", "Hélène", "42"}, {"bob@exemple.com", "Dupré", "65"}}},
      {"rich-strings.xls", compound_file(u"Workbook", rich_strings_stream()), std::nullopt, {"Feuil1"},
       {{"E-mail", "Nom"}, {"alice@exemple.fr", "Hélène Dupré"}}},
      {"only-an-empty-string.xls", compound_file(u"Workbook", empty_string), std::nullopt, {"Feuil1"}, {}},
      {"chart-between-cells.xls", compound_file(u"Workbook", chart_stream()), "Feuil1", {"Graphique", "Feuil1"},
       {{"E-mail"}, {"alice@exemple.fr"}}},
      // A workbook of a chart sheet alone: the sheet is there, with no rows.
      {"chart-only.xls", compound_file(u"Workbook", workbook_stream(8, "", {{"Graphique", 2, ""}})), std::nullopt,
       {"Graphique"}, {}},
      {"shared-and-array.xls", compound_file(u"Workbook", formulas_stream()), std::nullopt, {"Calculs"},
       {{"Somme", "Texte", "Durée", "Date", "Vrai"},
        {"110", "x10", "11/01/1904 15:10", "06/03/2023", "VRAI"},
        {"65", "x20", "", "FAUX", ""},
        {"7", "", "", "", ""},
        {"1", "12.34", "0.5", "", ""}}},
  };
  for (const auto& c : cases) {
    testing::put(dir / c.file, c.bytes);
    auto r = read_workbook(dir / c.file, c.sheet);
    ASSERT_TRUE(r) << c.file << ": " << r.error().message;
    EXPECT_EQ(r->sheets, c.sheets) << c.file;
    EXPECT_EQ(rows_of(*r), c.rows) << c.file;
  }
  // Big enough for the regular sectors, not the mini stream, and in both versions of the
  // container: the same cells.
  for (int version : {3, 4})
    for (std::size_t padding : {std::size_t(0), std::size_t(6000)}) {
      testing::put(dir / "sectors.xls", compound_file(u"Workbook", formulas_stream() + std::string(padding, '\0'), version));
      auto r = read_workbook(dir / "sectors.xls", std::nullopt);
      ASSERT_TRUE(r) << version << " " << padding << ": " << r.error().message;
      EXPECT_EQ(rows_of(*r)[1][0], "110") << version << " " << padding;
    }
}

// Shapes of records that other readers open and Excel's own files never have: each is read as
// those readers read it. An encryption record cut short is a damaged file, not a protected one.
TEST(XlsWorkbooks, ShapesOtherReadersOpenAreReadAndACutEncryptionIsDamaged) {
  testing::TempHome home;
  const fs::path dir = home.root / "home";
  // LABEL of 8 bytes: an empty text ended at its length, without the flags byte.
  const std::string empty_label = workbook_stream(
      8, "", {{"Feuil1", 0, record(rec::label, cell(0, 0) + text8(u"E-mail")) + record(rec::label, cell(0, 1) + u16(0)) +
                                record(rec::label, cell(1, 0) + text8(u"a@exemple.fr"))}});
  // A shared text whose characters go on past a CONTINUE of one byte, the flags alone.
  const std::string flags_only = workbook_stream(
      8, record(rec::sst, u32(1) + u32(1) + u16(5) + u8(0) + "Ali") + record(rec::continued, u8(0)) +
             record(rec::continued, u8(0) + "ce"),
      {{"Feuil1", 0, record(rec::labelsst, cell(0, 0) + u32(0))}});
  // No container, and a worksheet's BOF of version 0 before the oldest records' cells.
  const std::string version_0 = record(rec::bof, u16(0) + u16(0x0010) + u16(0) + u16(0)) +
                                record(rec::label, cell(0, 0) + text5("E-mail")) +
                                record(rec::label, cell(1, 0) + text5("a@exemple.fr")) + record(0x0003, u16(1) + u16(1) + u8(0) + u8(0) + u8(0) + f64(42)) +
                                eof();
  // RC4 encryption whose record stops inside its salt.
  const std::string cut_filepass =
      workbook_stream(8, record(rec::filepass, u16(1) + u16(1) + u16(1) + std::string(10, 'x')), {{"Feuil1", 0, ""}});
  struct Case {
    std::string file, bytes;
    std::vector<std::string> sheets;
    Rows rows;
    std::string refusal;  // set: the message instead of rows
  } cases[] = {
      {"empty-label.xls", compound_file(u"Workbook", empty_label), {"Feuil1"}, {{"E-mail"}, {"a@exemple.fr"}}, ""},
      {"flags-only-continue.xls", compound_file(u"Workbook", flags_only), {"Feuil1"}, {{"Alice"}}, ""},
      {"version-0.xls", version_0, {"version-0"}, {{"E-mail", ""}, {"a@exemple.fr", "42"}}, ""},
      {"cut-filepass.xls", compound_file(u"Workbook", cut_filepass), {}, {},
       "Lecture de « cut-filepass.xls » impossible : le fichier est endommagé ou incomplet"},
  };
  for (const auto& c : cases) {
    testing::put(dir / c.file, c.bytes);
    auto r = read_workbook(dir / c.file, std::nullopt);
    if (!c.refusal.empty()) {
      ASSERT_FALSE(r) << c.file;
      EXPECT_EQ(r.error().message, c.refusal) << c.file;
      continue;
    }
    ASSERT_TRUE(r) << c.file << ": " << r.error().message;
    EXPECT_EQ(r->sheets, c.sheets) << c.file;
    EXPECT_EQ(rows_of(*r), c.rows) << c.file;
  }
}

TEST(XlsWorkbooks, RefusalsNameTheFileAndTheirCause) {
  testing::TempHome home;
  const fs::path dir = home.root / "home";
  const std::string formulas = testing::slurp(fixture("formulas.xls"));
  const std::string protected_biff5 =
      workbook_stream(5, record(rec::filepass, u16(0x1234) + u16(0x5678)), {{"Feuil1", 0, ""}});
  std::string no_eof = biff5_book();
  no_eof.resize(no_eof.find("Vide") + 10);
  std::string looped = compound_file(u"Workbook", formulas_stream() + std::string(6000, '\0'));
  looped.replace(512 + 4 * 3, 4, u32(3));  // the stream's second sector is itself again
  struct Case {
    std::string file, bytes, message;
  } cases[] = {
      {"protected.xls", testing::slurp(fixture("protected.xls")),
       "« protected.xls » est protégé par un mot de passe : enregistrez-le sans mot de passe puis importez-le."},
      {"xor.xls", compound_file(u"Book", protected_biff5),
       "« xor.xls » est protégé par un mot de passe : enregistrez-le sans mot de passe puis importez-le."},
      {"encrypted-package.xls", compound_file(u"EncryptedPackage", std::string(5000, 'x')),
       "« encrypted-package.xls » est protégé par un mot de passe : enregistrez-le sans mot de passe puis "
       "importez-le."},
      {"cut.xls", formulas.substr(0, formulas.size() / 2), "Lecture de « cut.xls » impossible : le fichier est endommagé ou incomplet"},
      {"no-eof.xls", compound_file(u"Book", no_eof), "Lecture de « no-eof.xls » impossible : le fichier est endommagé ou incomplet"},
      {"looped.xls", looped, "Lecture de « looped.xls » impossible : le fichier est endommagé ou incomplet"},
      {"document.xls", compound_file(u"WordDocument", std::string(5000, 'x')),
       "Lecture de « document.xls » impossible : ce n'est pas un classeur xls"},
  };
  for (const auto& c : cases) {
    testing::put(dir / c.file, c.bytes);
    auto r = read_workbook(dir / c.file, std::nullopt);
    ASSERT_FALSE(r) << c.file;
    EXPECT_EQ(r.error().message, c.message) << c.file;
  }
}

}  // namespace
}  // namespace ruvarivedo::lists::xls_workbooks

namespace ruvarivedo::lists::xls_workbooks {
namespace {

// Workbooks of a few hundred kilobytes that claim far more: each is refused, naming the limit,
// in bounded time (the helper's limits stand behind this, never reached here).
TEST(XlsWorkbooks, HostileSheetsAreRefusedNamingTheLimit) {
  testing::TempHome home;
  const fs::path dir = home.root / "home";
  // One shared string referenced by 40,000 cells: its copies pass a sheet's text.
  const auto referenced = [](std::size_t chars, std::size_t cells) {
    std::string records;
    for (std::size_t i = 0; i < cells; ++i)
      records += record(rec::labelsst, cell(static_cast<std::uint32_t>(i / 200), static_cast<std::uint32_t>(i % 200)) + u32(0));
    std::string sst = u32(1) + u32(1) + u16(chars) + u8(0) + std::string(chars, 'a');
    return compound_file(u"Workbook", workbook_stream(8, record(rec::sst, sst), {{"Feuil1", 0, records}}));
  };
  struct Case {
    std::string file, bytes, limit;
  } cases[] = {
      {"amplified.xls", referenced(32767, 40000), "la feuille dépasse 1 Go de texte"},
      {"long-string.xls", referenced(40000, 40000), "une cellule dépasse 32 767 caractères"},
  };
  for (const auto& c : cases) {
    testing::put(dir / c.file, c.bytes);
    auto r = read_workbook(dir / c.file, std::nullopt);
    ASSERT_FALSE(r) << c.file;
    EXPECT_EQ(r.error().message, "Lecture de la feuille « Feuil1 » impossible : " + c.limit) << c.file;
  }
}

}  // namespace
}  // namespace ruvarivedo::lists::xls_workbooks
