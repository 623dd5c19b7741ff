// import_preview, import_commit and import_stage_list as the page calls them, against the real
// store, files made by real programs and the sandbox service.
#include <gtest/gtest.h>

#include "campaign/legacy/legacy_fixtures.hpp"
#include <sys/stat.h>
#include <zip.h>

#include <future>

#include <fmt/format.h>

#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/lists/account_list.hpp"
#include "campaign/lists/office_encryption.hpp"
#include "campaign/lists/zip_package.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/document/open_doc.hpp"
#include "campaign/store/recipients/row_editing.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/sqlite/sqlite.hpp"
#include "sandbox_session.hpp"
#include "support/checkout.hpp"
#include "support/files.hpp"
#include "support/waiting.hpp"

namespace ruvarivedo::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ruvarivedo::testing::quoted;
using ruvarivedo::testing::shell;

std::string fixture(const std::string& name) {
  return (fs::path(testing::source_dir()) / "tests/fixtures/imports" / name).string();
}

struct Imports : BodiesFixture {
  void SetUp() override { ok("doc_new"); }
  json preview(json source) { return ok("import_preview", {{"source", std::move(source)}}); }
  json commit(json source, json mapping, json extra = json::object()) {
    extra["source"] = std::move(source);
    extra["mapping"] = std::move(mapping);
    return ok("import_commit", std::move(extra));
  }
  json rows() { return ok("view_rows", {{"offset", 0}, {"limit", 100}}); }
  json info() { return ok("doc_info"); }
  // A CSV file of an address and a town a row, `rows` of them, then `last_row`.
  void write_town_csv(const std::string& path, int rows, const std::string& last_row) {
    std::string text = "email;Ville\n";
    for (int i = 0; i < rows; ++i) text += "c" + std::to_string(i) + "@exemple.fr;Lyon\n";
    put(path, text + last_row);
  }
  // The user's own history: a row added, a cell changed and that change undone. The information then.
  json own_history() {
    const auto added = ok("row_add");
    ok("row_update", {{"id", added["ids"][0]}, {"field", {{"kind", "email"}}}, {"value", "moi@exemple.fr"}});
    ok("undo");
    return info();
  }
  // An import that added nothing: rows, columns and that history as they were, and both work.
  void expect_own_history(const json& before) {
    const json now = info();
    EXPECT_EQ(now["counts"], before["counts"]);
    EXPECT_EQ(now["columns"], before["columns"]);
    EXPECT_EQ(now["undo"], "l'ajout d'un destinataire");
    EXPECT_EQ(now["redo"], "la modification de la cellule");
    EXPECT_EQ(ok("redo")["info"]["undo"], "la modification de la cellule");
    EXPECT_EQ(ok("undo")["info"]["undo"], "l'ajout d'un destinataire");
    EXPECT_EQ(ok("undo")["info"]["counts"]["total"], 0);
  }
};

TEST_F(Imports, WindowsCsvWithQuotedLinesPreviewsThenCommitsAsOneUndoStep) {
  json source = {{"kind", "csv"}, {"path", fixture("contacts-1252.csv")}};
  json p = preview(source);
  EXPECT_EQ(p["encoding"], "windows-1252");
  EXPECT_EQ(p["delimiter"], ";");
  EXPECT_EQ(p["header"], true);
  EXPECT_EQ(p["headers"], json({"Adresse e-mail", "Nom", "Prénom", "Commentaire"}));
  EXPECT_EQ(p["sample"][0], json({"elodie@exemple.fr", "Lefèvre", "Élodie", "Deux lignes\r\net un \"mot\" ; cité"}));
  EXPECT_EQ(p["totalRows"], 2);
  EXPECT_EQ(p["mapping"], json::parse(R"([{"kind":"email"},{"kind":"column","id":1},{"kind":"column","id":2},
                                           {"kind":"newColumn","label":"Commentaire"}])"));

  // The page sends back what the preview showed.
  source["delimiter"] = p["delimiter"], source["encoding"] = p["encoding"], source["header"] = p["header"];
  json r = commit(source, p["mapping"], {{"headers", p["headers"]}});
  EXPECT_EQ(r["report"], json::parse(R"({"added":2,"invalid":0,"duplicate":0,"skippedEmpty":1,
      "newColumns":["Commentaire"],"consentUnreadable":0,"consentYes":0,"typos":[]})"));
  EXPECT_EQ(r["info"]["undo"], "l'import");
  EXPECT_EQ(r["info"]["columns"].size(), 3u);
  json grid = rows();
  ASSERT_EQ(grid.size(), 2u);
  EXPECT_EQ(grid[1]["values"], json({"Maïs", "Marc", ""}));
  EXPECT_EQ(ok("undo")["info"]["counts"]["total"], 0);
}

TEST_F(Imports, RefusedCommitsChangeNothing) {
  const std::string csv = file("refuse.csv").string();
  put(csv, "mail;ok;consent;tracking consent;Société;Societe\na@b.fr;x;oui;non;s;t\n");
  json source = {{"kind", "csv"}, {"path", csv}};
  const json ign = {{"kind", "ignore"}}, email = {{"kind", "email"}}, consent = {{"kind", "consent"}};
  auto col = [](const char* l) { return json{{"kind", "newColumn"}, {"label", l}}; };
  struct Case {
    json mapping;
    std::string message;
  } cases[] = {
      {json::array({email, ign, ign, ign, ign}), "La source a changé depuis l'aperçu : relancez l'import."},
      {json::array({ign, ign, ign, ign, ign, ign}), "Indiquez quelle colonne contient l'adresse e\u2011mail."},
      {json::array({email, ign, consent, consent, ign, ign}),
       "Une seule colonne de la source peut donner le consentement au suivi."},
      {json::array({email, col("Ok"), ign, ign, col("Société"), col("Societe")}),
       "Deux colonnes à créer portent le même nom : « Société » et « Societe ». Renommez l'une ou associez-la à une "
       "colonne existante."},
      {json::array({email, col("nom"), ign, ign, ign, ign}),
       "« nom » désigne le même champ de fusion que la colonne « Nom » (majuscules, accents et ponctuation ne comptent "
       "pas)."},
      {json::array({email, col("  "), ign, ign, ign, ign}), "Le nom de la colonne est vide."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error("import_commit", {{"source", source}, {"mapping", c.mapping}}), c.message);
    EXPECT_EQ(info()["columns"].size(), 2u);
    EXPECT_EQ(info()["counts"]["total"], 0);
  }
}

// What the preview proposes, its commit takes: a header named like the address column twice or
// like a new column on its left is not proposed as a column to create.
TEST_F(Imports, ProposedMappingsAreAcceptedByTheirCommit) {
  struct Case {
    std::string csv;
    json mapping;
    std::size_t added;
  } cases[] = {
      {"email;email\na@b.fr;c@d.fr\n", json::parse(R"([{"kind":"email"},{"kind":"ignore"}])"), 1},
      {"E-mail;Ville;ville;mail\ne@f.fr;Lyon;Caen;x\n",
       json::parse(R"([{"kind":"email"},{"kind":"newColumn","label":"Ville"},{"kind":"ignore"},
                   {"kind":"newColumn","label":"mail"}])"), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.csv);
    const std::string path = file("guess.csv").string();
    put(path, c.csv);
    json source = {{"kind", "csv"}, {"path", path}};
    json p = preview(source);
    EXPECT_EQ(p["mapping"], c.mapping);
    EXPECT_EQ(commit(source, p["mapping"])["report"]["added"], c.added);
    ok("undo");
  }
}

// UTF-16 without a byte-order mark, as some exports write it, in both byte orders.
TEST_F(Imports, Utf16WithoutAMarkIsRecognised) {
  const std::u16string text = u"Adresse e-mail;Nom\r\nélodie@exemple.fr;Lefèvre\r\n";
  for (bool little : {true, false}) {
    std::string bytes;
    for (char16_t u : text) {
      const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
      bytes += little ? lo : hi, bytes += little ? hi : lo;
    }
    const std::string path = file("utf16.csv").string();
    put(path, bytes);
    json p = preview({{"kind", "csv"}, {"path", path}});
    EXPECT_EQ(p["encoding"], little ? "UTF-16LE" : "UTF-16BE");
    EXPECT_EQ(p["headers"], json({"Adresse e-mail", "Nom"}));
    EXPECT_EQ(p["sample"][0], json({"élodie@exemple.fr", "Lefèvre"}));
    EXPECT_EQ(p["mapping"][0], json({{"kind", "email"}}));
  }
}

// UTF-32 with its byte-order mark, in both byte orders: refused in words by the preview and by a
// commit sent whatever encoding, never read as UTF-16 with a NUL after every character.
TEST_F(Imports, Utf32WithItsMarkIsRefusedSayingWhy) {
  const std::u32string text = U"\uFEFFAdresse e-mail;Nom\r\nélodie@exemple.fr;Lefèvre\r\n";
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "UTF-32LE" : "UTF-32BE");
    std::string bytes;
    for (char32_t u : text)
      for (int i = 0; i < 4; ++i) bytes += static_cast<char>((u >> (8 * (little ? i : 3 - i))) & 0xFF);
    const std::string path = file("utf32.csv").string();
    put(path, bytes);
    const std::string refusal =
        "Ce fichier est encodé en UTF-32, qui n'est pas pris en charge : enregistrez-le en UTF-8 puis recommencez.";
    EXPECT_EQ(error("import_preview", {{"source", {{"kind", "csv"}, {"path", path}}}}), refusal);
    EXPECT_EQ(error("import_commit", {{"source", {{"kind", "csv"}, {"path", path}, {"encoding", "UTF-16LE"}, {"delimiter", ";"}}},
                                      {"mapping", json::array({{{"kind", "email"}}, {{"kind", "ignore"}}})}}),
              refusal);
    EXPECT_EQ(info()["counts"]["total"], 0);
  }
}

// Workbooks LibreOffice writes (xlsx, ods, xls) from one sheet that starts below an empty row
// and right of an empty column, with text phone numbers and postal codes, numbers shown with
// leading zeros, dates, many digits, formulas, a cell of two lines, an empty row between rows, a
// second sheet and a sheet 300 columns wide; and the CSV that Gnumeric writes from the same
// workbook in UTF-16 and in Windows-1252. Each reads as its writer stored it.
TEST_F(Imports, WorkbooksAndCsvOfOfficeProgramsReadAsTheyWereWritten) {
  const fs::path out = home.root / "office";
  fs::create_directories(out);
  const fs::path source = fixture("calc-source.fods");
  for (const char* format : {"xlsx", "ods", "xls"}) {
    std::string log = shell(fmt::format("cd {0} && HOME={0} timeout 180 soffice --headless -env:UserInstallation=file://{0}/profile "
                                        "--convert-to {1} --outdir {0} {2} 2>&1",
                                        quoted(out), format, quoted(source)));
    ASSERT_TRUE(fs::exists(out / fmt::format("calc-source.{}", format))) << log;
  }
  const fs::path xlsx = out / "calc-source.xlsx";
  for (const auto& [name, options] : {std::pair{"utf16.csv", "charset=UTF-16 separator=; quoting-mode=always"},
                                      std::pair{"windows.csv", "charset=WINDOWS-1252 separator=,"}}) {
    std::string log = shell(fmt::format("ssconvert --export-type=Gnumeric_stf:stf_assistant -O 'sheet=Contacts {}' {} {} 2>&1",
                                        options, quoted(xlsx), quoted(out / name)));
    ASSERT_TRUE(fs::exists(out / name)) << log;
  }
  const json headers = {"email", "Nom", "Tel", "CP", "Inscrit", "Montant", "Calc", "Note"};
  struct Case {
    std::string file;
    json first, second, third;  // jean, anne, zed
    const char* encoding;
  };
  // LibreOffice keeps 15 digits of a number in xlsx and ods text, all of them in xls; ods dates
  // are ISO texts; Gnumeric writes dates as it shows them.
  const Case cases[] = {
      {"calc-source.xlsx",
       {"jean@example.org", "Dupré", "0612345678", "01000", "05/03/2024", "12.5", "25", "ligne 1\nligne 2"},
       {"anne@example.org", "Çà", "33612345678", "1000", "05/03/2024 14:30", "1234567890123460", "0.333333333333333", "x"},
       {"zed@example.org", "Z", "612345678", "75001", "31/12/2024", "-0.000001", "-1", "\"cité\"; fin"}, nullptr},
      {"calc-source.ods",
       {"jean@example.org", "Dupré", "0612345678", "01000", "2024-03-05", "12.5", "25", "ligne 1\nligne 2"},
       {"anne@example.org", "Çà", "33612345678", "1000", "2024-03-05T14:30:45", "1234567890123456", "0.333333333333333",
        "x"},
       {"zed@example.org", "Z", "612345678", "75001", "2024-12-31", "-0.000001", "-1", "\"cité\"; fin"}, nullptr},
      {"calc-source.xls",
       {"jean@example.org", "Dupré", "0612345678", "01000", "05/03/2024", "12.5", "25", "ligne 1\nligne 2"},
       {"anne@example.org", "Çà", "33612345678", "1000", "05/03/2024 14:30", "1234567890123456", "0.3333333333333333",
        "x"},
       {"zed@example.org", "Z", "612345678", "75001", "31/12/2024", "-0.000001", "-1", "\"cité\"; fin"}, nullptr},
      {"utf16.csv",
       {"jean@example.org", "Dupré", "0612345678", "01000", "2024/03/05", "12.5", "25", "ligne 1\nligne 2"},
       {"anne@example.org", "Çà", "33612345678", "1000", "2024/03/05 14:30:45", "1234567890123460", "0.333333333333333", "x"},
       {"zed@example.org", "Z", "612345678", "75001", "2024/12/31", "-1E-06", "-1", "\"cité\"; fin"}, "UTF-16LE"},
      {"windows.csv",
       {"jean@example.org", "Dupré", "0612345678", "01000", "2024/03/05", "12.5", "25", "ligne 1\nligne 2"},
       {"anne@example.org", "Çà", "33612345678", "1000", "2024/03/05 14:30:45", "1234567890123460", "0.333333333333333", "x"},
       {"zed@example.org", "Z", "612345678", "75001", "2024/12/31", "-1E-06", "-1", "\"cité\"; fin"}, "windows-1252"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const bool csv = c.encoding != nullptr;
    json p = preview({{"kind", csv ? "csv" : "excel"}, {"path", (out / c.file).string()}});
    EXPECT_EQ(p["headers"], headers);
    ASSERT_EQ(p["sample"].size(), 4u);
    EXPECT_EQ(p["sample"][0], c.first);
    EXPECT_EQ(p["sample"][1], json(std::vector<std::string>(8, "")));
    EXPECT_EQ(p["sample"][2], c.second);
    EXPECT_EQ(p["sample"][3], c.third);
    if (csv) {
      EXPECT_EQ(p["encoding"], c.encoding);
      continue;
    }
    EXPECT_EQ(p["sheets"], json({"Contacts", "Deuxième feuille", "Large"}));
    json wide = preview({{"kind", "excel"}, {"path", (out / c.file).string()}, {"sheet", "Large"}, {"header", true}});
    // An xls sheet has 256 columns: LibreOffice writes no more.
    const std::size_t width = c.file.ends_with(".xls") ? 256 : 300;
    ASSERT_EQ(wide["headers"].size(), width);
    EXPECT_EQ(wide["headers"][width - 1], fmt::format("h{}", width));
    EXPECT_EQ(wide["sample"][0][width - 1], fmt::format("v{}", width));
  }

  // What the preview showed is what the commit writes.
  json src = {{"kind", "excel"}, {"path", (out / "calc-source.xlsx").string()}};
  json p = preview(src);
  src["sheet"] = p["sheet"], src["header"] = p["header"];
  json r = commit(src, p["mapping"], {{"headers", p["headers"]}});
  EXPECT_EQ(r["report"]["added"], 3);
  json grid = rows();
  ASSERT_EQ(grid.size(), 3u);
  EXPECT_EQ(grid[0]["values"], json({"Dupré", "", "0612345678", "01000", "05/03/2024", "12.5", "25", "ligne 1\nligne 2"}));
}

// A sheet whose cells lie at its far corners previews and imports as the few cells it holds.
TEST_F(Imports, SheetOfFarApartCellsPreviewsAndCommits) {
  const std::string path = file("far.xlsx").string();
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_TRUE(z);
  const std::pair<const char*, std::string> parts[] = {
      {"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="F" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels", R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)"},
      {"xl/worksheets/sheet1.xml",
       R"(<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>E-mail</t></is></c><c r="XFD1" t="inlineStr"><is><t>Note</t></is></c></row>)"
       R"(<row r="2"><c r="A2" t="inlineStr"><is><t>a@b.fr</t></is></c></row>)"
       R"(<row r="1048576"><c r="XFD1048576" t="inlineStr"><is><t>fin</t></is></c></row></sheetData></worksheet>)"}};
  for (const auto& [name, content] : parts)
    ASSERT_GE(zip_file_add(z, name, zip_source_buffer(z, content.data(), content.size(), 0), 0), 0);
  ASSERT_EQ(zip_close(z), 0);
  json source = {{"kind", "excel"}, {"path", path}};
  json p = preview(source);
  ASSERT_EQ(p["headers"].size(), 16384u);
  EXPECT_EQ(p["headers"][1], "Colonne 2");
  EXPECT_EQ(p["totalRows"], 2);
  EXPECT_EQ(p["sample"].size(), 20u);
  EXPECT_EQ(p["mapping"][0], json({{"kind", "email"}}));
  EXPECT_EQ(p["mapping"][1], json({{"kind", "ignore"}}));
  EXPECT_EQ(p["mapping"][16383], json({{"kind", "newColumn"}, {"label", "Note"}}));
  json r = commit(source, p["mapping"]);
  EXPECT_EQ(r["report"]["added"], 2);
  EXPECT_EQ(r["report"]["invalid"], 1);  // the last row has no address
  EXPECT_EQ(r["report"]["skippedEmpty"], 1048573);
  EXPECT_EQ(r["report"]["newColumns"], json({"Note"}));
}

TEST_F(Imports, NewColumnsAndRowsLandTogether) {
  const std::string csv = file("two.csv").string();
  put(csv, "mail;Ville\na@b.fr;Lyon\n");
  // Every insert fails: the column made just before must not stay behind.
  ASSERT_TRUE(open_doc().conn.exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.recipients BEGIN "
                                   "SELECT RAISE(ABORT, 'disque plein'); END"));
  std::string message = error("import_commit", {{"source", {{"kind", "csv"}, {"path", csv}}},
                                                {"mapping", json::parse(R"([{"kind":"email"},{"kind":"newColumn","label":"Ville"}])")}});
  EXPECT_NE(message.find("disque plein"), std::string::npos) << message;
  EXPECT_EQ(info()["columns"].size(), 2u);
  ASSERT_TRUE(open_doc().conn.exec("DROP TRIGGER temp.refuse"));
  json r = commit({{"kind", "csv"}, {"path", csv}}, json::parse(R"([{"kind":"email"},{"kind":"newColumn","label":"Ville"}])"));
  EXPECT_EQ(r["report"]["added"], 1);
  EXPECT_EQ(r["info"]["undo"], "l'import");
  EXPECT_EQ(rows()[0]["values"], json({"", "", "Lyon"}));
}

// A large file is checked against the mapping while it is inserted: a record found not to fit
// far into the file takes back the rows already inserted and the columns made for them.
TEST_F(Imports, FileFoundChangedPastItsFirstRowsLeavesNothingBehind) {
  const std::string csv = file("large.csv").string();
  auto make = [&](const std::string& last_row) { write_town_csv(csv, 25000, last_row); };
  struct Case {
    std::string previewed_last, committed_last;
  } cases[] = {
      {"z@exemple.fr;Nice\n", "z@exemple.fr;Nice;de trop\n"},  // wider than the preview
      {"z@exemple.fr;Nice;en plus\n", "z@exemple.fr;Nice\n"},  // the widest row is gone
  };
  const json before = info();
  for (const auto& c : cases) {
    make(c.previewed_last);
    json source = {{"kind", "csv"}, {"path", csv}};
    json p = preview(source);
    ASSERT_EQ(p["totalRows"], 25001);
    make(c.committed_last);
    EXPECT_EQ(error("import_commit", {{"source", source}, {"mapping", p["mapping"]}, {"headers", p["headers"]}}),
              "La source a changé depuis l'aperçu : relancez l'import.");
    const json now = info();
    EXPECT_EQ(now["columns"], before["columns"]);
    EXPECT_EQ(now["counts"], before["counts"]);
    EXPECT_EQ(now["undo"], before["undo"]);
    EXPECT_EQ(rows().size(), 0u);
  }
  make("z@exemple.fr;Nice\n");
  json p = preview({{"kind", "csv"}, {"path", csv}});
  json r = commit({{"kind", "csv"}, {"path", csv}}, p["mapping"], {{"headers", p["headers"]}});
  EXPECT_EQ(r["report"]["added"], 25001);
  EXPECT_EQ(r["report"]["newColumns"], json({"Ville"}));
  EXPECT_EQ(r["info"]["undo"], "l'import");
  EXPECT_EQ(ok("undo")["info"]["counts"]["total"], 0);
}

// A large CSV file is read ahead of its inserts: whichever comes first in the file, a failed insert
// (a full disk) or a record wider than the preview, is the one answered, and nothing of the file
// stays, the reading that ran ahead stopped with it.
TEST_F(Imports, TheFirstFailureInALargeFileIsAnsweredAndNothingStays) {
  const std::string csv = file("read-ahead.csv").string();
  constexpr int count = 100000;
  auto make = [&](int wide_at) {
    std::string text = "email;Ville\n";
    for (int i = 0; i < count; ++i)
      text += "c" + std::to_string(i) + "@exemple.fr;Lyon" + (i == wide_at ? ";de trop" : "") + "\n";
    put(csv, text);
  };
  struct Case {
    int refused_at, wide_at;
    std::string answer;
  } cases[] = {
      {65000, count - 1, "disque plein"},  // the insert fails once the reader has found the wide record
      {50000, 25000, "La source a changé depuis l'aperçu : relancez l'import."},
  };
  make(-1);
  const json source = {{"kind", "csv"}, {"path", csv}};
  const json p = preview(source);
  const json before = info();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    make(c.wide_at);
    ASSERT_TRUE(open_doc().conn.exec(fmt::format("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.recipients WHEN "
                                                 "NEW.email = 'c{}@exemple.fr' BEGIN SELECT RAISE(ABORT, 'disque plein'); END",
                                                 c.refused_at)));
    const std::string message =
        error("import_commit", {{"source", source}, {"mapping", p["mapping"]}, {"headers", p["headers"]}});
    EXPECT_NE(message.find(c.answer), std::string::npos) << message;
    ASSERT_TRUE(open_doc().conn.exec("DROP TRIGGER temp.refuse"));
    const json now = info();
    EXPECT_EQ(now["columns"], before["columns"]);
    EXPECT_EQ(now["counts"], before["counts"]);
    EXPECT_EQ(now["undo"], before["undo"]);
    EXPECT_EQ(rows().size(), 0u);
  }
}

// A failed import (its last row wider than the preview, after 60,000 rows and a new column) adds
// no undo step: the user's own edit stays on top with its label, and its redo stays.
TEST_F(Imports, AFailedImportLeavesTheUndoHistoryAsItWas) {
  const std::string csv = file("wide-at-the-end.csv").string();
  auto make = [&](const std::string& last_row) { write_town_csv(csv, 60000, last_row); };
  const json before = own_history();
  make("z@exemple.fr;Nice\n");
  const json source = {{"kind", "csv"}, {"path", csv}};
  const json p = preview(source);
  ASSERT_EQ(p["mapping"][1], json({{"kind", "newColumn"}, {"label", "Ville"}}));
  make("z@exemple.fr;Nice;de trop\n");
  EXPECT_EQ(error("import_commit", {{"source", source}, {"mapping", p["mapping"]}, {"headers", p["headers"]}}),
            "La source a changé depuis l'aperçu : relancez l'import.");
  expect_own_history(before);
}

// An import of several slices into a list of any size: a failure late in the file, the import, its
// undo and its redo each leave the campaign's schema as it was and the file sound, and undo and
// redo give back the very rows. The tokens of the import rise with its ids, slice after slice. A
// list larger than the import keeps its indexes as they are (the schema is not touched).
TEST_F(Imports, ImportsOfManyRowsKeepTheSchemaAndTheRowsExactThroughFailureUndoAndRedo) {
  const std::string csv = file("many.csv").string();
  auto make = [&](const std::string& last_row) {
    std::string text = "email;Nom\n";
    for (int i = 0; i < 25000; ++i) text += "c" + std::to_string(i) + "@exemple" + std::to_string(i % 7) + ".fr;N" +
                                            std::to_string(i) + "\n";
    put(csv, text + last_row);
  };
  auto query = [&](const std::string& sql) { return open_doc().conn.query_text(sql).value().value_or(""); };
  const std::string schema_sql =
      "SELECT group_concat(type || ' ' || name || ' ' || ifnull(sql, ''), '|') FROM (SELECT * FROM sqlite_schema "
      "ORDER BY name)";
  const std::string rows_sql =
      "SELECT group_concat(id || ' ' || token || ' ' || email || ' ' || email_key || ' ' || domain || ' ' || "
      "ifnull(c1, '-') || ' ' || created_at, '|') FROM (SELECT * FROM recipients ORDER BY id)";
  struct Case {
    int before;      // rows in the list before the import
    bool untouched;  // the schema is not even made again
  } cases[] = {{0, false}, {3, false}, {30000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    ok("doc_new");
    json given = json::array();
    for (int i = 0; i < c.before; ++i) given.push_back({{"email", "r" + std::to_string(i) + "@x.fr"}});
    if (c.before) ok("rows_insert", {{"rows", given}, {"source", nullptr}});
    const std::string schema = query(schema_sql), rows_before = query(rows_sql);
    const std::string version = query("PRAGMA schema_version");
    ASSERT_NE(schema.find("CREATE INDEX recipients_email_key"), std::string::npos);

    make("z@exemple.fr;Nice\n");
    json source = {{"kind", "csv"}, {"path", csv}};
    json p = preview(source);
    make("z@exemple.fr;Nice;de trop\n");
    EXPECT_EQ(error("import_commit", {{"source", source}, {"mapping", p["mapping"]}, {"headers", p["headers"]}}),
              "La source a changé depuis l'aperçu : relancez l'import.");
    EXPECT_EQ(query(schema_sql), schema);
    EXPECT_EQ(query("PRAGMA integrity_check"), "ok");
    EXPECT_TRUE(query(rows_sql) == rows_before);

    make("z@exemple.fr;Nice\n");
    json r = commit(source, p["mapping"], {{"headers", p["headers"]}});
    EXPECT_EQ(r["report"]["added"], 25001);
    EXPECT_EQ(query(schema_sql), schema);
    EXPECT_EQ(query("PRAGMA integrity_check"), "ok");
    if (c.untouched) {
      EXPECT_EQ(query("PRAGMA schema_version"), version);
    }
    EXPECT_EQ(query("SELECT COUNT(*) FROM recipients INDEXED BY recipients_email_key WHERE email_key = "
                    "'c24999@exemple2.fr'"),
              "1");
    EXPECT_EQ(query("SELECT COUNT(*) FROM recipients a JOIN recipients b ON b.id = a.id + 1 WHERE a.id > " +
                    std::to_string(c.before) + " AND b.token <= a.token"),
              "0");
    const std::string rows_after = query(rows_sql);

    EXPECT_EQ(ok("undo")["info"]["counts"]["total"], c.before);
    EXPECT_EQ(query(schema_sql), schema);
    EXPECT_EQ(query("PRAGMA integrity_check"), "ok");
    EXPECT_TRUE(query(rows_sql) == rows_before);
    EXPECT_EQ(ok("redo")["info"]["counts"]["total"], c.before + 25001);
    EXPECT_EQ(query(schema_sql), schema);
    EXPECT_EQ(query("PRAGMA integrity_check"), "ok");
    EXPECT_TRUE(query(rows_sql) == rows_after);
  }
}

// The user's stop, asked while an import reads its rows (early, late, or once the reading is nearly
// through): a stop the core acknowledges leaves the rows, the columns and the undo history exactly
// as they were, the user's own last edit on top and its redo kept; a stop it refuses comes too
// late, and the import then lands whole. A large sheet, the same sheet under the built-in password
// (read by the reader process before it is written) and a CSV file of a million rows.
TEST_F(Imports, AStopAcknowledgedAddsNothingAndLeavesTheUndoHistoryAsItWas) {
  const fs::path sheet = file("stopped.xlsx"), locked = file("stopped-protected.xlsx"), csv = file("stopped.csv");
  constexpr int sheet_rows = 100000, csv_rows = 1000000;
  {
    std::string data = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>email</t></is></c><c r="B1" t="inlineStr"><is><t>Nom</t></is></c></row>)";
    for (int r = 2; r <= sheet_rows + 1; ++r)
      data += fmt::format(R"(<row r="{0}"><c r="A{0}" t="inlineStr"><is><t>c{0}@exemple.fr</t></is></c>)"
                          R"(<c r="B{0}" t="inlineStr"><is><t>Nom {0}</t></is></c></row>)", r);
    testing::write_package(sheet, {{"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="F" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
                                   {"xl/_rels/workbook.xml.rels", R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)"},
                                   {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + data + "</sheetData></worksheet>"}});
    put(locked, office_encryption::agile_encrypted(slurp(sheet), u"VelvetSweatshop"));
    std::string text = "email;Nom\n";
    for (int i = 0; i < csv_rows; ++i) text += fmt::format("c{0}@exemple.fr;Nom {0}\n", i);
    put(csv, text);
  }
  struct Source {
    const char* name;
    json source;
    int rows;
  } sources[] = {
      {"xlsx", {{"kind", "excel"}, {"path", sheet.string()}, {"sheet", "F"}, {"header", true}}, sheet_rows},
      {"protected xlsx", {{"kind", "excel"}, {"path", locked.string()}, {"sheet", "F"}, {"header", true}}, sheet_rows},
      {"csv", {{"kind", "csv"}, {"path", csv.string()}, {"delimiter", ";"}, {"encoding", "UTF-8"}, {"header", true}}, csv_rows},
  };
  const json mapping = json::array({{{"kind", "email"}}, {{"kind", "newColumn"}, {"label", "Nom usuel"}}});
  for (const auto& src : sources) {
    for (const int percent : {30, 80, 97}) {
      SCOPED_TRACE(fmt::format("{} stopped at {} %", src.name, percent));
      ok("doc_new");
      const json before = own_history();

      auto own = ctx;
      auto commit = std::async(std::launch::async, [own, args = json{{"source", src.source}, {"mapping", mapping},
                                                                      {"headers", {"email", "Nom"}}}]() mutable {
        return commands::run_doc_command(own, "import_commit", args);
      });
      const std::uint64_t wanted = static_cast<std::uint64_t>(src.rows) * percent / 100;
      std::optional<bool> acknowledged;
      ASSERT_TRUE(testing::wait_until(
          [&] {
            if (commit.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return true;
            auto progress = run("import_progress");
            if (!progress || progress->is_null() || progress->value("phase", "") != "read" ||
                progress->value("done", std::uint64_t{0}) < wanted)
              return false;
            acknowledged = run("import_stop").value().get<bool>();
            return true;
          },
          std::chrono::seconds(240), std::chrono::milliseconds(1)));
      ASSERT_EQ(commit.wait_for(std::chrono::seconds(240)), std::future_status::ready);
      auto answer = commit.get();
      if (acknowledged.value_or(false)) {
        ASSERT_FALSE(answer) << "acknowledged, then imported: " << answer->dump().substr(0, 200);
        EXPECT_EQ(answer.error().message, "Lecture du fichier arrêtée.");
        expect_own_history(before);
      } else {
        // Refused, or never asked as the import ended first: it lands whole.
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_EQ((*answer)["report"]["added"], src.rows);
        EXPECT_EQ(info()["undo"], "l'import");
      }
      EXPECT_FALSE(run("import_stop").value().get<bool>()) << "no reading is left to stop";
    }
  }
}

// A sheet larger than one block of rows is written into the campaign as it is read. What is found
// late in it (a cell left of the columns seen so far, cells out of order) gives the rows the
// sheet holds, as a small sheet would; a refusal or a failed insert late in it takes back every
// row and column already written.
TEST_F(Imports, LargeSheetsAreWrittenAsTheyAreReadOrNotAtAll) {
  const std::string path = file("large.xlsx").string();
  constexpr int count = 25000;
  // Row 1 the headers in B and C, then one address a row; `late` replaces the row at 24000.
  auto make = [&](const std::string& late, bool late_last = false) {
    auto row = [](int r, const std::string& cells) { return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>"; };
    auto cell = [](const char* col, int r, const std::string& text) {
      return std::string("<c r=\"") + col + std::to_string(r) + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
    };
    std::string data = row(1, cell("B", 1, "email") + cell("C", 1, "Ville"));
    std::string moved;
    for (int r = 2; r <= count + 1; ++r) {
      std::string one = r == 24000 && !late.empty()
                            ? row(r, late)
                            : row(r, cell("B", r, "c" + std::to_string(r) + "@exemple.fr") + cell("C", r, "Lyon"));
      (r == 24000 && late_last ? moved : data) += one;
    }
    data += moved;
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_TRUE(z);
    const std::pair<const char*, std::string> parts[] = {
        {"xl/workbook.xml", R"(<workbook xmlns:r="r"><sheets><sheet name="F" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels", R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)"},
        {"xl/worksheets/sheet1.xml", "<worksheet><dimension ref=\"A1:C25001\"/><sheetData>" + data + "</sheetData></worksheet>"}};
    for (const auto& [name, content] : parts)
      ASSERT_GE(zip_file_add(z, name, zip_source_buffer(z, content.data(), content.size(), 0), 0), 0);
    ASSERT_EQ(zip_close(z), 0);
  };
  const json source = {{"kind", "excel"}, {"path", path}};
  const json before = info();
  auto untouched = [&] {
    const json now = info();
    EXPECT_EQ(now["columns"], before["columns"]);
    EXPECT_EQ(now["counts"], before["counts"]);
    EXPECT_EQ(now["undo"], before["undo"]);
    EXPECT_EQ(rows().size(), 0u);
  };

  // Refused late, after a block was written: nothing stays, the new column "Ville" included.
  make("");
  const json p = preview(source);
  struct Refusal {
    const char* what;
    std::string late;
    std::string message;
  } refusals[] = {
      {"a cell too long", "<c r=\"B24000\" t=\"inlineStr\"><is><t>" + std::string(40000, 'x') + "</t></is></c>",
       "Lecture de la feuille « F » impossible : une cellule dépasse 32 767 caractères"},
      {"a column past the preview's", "<c r=\"D24000\" t=\"inlineStr\"><is><t>de trop</t></is></c>",
       "La source a changé depuis l'aperçu : relancez l'import."},
      {"broken XML", "<c r=\"B24000\"><v>1</c>", ""},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.what);
    make(c.late);
    const std::string message =
        error("import_commit", {{"source", source}, {"mapping", p["mapping"]}, {"headers", p["headers"]}});
    if (c.message.empty())
      EXPECT_TRUE(message.starts_with("Lecture de la feuille « F » impossible : ")) << message;
    else
      EXPECT_EQ(message, c.message);
    untouched();
  }

  // An insert that fails late (a full disk) takes back the blocks written before it.
  make("");
  ASSERT_TRUE(open_doc().conn.exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.recipients "
                                   "WHEN NEW.email = 'c24000@exemple.fr' BEGIN SELECT RAISE(ABORT, 'disque plein'); END"));
  const std::string full = error("import_commit", {{"source", source}, {"mapping", p["mapping"]}, {"headers", p["headers"]}});
  EXPECT_NE(full.find("disque plein"), std::string::npos) << full;
  ASSERT_TRUE(open_doc().conn.exec("DROP TRIGGER temp.refuse"));
  untouched();

  // Read as they come, out of order, or with a cell left of the columns of the first rows.
  struct Read {
    const char* what;
    std::string late;
    bool late_last;
    json headers;
    std::vector<std::string> late_values;  // of the row at 24000, in the grid
  } reads[] = {
      {"in order", "", false, {"email", "Ville"}, {"", "", "Lyon"}},
      {"out of order", "", true, {"email", "Ville"}, {"", "", "Lyon"}},
      {"wider on the left", "<c r=\"A24000\" t=\"inlineStr\"><is><t>note</t></is></c>"
                            "<c r=\"B24000\" t=\"inlineStr\"><is><t>c24000@exemple.fr</t></is></c>",
       false, {"Colonne 1", "email", "Ville"}, {"", "", "", "note"}},
  };
  for (const auto& c : reads) {
    SCOPED_TRACE(c.what);
    make(c.late, c.late_last);
    json p = preview(source);
    EXPECT_EQ(p["headers"], c.headers);
    EXPECT_EQ(p["totalRows"], count);
    json r = commit(source, p["mapping"], {{"headers", p["headers"]}});
    EXPECT_EQ(r["report"]["added"], count);
    EXPECT_EQ(r["report"]["invalid"], 0);
    EXPECT_EQ(r["info"]["undo"], "l'import");
    const json found = ok("view_rows", {{"offset", 24000 - 2}, {"limit", 1}});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]["email"], "c24000@exemple.fr");
    EXPECT_EQ(found[0]["values"], json(c.late_values));
    EXPECT_EQ(ok("undo")["info"]["counts"]["total"], 0);
  }
}

TEST_F(Imports, ColumnsMovedSinceThePreviewFollowTheirHeaders) {
  const std::string csv = file("moved.csv").string();
  put(csv, "email;ville\na@b.fr;Lyon\n");
  json source = {{"kind", "csv"}, {"path", csv}};
  json p = preview(source);
  put(csv, "ville;email\nParis;c@d.fr\n");
  json r = commit(source, p["mapping"], {{"headers", p["headers"]}});
  EXPECT_EQ(r["report"]["added"], 1);
  EXPECT_EQ(r["report"]["invalid"], 0);
  json grid = rows();
  EXPECT_EQ(grid[0]["email"], "c@d.fr");
  EXPECT_EQ(grid[0]["values"][2], "Paris");
}

TEST_F(Imports, BomCsvConsentAndDeclaration) {
  json source = {{"kind", "csv"}, {"path", fixture("contacts-bom.csv")}, {"encoding", "windows-1252"}};
  json p = preview(source);
  EXPECT_EQ(p["encoding"], "UTF-8");  // the byte-order mark wins over the label
  EXPECT_EQ(p["delimiter"], ",");
  EXPECT_EQ(p["headers"], json({"email", "ville", "consentement RGPD"}));
  EXPECT_EQ(p["mapping"][2], json({{"kind", "consent"}}));
  json r = commit(source, p["mapping"], {{"consentDeclared", true}, {"by", "moi@exemple.fr"}});
  EXPECT_EQ(r["report"]["consentYes"], 1);
  EXPECT_EQ(r["report"]["consentUnreadable"], 1);
  json grid = rows();
  EXPECT_EQ(grid[0]["consent"], true);
  EXPECT_EQ(grid[1]["consent"], false);
  EXPECT_EQ(grid[2]["consent"], nullptr);
  auto consent = store::get_setting(open_doc(), "consent");
  ASSERT_TRUE(consent && *consent);
  json log = (**consent)["log"];
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["scope"], "import");
  EXPECT_EQ(log[0]["rows"], 1);
  EXPECT_EQ(log[0]["by"], "moi@exemple.fr");
}

TEST_F(Imports, PastedTextAndVcard) {
  json tabbed = preview({{"kind", "paste"}, {"text", "E-mail\tNom\nann@x.fr\tAnn\n"}});
  EXPECT_EQ(tabbed["delimiter"], "\t");
  EXPECT_EQ(tabbed["mapping"], json::parse(R"([{"kind":"email"},{"kind":"column","id":1}])"));
  json bare = preview({{"kind", "paste"}, {"text", "Ann <ann@x.fr>, bob@y.com; ann@x.fr"}});
  EXPECT_EQ(bare["emailsOnly"], true);
  EXPECT_EQ(bare["totalRows"], 3);
  EXPECT_EQ(bare["mapping"], json::parse(R"([{"kind":"email"}])"));
  EXPECT_EQ(commit({{"kind", "paste"}, {"text", "Ann <ann@x.fr>, bob@y.com; ann@x.fr"}}, bare["mapping"])["report"]["duplicate"], 1);

  json card = preview({{"kind", "vcard"}, {"path", fixture("contacts.vcf")}});
  EXPECT_EQ(card["headers"][0], "e-mail");
  EXPECT_EQ(card["headers"].size(), 11u);
  EXPECT_EQ(card["totalRows"], 4);
  EXPECT_EQ(card["sample"][0], json({"jean.dupont@exemple.fr", "Dupont", "Jean", "Jean Dupont", "Société Générale de Tests",
                                     "Directeur commercial", "+33 1 23 45 67 89", "12 rue de la Paix", "Paris", "75002",
                                     "France"}));
  EXPECT_EQ(card["sample"][1][0], "j.dupont@perso.fr");
  EXPECT_EQ(card["sample"][2][3], "Élodie Müller");
}

// The report's typos are the import's own: earlier rows of a mistyped domain are not counted again.
TEST_F(Imports, ReportCountsTheTyposOfThisImportOnly) {
  const json mapping = json::parse(R"([{"kind":"email"}])");
  json first = commit({{"kind", "paste"}, {"text", "a@gmial.com\nb@gmial.com\nc@hotmial.fr\nd@x.fr"}}, mapping)["report"];
  ASSERT_EQ(first["typos"].size(), 2u);
  EXPECT_EQ(first["typos"][0]["domain"], "gmial.com");
  EXPECT_EQ(first["typos"][0]["count"], 2);
  EXPECT_EQ(first["typos"][0]["suggestion"], "gmail.com");
  EXPECT_EQ(first["typos"][1]["domain"], "hotmial.fr");

  json clean = commit({{"kind", "paste"}, {"text", "e@x.fr\nf@y.com"}}, mapping)["report"];
  EXPECT_EQ(clean["added"], 2);
  EXPECT_EQ(clean["typos"], json::array());

  json again = commit({{"kind", "paste"}, {"text", "g@gmial.com\nh@x.fr"}}, mapping)["report"];
  ASSERT_EQ(again["typos"].size(), 1u);
  EXPECT_EQ(again["typos"][0]["count"], 1);

  // An invalid address of a mistyped domain is counted once, as invalid, as the sending counts it.
  json invalid = commit({{"kind", "paste"}, {"text", "i@gmail..com\nj@gmial.com"}}, mapping)["report"];
  EXPECT_EQ(invalid["invalid"], 1);
  ASSERT_EQ(invalid["typos"].size(), 1u) << invalid["typos"];
  EXPECT_EQ(invalid["typos"][0]["domain"], "gmial.com");
}

TEST_F(Imports, SourcesThatAreNotRegularFilesAreRefusedBeforeAnyRead) {
  const fs::path fifo = file("pipe.csv");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    json source;
    std::string message;
  } cases[] = {
      {{{"kind", "csv"}, {"path", fifo.string()}}, "Lecture de « pipe.csv » impossible : ce n'est pas un fichier ordinaire"},
      {{{"kind", "csv"}, {"path", "/dev/zero"}}, "Lecture de « zero » impossible : ce n'est pas un fichier ordinaire"},
      {{{"kind", "excel"}, {"path", (home.root / "home").string()}}, "Lecture de « home » impossible : c'est un dossier"},
      {{{"kind", "vcard"}, {"path", file("absent.vcf").string()}},
       "Lecture de « absent.vcf » impossible : fichier ou dossier introuvable"},
      {{{"kind", "csv"}, {"path", fixture("contacts-bom.csv")}, {"encoding", "ebcdic-klingon"}},
       "Encodage inconnu : ebcdic-klingon"},
      {{{"kind", "staged"}}, "Les données à importer ne sont plus disponibles : relancez l'import."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error("import_preview", {{"source", c.source}}), c.message);
    EXPECT_EQ(error("import_commit", {{"source", c.source}, {"mapping", json::array()}}), c.message);
  }
  EXPECT_EQ(info()["counts"]["total"], 0);
  EXPECT_EQ(error("import_preview", {{"source", {{"kind", "csv"}, {"path", "x"}, {"delimiter", ";;"}}}}),
            "Paramètres invalides : invalid value: string \";;\", expected a character");
}

// Another campaign file, made by the store as the application saves one.
fs::path make_campaign(const fs::path& path) {
  auto doc = store::create_campaign_db(path, {"Nom", "Ville"});
  EXPECT_TRUE(doc);
  std::vector<records::RowIn> rows = {{"z@x.fr", {{2, "Lyon"}}, true}, {"not an address", {{1, "Zed"}}, false},
                                      {"a@x.fr", {}, std::nullopt}};
  EXPECT_TRUE(store::insert_recipients(*doc, rows, "src"));
  EXPECT_TRUE(doc->conn.exec("UPDATE columns SET position = 3 - position"));  // Ville before Nom
  return path;
}

TEST_F(Imports, AnotherCampaignFileIsReadWithoutBeingTouched) {
  const fs::path other = make_campaign(file("autre.ruvarivedo"));
  const std::string before = slurp(other);
  json p = preview({{"kind", "campaign"}, {"path", other.string()}});
  EXPECT_EQ(p["headers"], json({"e-mail", "Ville", "Nom", "Consentement suivi"}));
  EXPECT_EQ(p["sample"], json::parse(R"([["z@x.fr","Lyon","","oui"],["not an address","","Zed","non"],["a@x.fr","","",""]])"));
  json r = commit({{"kind", "campaign"}, {"path", other.string()}}, p["mapping"]);
  EXPECT_EQ(r["report"]["added"], 3);
  EXPECT_EQ(r["report"]["invalid"], 1);
  EXPECT_EQ(slurp(other), before);
  EXPECT_FALSE(fs::exists(other.string() + "-wal"));
  EXPECT_FALSE(fs::exists(other.string() + "-shm"));
}

TEST_F(Imports, HostileOrForeignDatabasesAreRefused) {
  auto make = [&](const std::string& name, const std::string& sql) {
    const fs::path p = file(name);
    auto conn = store::sqlite::Connection::open_read_write(p);
    EXPECT_TRUE(conn && conn->exec(sql)) << name;
    return p.string();
  };
  const std::string not_campaign = "Ce fichier n'est pas un fichier de campagne Ruvarivedo.";
  struct Case {
    std::string path, message;
  } cases[] = {
      {make("other-app.db", "CREATE TABLE t (x); PRAGMA application_id = 42;"), not_campaign},
      {make("view.ruvarivedo",
            "PRAGMA application_id = 1129469489; PRAGMA user_version = 5; CREATE TABLE recipients (id, email); "
            "CREATE VIEW columns AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
            "SELECT i AS id, 'x' AS label, i AS position FROM n;"),
       "Ce fichier de campagne est endommagé ou a été modifié (objet « columns » inattendu) : ouverture refusée."},
      {make("ids.ruvarivedo",
            "PRAGMA application_id = 1129469489; PRAGMA user_version = 5; CREATE TABLE recipients (id, email, "
            "tracking_consent); CREATE TABLE columns (id, label, position); INSERT INTO columns VALUES "
            "('1) FROM recipients; DROP TABLE recipients; --', 'x', 1);"),
       "Ce fichier de campagne est endommagé ou a été modifié (colonne « c1 » manquante) : ouverture refusée."},
      // Taken for older than any version, it would be read without its consent column.
      {make("zero.ruvarivedo",
            "PRAGMA application_id = 1129469489; PRAGMA user_version = 0; CREATE TABLE recipients (id, email, "
            "tracking_consent); CREATE TABLE columns (id, label, position);"),
       "Ce fichier de campagne est endommagé ou a été modifié (version de format 0 inconnue) : ouverture refusée."},
      {make("negative.ruvarivedo", "PRAGMA application_id = 1129469489; PRAGMA user_version = -3;"),
       "Ce fichier de campagne est endommagé ou a été modifié (version de format -3 inconnue) : ouverture refusée."},
      {make("newer.ruvarivedo", "PRAGMA application_id = 1129469489; PRAGMA user_version = 6;"),
       "Ce fichier a été créé par une version plus récente d'Ruvarivedo : mettez l'application à jour pour l'ouvrir."},
      // Not SQLite: read as a previous-generation package, which a workbook is not.
      {fixture("contacts.xlsx"), "Cette archive ne contient pas de base de campagne (edb.edb)."},
  };
  for (const auto& c : cases) {
    const std::string before = slurp(c.path);
    EXPECT_EQ(error("import_preview", {{"source", {{"kind", "campaign"}, {"path", c.path}}}}), c.message) << c.path;
    EXPECT_EQ(slurp(c.path), before);
  }
}

// A previous-generation package serves as a source: its columns and recipients only.
TEST_F(Imports, APreviousGenerationPackageGivesItsRecipients) {
  const fs::path dir = file("ancienne");
  fs::create_directories(dir);
  ASSERT_NO_FATAL_FAILURE(write_legacy_database(legacy::fixtures::full_campaign(), dir / "edb.edb"));
  ASSERT_NO_FATAL_FAILURE(legacy::fixtures::write_zip(file("Salon.emailing"), {{"edb.edb", dir / "edb.edb"}}));
  const std::string before = slurp(file("Salon.emailing"));
  for (const fs::path& package : {file("Salon.emailing"), dir}) {
    json preview = ok("import_preview", {{"source", {{"kind", "campaign"}, {"path", package.string()}}}});
    EXPECT_EQ(preview["headers"], json::parse(R"(["e-mail","Nom","Ville"])")) << preview.dump().substr(0, 400);
    EXPECT_EQ(preview["totalRows"], 3) << preview.dump().substr(0, 400);
    EXPECT_EQ(preview["sample"][0], json({"a@exemple.fr", "Dupont", "Paris"}));
  }
  EXPECT_EQ(slurp(file("Salon.emailing")), before);
}

struct AccountLists : Imports {
  std::unique_ptr<SandboxSession> session;
  void SetUp() override {
    Imports::SetUp();
    session = std::make_unique<SandboxSession>(home.root / "sandbox.db");
    ASSERT_FALSE(session->token.empty());
    ctx.api = session->api();
  }
};

TEST_F(AccountLists, StagedListPreviewsCommitsOnceAndLeavesTheListAlone) {
  json contacts = json::array();
  for (int i = 0; i < 12000; ++i) contacts.push_back({{"email", fmt::format("p{}@exemple.fr", i)}, {"firstName", "P"}});
  contacts[0] = {{"email", "ada@exemple.fr"}, {"firstName", "Ada"}, {"trackingConsent", true}, {"code", 12}};
  contacts[1] = json::array();
  std::int64_t id = session->add_list({{"name", "Clients 2024"},
                                       {"baseFields", {"firstName", "email", {{"key", "trackingConsent"}}, "company"}},
                                       {"extraFields", {{{"key", "code"}, {"label", "Code client"}}, "Source"}},
                                       {"contacts", contacts}});
  json p = ok("import_stage_list", {{"listId", id}});
  EXPECT_EQ(p["headers"], json({"e-mail", "Prénom", "Consentement suivi", "Code client", "Source"}));
  EXPECT_EQ(p["sample"][0], json({"ada@exemple.fr", "Ada", "oui", "12", ""}));
  EXPECT_EQ(p["sample"][1], json({"", "", "", "", ""}));
  EXPECT_EQ(p["totalRows"], 11999);
  EXPECT_EQ(preview({{"kind", "staged"}})["totalRows"], 11999);  // reading leaves the rows staged
  json r = commit({{"kind", "staged"}}, p["mapping"]);
  EXPECT_EQ(r["report"]["added"], 11999);
  EXPECT_EQ(r["report"]["consentYes"], 1);
  EXPECT_EQ(rows()[0]["consent"], true);
  EXPECT_EQ(error("import_commit", {{"source", {{"kind", "staged"}}}, {"mapping", p["mapping"]}}),
            "Les données à importer ne sont plus disponibles : relancez l'import.");
  EXPECT_EQ(ok("import_stage_list", {{"listId", id}})["totalRows"], 11999);  // the list is unchanged
}

TEST_F(AccountLists, PagesCapAndRefusals) {
  auto list = [&](json extra) {
    extra["name"] = "L";
    return session->add_list(extra);
  };
  const account::ApiAccess api = session->api();
  const lists::AccountListLimits small{2, 4};
  auto exactly_cap = lists::fetch_account_list(api, list({{"generated", 4}}), small);
  ASSERT_TRUE(exactly_cap) << exactly_cap.error().message;  // the page past the cap is empty
  EXPECT_EQ(exactly_cap->rows.size(), 4u);
  EXPECT_EQ(exactly_cap->label, "Liste « L »");
  auto over = lists::fetch_account_list(api, list({{"generated", 5}}), small);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "Liste trop volumineuse pour être importée (plus de 2 millions de contacts).");
  auto looping = lists::fetch_account_list(api, list({{"generated", 10}, {"ignoreOffset", true}}), small);
  ASSERT_FALSE(looping);
  EXPECT_EQ(looping.error().message, "L'API renvoie la même page de contacts en boucle : import interrompu.");

  EXPECT_EQ(error("import_stage_list", {{"listId", 987654}}),
            "Cette liste n'existe plus dans « Mes listes » (supprimée depuis l'import ?).");
  EXPECT_EQ(error("import_preview", {{"source", {{"kind", "staged"}}}}),
            "Les données à importer ne sont plus disponibles : relancez l'import.");
  ctx.api.reset();
  EXPECT_EQ(error("import_stage_list", {{"listId", 1}}), "Accès à l'API non configuré.");
}

}  // namespace
}  // namespace ruvarivedo::testing
