// Workbooks saved by LibreOffice Calc (xlsx, ods, xls) and a hand-built xlsb, read through the
// import sources; and archives made to hurt: a part that unpacks far beyond its size, entity
// definitions in a part, a file that is not what its extension says.
#include <gtest/gtest.h>
#include <zip.h>

#include "campaign/lists/workbook.hpp"
#include "campaign/lists/zip_package.hpp"
#include "campaign/lists/sheet_rows.hpp"
#include "support/files.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::lists {
namespace {

namespace fs = std::filesystem;
using testing_rows::Rows;
using testing_rows::fixture;
using testing_rows::rows_of;

using testing::write_package;

const std::string workbook_xml =
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Feuil1" sheetId="1" r:id="rId1"/></sheets></workbook>)";
const std::string rels_xml =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="worksheet" Target="worksheets/sheet1.xml"/></Relationships>)";
const std::string sheet_xml =
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row></sheetData></worksheet>)";

TEST(Workbooks, OfficeFilesGiveTheirSheetsAndCellTexts) {
  const Rows contacts = {
      {"E-mail", "Nom", "Inscrit le", "Dernière visite", "Commandes", "Remise", "Actif"},
      {"alice@exemple.fr", "Hélène Dupré", "05/03/2024", "05/03/2024 14:30", "42", "0.5", "VRAI"},
      {"bob@exemple.com", "Bob", "31/12/1999", "", "1234567.25", "", "FAUX"},
  };
  Rows ods = contacts;  // OpenDocument dates are ISO texts, kept as they stand
  ods[1][2] = "2024-03-05", ods[1][3] = "2024-03-05T14:30:45", ods[2][2] = "1999-12-31";
  struct Case {
    std::string file;
    Rows rows;
  } cases[] = {{"contacts.xlsx", contacts}, {"contacts.ods", ods}, {"contacts.xls", contacts}, {"contacts.xlsb", contacts}};
  for (const auto& c : cases) {
    auto first = read_workbook(fixture(c.file), std::nullopt);
    ASSERT_TRUE(first) << c.file << ": " << first.error().message;
    EXPECT_EQ(first->sheets, (std::vector<std::string>{"Contacts", "Autre feuille"})) << c.file;
    EXPECT_EQ(first->sheet, "Contacts");
    EXPECT_EQ(rows_of(*first), c.rows) << c.file;  // the empty first column is outside the used range
    auto second = read_workbook(fixture(c.file), "Autre feuille");
    ASSERT_TRUE(second) << c.file;
    EXPECT_EQ(rows_of(*second), (Rows{{"Courriel"}, {"carla@exemple.org"}})) << c.file;
    auto missing = read_workbook(fixture(c.file), "autre feuille");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "La feuille « autre feuille » n'existe pas dans ce classeur.") << c.file;
  }
}

// OpenDocument booleans as XML Schema writes them: "1" and "0" beside "true" and "false".
TEST(Workbooks, OdsBooleansReadAlikeInBothForms) {
  testing::TempHome home;
  const fs::path path = home.root / "home" / "booleans.ods";
  auto cell = [](const char* v) {
    return std::string(R"(<table:table-cell office:value-type="boolean" office:boolean-value=")") + v + R"("/>)";
  };
  write_package(path, {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                       {"content.xml", R"(<office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"><office:body><office:spreadsheet><table:table table:name="F">)"
                                       "<table:table-row>" + cell("1") + cell("0") + cell("true") + cell("false") +
                                           "</table:table-row></table:table></office:spreadsheet></office:body></office:document-content>"}});
  auto r = read_workbook(path, std::nullopt);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(rows_of(*r), (Rows{{"VRAI", "FAUX", "VRAI", "FAUX"}}));
}

TEST(Workbooks, HostileOrMisnamedFilesAreRefusedWithTheirReason) {
  testing::TempHome home;
  const fs::path dir = home.root / "home";
  // 80 MB of blanks inside the sheet pack into a few hundred kilobytes.
  const std::string bomb = "<worksheet><sheetData>" + std::string(80u << 20, ' ') + "</sheetData></worksheet>";
  write_package(dir / "bomb.xlsx", {{"xl/workbook.xml", workbook_xml},
                                    {"xl/_rels/workbook.xml.rels", rels_xml},
                                    {"xl/worksheets/sheet1.xml", bomb}});
  ASSERT_LT(fs::file_size(dir / "bomb.xlsx"), 1u << 20);
  const std::string laughs = R"(<?xml version="1.0"?><!DOCTYPE sst [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;"><!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;">]><sst><si><t>&c;</t></si></sst>)";
  write_package(dir / "laughs.xlsx", {{"xl/workbook.xml", workbook_xml},
                                      {"xl/_rels/workbook.xml.rels", rels_xml},
                                      {"xl/sharedStrings.xml", laughs},
                                      {"xl/worksheets/sheet1.xml", sheet_xml}});
  testing::put(dir / "letter.xlsx", "Bonjour, ceci est une lettre.\n");
  testing::put(dir / "letter.xls", "Bonjour, ceci est une lettre.\n");
  write_package(dir / "empty.ods", {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                    {"content.xml", "<document><body><spreadsheet/></body></document>"}});
  struct Case {
    std::string file, message;
  } cases[] = {
      {"bomb.xlsx", "Lecture de la feuille « Feuil1 » impossible : la partie « xl/worksheets/sheet1.xml » se "
                    "décompresse en un volume anormal"},
      {"laughs.xlsx", "Lecture de la feuille « Feuil1 » impossible : déclaration de type de document refusée"},
      {"letter.xlsx", "Lecture de « letter.xlsx » impossible : ce n'est pas une archive ZIP (le fichier n'est "
                      "peut-être pas du format annoncé)"},
      {"letter.xls", "Lecture de « letter.xls » impossible : ce n'est pas un classeur xls"},
      {"empty.ods", "Ce classeur ne contient aucune feuille."},
  };
  for (const auto& c : cases) {
    auto r = read_workbook(dir / c.file, std::nullopt);
    ASSERT_FALSE(r) << c.file;
    EXPECT_EQ(r.error().message, c.message);
  }
}

}  // namespace
}  // namespace ruvarivedo::lists
