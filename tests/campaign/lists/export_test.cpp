// Exports through `export_rows`, checked byte for byte for CSV and by independent readers
// (LibreOffice Calc, Python's csv module and openpyxl) for what other programs make of the files.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <sys/stat.h>

#include <cstdio>

#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/lists/export_csv.hpp"
#include "campaign/lists/csv_reader.hpp"
#include "campaign/lists/export_xlsx.hpp"
#include "campaign/lists/source_file.hpp"
#include "campaign/lists/text_decoding.hpp"
#include "campaign/lists/workbook.hpp"
#include "support/files.hpp"

namespace ruvarivedo::lists {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using ruvarivedo::testing::put;
using ruvarivedo::testing::slurp;

using ruvarivedo::testing::quoted;
using ruvarivedo::testing::shell;

// Runs a Python script (from the system's interpreter, which has openpyxl) on a file; its output.
std::string python(const std::string& script, const fs::path& file) {
  // The process id in the name keeps test processes running side by side from overwriting each
  // other's script. Within one process the calls follow one another, and each removes its file.
  fs::path source = fs::temp_directory_path() / fmt::format("ruvarivedo-{}.py", ::getpid());
  put(source, script);
  std::string out = shell("/usr/bin/python3 " + quoted(source) + " " + quoted(file));
  fs::remove(source);
  return out;
}

// The rows Python's csv module reads from a file.
json python_csv_rows(const fs::path& file, const std::string& encoding, char delimiter) {
  // newline='' leaves the line ends to the csv module, so a CR LF inside a quoted cell survives.
  // json.dumps escapes what is not ASCII, so the output does not depend on the locale. A tab is
  // passed as an escape inside the Python literal.
  return json::parse(python(fmt::format("import csv,json,sys\n"
                                        "with open(sys.argv[1], newline='', encoding='{}') as f:\n"
                                        "    print(json.dumps(list(csv.reader(f, delimiter='{}'))))\n",
                                        encoding, delimiter == '\t' ? "\\t" : std::string(1, delimiter)),
                            file));
}

// Gives each test a fresh campaign with two user columns, and short calls to fill it and export
// it. Rows go in through rows_insert, where a value is a pair of column id and text, and come out
// through export_rows; target() names a file in the test's own folder. The tests then compare the
// bytes, or read the file again with another reader.
struct Export : ruvarivedo::testing::BodiesFixture {
  Export() {
    ok("doc_new");  // user columns Nom (1) and Prénom (2)
  }
  json insert_rows(const json& rows) { return ok("rows_insert", {{"rows", rows}, {"source", nullptr}}); }
  json export_all(json spec) { return ok("export_rows", {{"target", {{"kind", "all"}}}, {"spec", std::move(spec)}}); }
  fs::path target(const std::string& name) { return file(name); }
};

TEST_F(Export, CsvQuotingSeparatorsAndEncodings) {
  // The third row has no Prénom, so its line must still end with a separator and an empty field.
  insert_rows(json::array({{{"email", "a@x.fr"}, {"values", {{1, "Dupont; Jean"}, {2, "Zoë ✓"}}}},
                           {{"email", "b@x.fr"}, {"values", {{1, "say \"hi\""}, {2, "two\nlines"}}}},
                           {{"email", "c@x.fr"}, {"values", {{1, "😀"}}}}}));
  struct Case {
    json spec;
    std::string bytes;
    std::uint64_t replaced;
  };
  const std::string head = "e-mail;Nom;Prénom\r\n";
  // Quoting depends on the separator in use: "Dupont; Jean" is quoted only where the semicolon
  // separates. Records end with CR LF while a line feed inside a cell is kept as it is. Without an
  // encoding the file is UTF-8 with its byte order mark. In the Windows case ✓ and 😀 each become
  // one "?", which makes 2 whatever their length in bytes.
  const Case cases[] = {
      {{{"separator", ";"}},
       "\xEF\xBB\xBF" + head + "a@x.fr;\"Dupont; Jean\";Zoë ✓\r\nb@x.fr;\"say \"\"hi\"\"\";\"two\nlines\"\r\nc@x.fr;😀;\r\n", 0},
      {{{"separator", ","}, {"encoding", "utf8"}},
       "e-mail,Nom,Prénom\r\na@x.fr,Dupont; Jean,Zoë ✓\r\nb@x.fr,\"say \"\"hi\"\"\",\"two\nlines\"\r\nc@x.fr,😀,\r\n", 0},
      {{{"separator", "tab"}, {"encoding", "windows1252"}},
       "e-mail\tNom\tPr\xE9nom\r\na@x.fr\tDupont; Jean\tZo\xEB ?\r\nb@x.fr\t\"say \"\"hi\"\"\"\t\"two\nlines\"\r\nc@x.fr\t?\t\r\n",
       2},
      {{{"separator", "::"}, {"encoding", "utf8"}},  // anything else is the semicolon
       head + "a@x.fr;\"Dupont; Jean\";Zoë ✓\r\nb@x.fr;\"say \"\"hi\"\"\";\"two\nlines\"\r\nc@x.fr;😀;\r\n", 0},
  };
  for (const auto& c : cases) {
    json spec = c.spec;
    // All cases write to the same path, so each export after the first also replaces an existing
    // file.
    spec["path"] = target("out.csv").string();
    auto r = export_all(spec);
    EXPECT_EQ(r, (json{{"rows", 3}, {"path", spec["path"]}, {"replacedChars", c.replaced}})) << c.spec;
    EXPECT_EQ(slurp(target("out.csv")), c.bytes) << c.spec;
  }
}

// Cells that another program stored in the campaign file as bytes that are not UTF-8 are
// written as the replacement character in a UTF-8 file and as "?" in a Windows one.
TEST_F(Export, BytesThatAreNotUtf8ComeOutReplaced) {
  insert_rows(json::array({{{"email", "a@x.fr"}, {"values", {{1, "x"}}}}}));
  const fs::path campaign = target("autre.ruvarivedo");
  // The file is saved and closed before sqlite3 changes it, then opened again, so that the export
  // reads the altered cells.
  ok("doc_save", {{"path", campaign.string()}});
  ok("doc_close");
  // CAST to TEXT stores the bytes without checking them. 41 ff 42 c3 is A, a byte that is never
  // valid, B, and the first byte of an unfinished sequence; e9 alone is unfinished too. Each bad
  // byte gives one replacement.
  std::string log = shell(fmt::format(
      "sqlite3 {} \"UPDATE recipients SET c1 = CAST(x'41ff42c3' AS TEXT), c2 = CAST(x'e9' AS TEXT)\" 2>&1", quoted(campaign)));
  // Errors are sent to the same output, so an empty one means that the update ran.
  ASSERT_EQ(log, "");
  ok("doc_open", {{"path", campaign.string()}});
  const std::pair<const char*, std::string> cases[] = {
      {"utf8", "e-mail;Nom;Prénom\r\na@x.fr;A\uFFFDB\uFFFD;\uFFFD\r\n"},
      {"windows1252", "e-mail;Nom;Pr\xE9nom\r\na@x.fr;A?B?;?\r\n"},
  };
  for (const auto& [encoding, bytes] : cases) {
    SCOPED_TRACE(encoding);
    auto r = export_all({{"path", target("out.csv").string()}, {"encoding", encoding}});
    EXPECT_EQ(r["rows"], 1);
    EXPECT_EQ(slurp(target("out.csv")), bytes);
  }
}

// What a spreadsheet would run gets its apostrophe; numbers, percentages, phone numbers and a
// lone dash are a marketer's data and come back as they went.
TEST_F(Export, FormulaLikeCellsCannotRunInASpreadsheet) {
  // The hard pairs are those made of digits and signs. "-2+3" gets the apostrophe because a plus
  // between numbers computes something, while the dashes of "+33 (0)6 12-34-56-78" are let
  // through. A leading tab or carriage return is guarded even before plain text.
  const std::pair<const char*, const char*> cases[] = {
      {"=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"},
      {"=1+1", "'=1+1"},
      {"-2+3", "'-2+3"},
      {"-A1", "'-A1"},
      {"+SUM(A1:A2)", "'+SUM(A1:A2)"},
      {"-cmd|' /C calc'!A0", "'-cmd|' /C calc'!A0"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"@marc_d", "'@marc_d"},
      {"\t=1+1", "'\t=1+1"},
      {"\r=1+1", "'\r=1+1"},
      {"\tplain", "'\tplain"},
      {"-12.5", "-12.5"},  // a plain number stays a number
      {"+1e5", "+1e5"},
      {"-3,5", "-3,5"},
      {"+33 6 12 34 56 78", "+33 6 12 34 56 78"},
      {"+33 (0)6 12-34-56-78", "+33 (0)6 12-34-56-78"},
      {"+1.555.0100", "+1.555.0100"},
      {"-5 %", "-5 %"},
      {"-5%", "-5%"},
      {"+12,5\xC2\xA0%", "+12,5\xC2\xA0%"},
      {"-", "-"},
      {"+", "'+"},
      {"a=b", "a=b"},
      {"", ""},
  };
  json rows = json::array();
  for (const auto& [value, _] : cases) rows.push_back({{"email", "a@x.fr"}, {"values", {{1, value}}}});
  insert_rows(rows);
  export_all({{"path", target("f.csv").string()}, {"encoding", "utf8"}, {"separator", ","}});
  auto read = python_csv_rows(target("f.csv"), "utf-8", ',');
  ASSERT_EQ(read.size(), std::size(cases) + 1);
  // Row 0 is the header and column 0 the address, so case i is found at row i + 1, column 1.
  // Reading with a CSV parser removes the quoting and leaves only the apostrophe to compare.
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(read[i + 1][1], cases[i].second) << cases[i].first;
  // The workbook holds every value as text: nothing there to guard.
  export_all({{"path", target("f.xlsx").string()}, {"format", "xlsx"}});
  auto sheet = read_workbook(target("f.xlsx"), std::nullopt);
  ASSERT_TRUE(sheet) << sheet.error().message;
  ASSERT_EQ(sheet->records.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    if (std::string_view(cases[i].first).contains('\r')) continue;  // XML reads a carriage return as a line feed
    EXPECT_EQ(std::string(sheet->records.cell(i + 1, 1)), cases[i].first) << cases[i].first;
  }
}

// A phone number exported to CSV and imported again by the application stays the same text.
TEST_F(Export, PhoneNumbersSurviveAnExportAndTheImport) {
  insert_rows(json::array({{{"email", "a@x.fr"}, {"values", {{1, "+33 6 12 34 56 78"}, {2, "-5 %"}}}},
                           {{"email", "b@x.fr"}, {"values", {{1, "-"}, {2, "=1+1"}}}}}));
  const std::string csv = target("tel.csv").string();
  export_all({{"path", csv}});
  // Starts an empty campaign, so that the grid read below holds nothing but the imported rows.
  ok("doc_new");
  json source = {{"kind", "csv"}, {"path", csv}};
  json p = ok("import_preview", {{"source", source}});
  // The separator, encoding and header choice found by the preview are handed back, so that the
  // commit reads the file in the same way.
  source["delimiter"] = p["delimiter"], source["encoding"] = p["encoding"], source["header"] = p["header"];
  ok("import_commit", {{"source", source}, {"mapping", p["mapping"]}, {"headers", p["headers"]}});
  json grid = ok("view_rows", {{"offset", 0}, {"limit", 10}});
  ASSERT_EQ(grid.size(), 2u) << grid;
  EXPECT_EQ(grid[0]["values"], json({"+33 6 12 34 56 78", "-5 %"})) << grid;
  // The apostrophe is now part of the text: the import does not take it off, so a guarded formula
  // does not come back as it went.
  EXPECT_EQ(grid[1]["values"], json({"-", "'=1+1"})) << grid;
}

TEST_F(Export, CsvReadsBackWithTheSameRows) {
  json rows = json::array();
  std::vector<std::vector<std::string>> expected{{"e-mail", "Nom", "Prénom"}};
  // Every character here exists in Windows-1252, including Œ, ÿ and €, so the same expected rows
  // serve for the three encodings.
  const char* odd[] = {"plain", "comma, inside", "quote \" inside", "line\r\nbreak", "  spaces  ", "Œuvre ÿ €", ""};
  for (int i = 0; i < 50; ++i) {
    // The two columns walk through the seven texts three places apart, so a row never holds the
    // same text twice.
    std::string email = fmt::format("r{}@x.fr", i), nom = odd[i % 7], prenom = odd[(i + 3) % 7];
    json values = json::array();
    // An empty text is left out of the insertion but expected in the file, where a missing value
    // is an empty field.
    if (!nom.empty()) values.push_back({1, nom});
    if (!prenom.empty()) values.push_back({2, prenom});
    rows.push_back({{"email", email}, {"values", values}});
    expected.push_back({email, nom, prenom});
  }
  insert_rows(rows);
  // utf-8-sig makes Python drop the byte order mark; with plain utf-8 the first header would begin
  // with it and the comparison would fail.
  for (auto [encoding, python] : {std::pair{"utf8Bom", "utf-8-sig"}, {"utf8", "utf-8"}, {"windows1252", "cp1252"}}) {
    export_all({{"path", target("back.csv").string()}, {"encoding", encoding}, {"separator", ";"}});
    EXPECT_EQ(python_csv_rows(target("back.csv"), python, ';'), json(expected)) << encoding;
  }
}

// The rows of a table read by the import, padded to the header's width.
json imported_rows(const store::CellRows& rows, std::size_t width) {
  json out = json::array();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    json row = json::array();
    for (std::size_t c = 0; c < width; ++c) row.push_back(std::string(rows.cell(r, c)));
    out.push_back(row);
  }
  return out;
}

TEST_F(Export, ExportsReadBackThroughTheImportReaders) {
  json rows = json::array();
  json expected = json::array({{"e-mail", "Nom", "Prénom"}});
  // "0042" is there for the workbook as much as for the CSV: taken as a number it would lose its
  // zeros.
  const char* odd[] = {"plain", "semi; colon", "quote \" inside", "line\nbreak", "Œuvre ÿ €", "0042"};
  for (int i = 0; i < 12; ++i) {
    std::string email = fmt::format("r{}@x.fr", i);
    rows.push_back({{"email", email}, {"values", {{1, odd[i % 6]}, {2, odd[(i + 1) % 6]}}}});
    expected.push_back({email, odd[i % 6], odd[(i + 1) % 6]});
  }
  insert_rows(rows);
  // The file with a byte order mark is read under the same label as the one without, so the mark
  // must be gone before the first header is compared.
  for (auto [encoding, label] : {std::pair{"utf8Bom", "UTF-8"}, {"utf8", "UTF-8"}, {"windows1252", "windows-1252"}}) {
    export_all({{"path", target("again.csv").string()}, {"encoding", encoding}});
    auto bytes = read_source_file(target("again.csv"));
    ASSERT_TRUE(bytes) << bytes.error().message;
    auto text = encoding_from_label(std::move(*bytes), std::string(label));
    ASSERT_TRUE(text) << text.error().message;
    // The export names no separator, which means the semicolon, and the reader is told the same.
    auto records = read_csv_source(std::move(text->text), U';');
    ASSERT_TRUE(records) << records.error().message;
    EXPECT_EQ(imported_rows(*records, 3), expected) << encoding;
  }
  export_all({{"path", target("again.xlsx").string()}, {"format", "xlsx"}});
  auto sheet = read_workbook(target("again.xlsx"), std::nullopt);
  ASSERT_TRUE(sheet) << sheet.error().message;
  EXPECT_EQ(sheet->sheets, std::vector<std::string>{"Destinataires"});
  EXPECT_EQ(imported_rows(sheet->records, 3), expected);
}

TEST_F(Export, ExtraColumnsAndTheRowsActuallyWritten) {
  // The first and third rows share an address: only the later one is a duplicate, the first stays
  // valid. A row inserted without a consent leaves that cell empty, which differs from "non".
  auto ids = insert_rows(json::array({{{"email", "a@x.fr"}, {"consent", true}},
                                      {{"email", "b@x.fr"}, {"consent", false}},
                                      {{"email", "a@x.fr"}},
                                      {{"email", "broken"}}}))["ids"];
  ok("rows_highlight", {{"target", {{"kind", "ids"}, {"ids", {ids[0]}}}}, {"code", 3}});
  ok("rows_highlight", {{"target", {{"kind", "ids"}, {"ids", {ids[1]}}}}, {"code", 1}});
  ok("rows_set_sent", {{"target", {{"kind", "ids"}, {"ids", {ids[1]}}}}, {"sent", true}});
  // Only code 1 is given a name, so the row highlighted with code 3 falls back to "Couleur 3".
  json spec{{"path", target("x.csv").string()}, {"encoding", "utf8"}, {"consent", true}, {"state", true},
            {"highlight", true}, {"sent", true}, {"highlightNames", {{"1", "Rouge vif"}}}};
  // Ids asked that have no row are not counted: the report says what the file holds.
  auto r = ok("export_rows", {{"target", {{"kind", "ids"}, {"ids", {ids[3], ids[0], 999, ids[1], ids[2]}}}}, {"spec", spec}});
  EXPECT_EQ(r["rows"], 4);
  EXPECT_EQ(slurp(target("x.csv")),
            "e-mail;Nom;Prénom;Consentement suivi;État;Surlignage;Envoyé\r\n"
            "a@x.fr;;;oui;Valide;Couleur 3;Non\r\n"
            "b@x.fr;;;non;Valide;Rouge vif;Oui\r\n"
            "a@x.fr;;;;Doublon;;Non\r\n"
            "broken;;;;Invalide;;Non\r\n");
  json empty = spec;
  empty["path"] = target("none.csv").string();
  // An empty list of ids means no row, not the whole list: the file holds its header alone.
  EXPECT_EQ(ok("export_rows", {{"target", {{"kind", "ids"}, {"ids", json::array()}}}, {"spec", empty}})["rows"], 0);
  EXPECT_EQ(slurp(target("none.csv")), "e-mail;Nom;Prénom;Consentement suivi;État;Surlignage;Envoyé\r\n");
}

TEST_F(Export, TheWholeListInTheGridsOrderWhateverTheViewShows) {
  insert_rows(json::array({{{"email", "b@x.fr"}}, {{"email", "broken"}}, {{"email", "a@x.fr"}}}));
  // Each target kind has its own file, written again at each call, so a result always comes from
  // the latest export.
  auto rows_of = [&](const std::string& kind) {
    auto path = target(kind + ".csv");
    ok("export_rows", {{"target", {{"kind", kind}}}, {"spec", {{"path", path.string()}, {"encoding", "utf8"}}}});
    return slurp(path);
  };
  const std::string head = "e-mail;Nom;Prénom\r\n";
  EXPECT_EQ(rows_of("all"), head + "b@x.fr;;\r\nbroken;;\r\na@x.fr;;\r\n");
  ok("view_set", {{"spec", {{"sortBy", "email"}, {"sortAsc", true}}}});
  EXPECT_EQ(rows_of("all"), head + "a@x.fr;;\r\nb@x.fr;;\r\nbroken;;\r\n");
  ok("view_set", {{"spec", {{"sortBy", "email"}, {"sortAsc", true}, {"state", "invalid"}}}});
  // The state filter narrows the export of the view and leaves that of the whole list as it was.
  EXPECT_EQ(rows_of("view"), head + "broken;;\r\n");
  EXPECT_EQ(rows_of("all"), head + "a@x.fr;;\r\nb@x.fr;;\r\nbroken;;\r\n");
  // The row is added while the filter hides valid addresses, and must still appear in the whole
  // list under the next sort.
  insert_rows(json::array({{{"email", "c@x.fr"}}}));
  ok("view_set", {{"spec", {{"sortBy", "email"}, {"sortAsc", false}}}});
  EXPECT_EQ(rows_of("all"), head + "c@x.fr;;\r\nbroken;;\r\nb@x.fr;;\r\na@x.fr;;\r\n");
}

TEST_F(Export, AFailedExportLeavesTheTargetAsItWas) {
  insert_rows(json::array({{{"email", "a@x.fr"}}}));
  // None of these paths ends with a usable file name: nothing, the root, and the two dot entries.
  for (const char* bad : {"", "/", "/tmp/..", "/tmp/."})
    EXPECT_EQ(error("export_rows", {{"target", {{"kind", "all"}}}, {"spec", {{"path", bad}}}}),
              "Indiquez le nom du fichier d'export.")
        << bad;

  // The target is a folder: the rename fails, the folder and its content stay, no ".part" remains.
  fs::create_directories(target("dir.csv") / "inside");
  EXPECT_EQ(error("export_rows", {{"target", {{"kind", "all"}}}, {"spec", {{"path", target("dir.csv").string()}}}}),
            "Impossible d'écrire « dir.csv » : c'est un dossier");
  EXPECT_TRUE(fs::is_directory(target("dir.csv") / "inside"));
  EXPECT_FALSE(fs::exists(target(".dir.csv.part")));

  // A folder that does not exist: nothing can be created.
  EXPECT_TRUE(error("export_rows", {{"target", {{"kind", "all"}}}, {"spec", {{"path", target("no/such.csv").string()}}}})
                  .starts_with("Impossible d'écrire « such.csv » : "));

  // A link planted where the temporary file goes is never written through.
  put(target("victim.txt"), "keep me");
  // The temporary file has a fixed name beside the target, a dot before and ".part" after. Opening
  // it through this link would overwrite victim.txt, so the link must be replaced or removed, not
  // followed.
  fs::create_symlink(target("victim.txt"), target(".list.csv.part"));
  put(target("list.csv"), "old");
  ok("export_rows", {{"target", {{"kind", "all"}}}, {"spec", {{"path", target("list.csv").string()}}}});
  EXPECT_EQ(slurp(target("victim.txt")), "keep me");
  // The literal is cut after the byte order mark because the e of "e-mail" is a hexadecimal digit
  // and would be read as part of the escape.
  EXPECT_EQ(slurp(target("list.csv")), "\xEF\xBB\xBF" "e-mail;Nom;Prénom\r\na@x.fr;;\r\n");
  // symlink_status looks at the entry itself, so a link left behind would be seen whether or not
  // its target exists.
  EXPECT_FALSE(fs::exists(fs::symlink_status(target(".list.csv.part"))));
}

TEST(ExportCells, XlsxTextAndWidths) {
  // The control character 01 and U+FFFE are dropped, while tab, line feed and carriage return
  // stay. A cell is then cut at 32767 characters.
  EXPECT_EQ(xlsx_cell_text("a\x01" "b\tc\nd\re\xEF\xBF\xBE"), "ab\tc\nd\re");
  EXPECT_EQ(xlsx_cell_text(std::string(40000, 'x')).size(), 32767u);
  std::string accents;
  for (int i = 0; i < 40000; ++i) accents += "é";
  EXPECT_EQ(xlsx_cell_text(accents), accents.substr(0, 2 * 32767));  // characters, not bytes
  // The width is divided by 7 and rounded to one decimal, then kept between 8 and 80: 240 gives
  // 34.3 and 140 gives 20, while 28 would give 4 and 1000 about 142.9.
  EXPECT_EQ(xlsx_column_width(240), 34.3);
  EXPECT_EQ(xlsx_column_width(140), 20.0);
  EXPECT_EQ(xlsx_column_width(28), 8.0);
  EXPECT_EQ(xlsx_column_width(1000), 80.0);
  std::uint64_t replaced = 0;
  // € has a place in Windows-1252, at 80. ✓ has none and FF is not UTF-8: each gives one "?" and
  // counts once, though ✓ takes three bytes.
  EXPECT_EQ(encode_windows_1252("Zoë € ✓\xFF", replaced), "Zo\xEB \x80 ??");
  EXPECT_EQ(replaced, 2u);
}

// What LibreOffice Calc and openpyxl read from an exported workbook.
TEST_F(Export, XlsxOpensInCalcAndOpenpyxlWithStringCellsOnly) {
  std::string long_text(40000, 'L');
  // No row has a value for this third column, so the readers must find it empty between Prénom and
  // État.
  ok("column_add", {{"label", "Ville"}});
  insert_rows(json::array({{{"email", "a@x.fr"}, {"values", {{1, "=1+1"}, {2, "<b>Zoë</b> & co"}}}},
                           {{"email", "b@x.fr"}, {"values", {{1, long_text}, {2, "ctl\x01only"}}}},
                           {{"email", "c@x.fr"}, {"values", {{1, "0042"}}}}}));
  ok("column_width", {{"id", 1}, {"width", 1000}});
  auto r = export_all({{"path", target("list.xlsx").string()}, {"format", "xlsx"}, {"state", true}});
  EXPECT_EQ(r["rows"], 3);
  // Neither the text cut to fit a cell nor the dropped control character counts as a replacement.
  EXPECT_EQ(r["replacedChars"], 0);

  // LibreOffice converts the workbook back to CSV (UTF-8, comma, every cell quoted as text).
  fs::path out = home.root / "calc";
  fs::create_directories(out);
  // The private home and profile keep the conversion apart from the user's own LibreOffice, and
  // the time limit ends one that hangs.
  std::string lo = shell(fmt::format("cd {0} && HOME={0} timeout 180 soffice --headless -env:UserInstallation=file://{0}/profile "
                  "--convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' --outdir {0} {1} 2>&1",
                  quoted(out), quoted(target("list.xlsx"))));
  // The converted file is what proves success; the program's output is shown only if it is
  // missing.
  ASSERT_TRUE(fs::exists(out / "list.csv")) << lo;
  auto calc = python_csv_rows(out / "list.csv", "utf-8", ',');
  // "=1+1" and "0042" come back letter for letter, which shows that Calc took them as text: a
  // formula would show 2 and a number would lose its zeros.
  EXPECT_EQ(calc, json::parse(fmt::format(
                      R"([["e-mail","Nom","Prénom","Ville","État"],["a@x.fr","=1+1","<b>Zoë</b> & co","","Valide"],
                          ["b@x.fr","{}","ctlonly","","Valide"],["c@x.fr","0042","","","Valide"]])",
                      std::string(32767, 'L'))));

  // openpyxl: string cells only, bold frozen header, widths.
  auto seen = json::parse(python(
      "import json,sys,openpyxl\n"
      "wb=openpyxl.load_workbook(sys.argv[1]); ws=wb.active\n"
      "print(json.dumps({'sheet':ws.title,'types':sorted({c.data_type for r in ws.iter_rows() for c in r if c.value is not None}),"
      "'bold':[c.font.b for c in ws[1]],'freeze':ws.freeze_panes,"
      "'widths':[ws.column_dimensions[k].width for k in 'ABCDE']}))\n",
      target("list.xlsx")));
  EXPECT_EQ(seen["sheet"], "Destinataires");
  // A cell stored as a number or a formula would add another type to this set. Empty cells are
  // left out by the script.
  EXPECT_EQ(seen["types"], json::array({"s"}));
  EXPECT_EQ(seen["bold"], json::array({true, true, true, true, true}));
  // Freezing at A2 keeps the first row in place and no column.
  EXPECT_EQ(seen["freeze"], "A2");
  ASSERT_EQ(seen["widths"].size(), 5u);
  // 34.3 is the width that xlsx_column_width gives for 240. The margin absorbs the rounding done
  // when the width is stored.
  EXPECT_NEAR(seen["widths"][0].get<double>(), 34.3 + 0.71, 0.05);  // the writer adds the cell padding
}

}  // namespace
}  // namespace ruvarivedo::lists
