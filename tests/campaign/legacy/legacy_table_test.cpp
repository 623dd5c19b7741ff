/*
 * Checks the layer that turns database cells and rows into plain values, first on values built by
 * hand and then on real database files. The hand-made cases fix the rules for converting to text
 * and integers and for mapping rows to records. The later tests write a database from a JSON
 * description, open it, load its catalogue and read tables by name, covering every column type
 * used here, name matching and a damaged definition. A table that is absent and a table that
 * cannot be read are two different results, and the tests keep them apart.
 */
#include "campaign/legacy/legacy_table.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/legacy_database.hpp"

namespace ruvarivedo::legacy {
namespace {

namespace fs = std::filesystem;
using K = LegacyValue::Kind;
using nlohmann::json;

// A folder for one test, named after the process and the running test, and removed when the test
// ends, early or not.
struct TableDir {
  fs::path path = fs::temp_directory_path() / ("legacy-table-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TableDir() { fs::create_directories(path); }
  ~TableDir() { fs::remove_all(path); }
};

// Builds a cell by hand. Integers and booleans are given in i, reals, singles and dates in r, and
// texts last; the fields a kind does not use keep their defaults.
LegacyValue value(K kind, std::int64_t i = 0, double r = 0, std::string text = {}) {
  LegacyValue v;
  v.kind = kind;
  v.integer = i;
  v.real = r;
  v.text = std::move(text);
  return v;
}

// The catalogue is loaded here so that callers can look tables up straight away. EXPECT is used
// because ASSERT needs a function that returns void. The database is moved out, so the caller is
// its sole owner.
AccessDatabase open_database(const fs::path& path) {
  auto db = AccessDatabase::open(path);
  EXPECT_TRUE(db) << db.error();
  auto loaded = db->load_catalog();
  EXPECT_TRUE(loaded) << loaded.error();
  return std::move(*db);
}

TEST(LegacyTable, CellTexts) {
  struct Case {
    LegacyValue v;
    const char* text;
  };
  // Numbers use a decimal comma and drop an empty fraction, so 3.0 gives 3. Dates count days from
  // 1899-12-30: 45292 is 1 January 2024, and .5 adds twelve hours. Midnight shows the date alone,
  // and 61 seconds past it shows 00:01 because seconds are not written. A day number beyond the
  // range, or one that is not a number, gives an empty text.
  const Case cases[] = {
      {value(K::null), ""},
      {value(K::boolean, 1), "VRAI"},
      {value(K::boolean, 0), "FAUX"},
      {value(K::int16, -7), "-7"},
      {value(K::byte, 200), "200"},
      {value(K::real, 0, 3.0), "3"},
      {value(K::real, 0, 2.5), "2,5"},
      {value(K::real, 0, -1234.125), "-1234,125"},
      // A single is widened first: the shortest text of that double, never 0,1.
      {value(K::single, 0, double(0.1f)), "0,10000000149011612"},
      {value(K::real, 0, 1e20), "100000000000000000000"},
      {value(K::datetime, 0, 45292.5), "01/01/2024 12:00"},
      {value(K::datetime, 0, 45292.0), "01/01/2024"},
      {value(K::datetime, 0, 45292.0 + 61.0 / 86400.0), "01/01/2024 00:01"},
      {value(K::datetime, 0, 3'000'001.0), ""},
      {value(K::datetime, 0, std::nan("")), ""},
      {value(K::text, 0, 0, " x "), " x "},
      {value(K::as_text, 0, 0, "12,50"), "12,50"},
      {value(K::binary), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(legacy_value_text(c.v), c.text) << c.text;
}

TEST(LegacyTable, CellIntegersAndOptionalTexts) {
  struct Case {
    LegacyValue v;
    std::optional<std::int64_t> n;
  };
  // True is -1, as Access stores it. A text must be one whole number after trimming, with an
  // optional sign and digits: "1.0" and a lone sign fail, and 9223372036854775808 fails because it
  // is one more than the largest 64-bit value. Reals lose their fraction towards zero, so -2.7
  // gives -2; 1e30 stops at the maximum and a NaN gives 0. Dates have no integer, nor does an
  // as_text cell even when it reads 12.
  const Case cases[] = {
      {value(K::boolean, 1), -1},
      {value(K::boolean, 0), 0},
      {value(K::int32, 42), 42},
      {value(K::text, 0, 0, " 12 "), 12},
      {value(K::text, 0, 0, "+5"), 5},
      {value(K::text, 0, 0, "-9223372036854775808"), std::numeric_limits<std::int64_t>::min()},
      {value(K::text, 0, 0, "9223372036854775808"), std::nullopt},
      {value(K::text, 0, 0, "oui"), std::nullopt},
      {value(K::text, 0, 0, "1.0"), std::nullopt},
      {value(K::text, 0, 0, "+"), std::nullopt},
      {value(K::text, 0, 0, "-"), std::nullopt},
      {value(K::text, 0, 0, ""), std::nullopt},
      {value(K::real, 0, 0.9), 0},
      {value(K::real, 0, -2.7), -2},
      {value(K::real, 0, 1e30), std::numeric_limits<std::int64_t>::max()},
      {value(K::real, 0, std::nan("")), 0},
      {value(K::datetime, 0, 45292.0), std::nullopt},
      {value(K::as_text, 0, 0, "12"), std::nullopt},
      {value(K::null), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(legacy_value_int(&c.v), c.n) << legacy_value_text(c.v);
  // A null pointer stands for a column that the row does not have, and gives no value, like a null
  // cell.
  EXPECT_EQ(legacy_value_int(nullptr), std::nullopt);

  // The no-break space counts as white space, so this text is blank. Trimming touches the ends
  // only: the space between x and y stays.
  const LegacyValue blank = value(K::text, 0, 0, " \u00a0 "), padded = value(K::text, 0, 0, "  x y ");
  EXPECT_EQ(legacy_value_opt_text(&blank), std::nullopt);
  EXPECT_EQ(legacy_value_opt_text(&padded), "x y");
  EXPECT_EQ(legacy_value_opt_text(nullptr), std::nullopt);
}

TEST(LegacyTable, RowMappers) {
  // A column is internal when it begins with two underscores or is e-mail in any case. The
  // comparison is exact otherwise: "e-mail " with a trailing space remains a user column.
  for (auto [name, kept] : std::vector<std::pair<std::string, bool>>{{"__redlist", false},
                                                                     {"E-MAIL", false},
                                                                     {"__", false},
                                                                     {"_", true},
                                                                     {"", true},
                                                                     {"Email", true},
                                                                     {"e_mail", true},
                                                                     {"e-mail ", true}})
    EXPECT_EQ(is_legacy_user_column(name), kept) << name;

  // The flag may be a boolean, a text or an integer. color5 is present but 0, and the other
  // numbers from 1 to 10 have no column at all; both count as not selected.
  LegacyRow filters{{"color3", value(K::boolean, 1)}, {"color7", value(K::text, 0, 0, "1")}, {"color5", value(K::int32, 0)}};
  std::vector<int> selected;
  for (int n = 1; n <= 10; ++n)
    if (filter_color_selected(filters, n)) selected.push_back(n);
  EXPECT_EQ(selected, (std::vector<int>{3, 7}));

  // An attachment without a path gives no record, while a missing perso column simply means that
  // it is not personal.
  EXPECT_FALSE(legacy_attachment_of_row({{"filepath", value(K::text, 0, 0, "  ")}}));
  auto plain = legacy_attachment_of_row({{"filepath", value(K::text, 0, 0, " C:\\a.pdf ")}});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->path, "C:\\a.pdf");
  EXPECT_FALSE(plain->personal);
  EXPECT_TRUE(legacy_attachment_of_row({{"filepath", value(K::text, 0, 0, "x")}, {"perso", value(K::boolean, 1)}})->personal);

  EXPECT_FALSE(legacy_function_of_row({{"functionname", value(K::text, 0, 0, "   ")}}));
  // functionsql is missing from this row: the field becomes an empty text, and the function is
  // still kept because it has a name.
  auto f = legacy_function_of_row({{"functionname", value(K::text, 0, 0, "Civ")}, {"functionresultok", value(K::text, 0, 0, "M.")}});
  ASSERT_TRUE(f);
  EXPECT_EQ(f->sql, "");
  EXPECT_EQ(f->result_ok, "M.");
  // The address is trimmed, and a row without the column gives nothing instead of an empty
  // address.
  EXPECT_EQ(legacy_test_address_of_row({{"avt_email", value(K::text, 0, 0, " t@x.fr ")}}), "t@x.fr");
  EXPECT_EQ(legacy_test_address_of_row({}), std::nullopt);
}

// Every kind of cell as a real Access file stores it, read back through the reader.
TEST(LegacyTable, ReadsTheCellsOfARealDatabase) {
  TableDir dir;
  // 3 + 3000 + 2 + 6000 + 4 makes 9009 characters, more than two pages of 4096 bytes, so the memo
  // cannot sit in one page. The two accented letters in the middle, one of them outside Latin-1,
  // show that the text is decoded properly along the way.
  const std::string long_html = "<p>" + std::string(3000, 'a') + "\u00e9\u0153" + std::string(6000, 'b') + "</p>";
  // The first row fills each column; the second leaves seven of them null, to tell an absent value
  // from a zero or an empty text.
  const json spec = {
      {"tables",
       {{{"name", "Addresses"},
         {"columns",
          {{{"name", "Flag"}, {"type", "bool"}},
           {{"name", "Octet"}, {"type", "byte"}},
           {{"name", "Petit"}, {"type", "int"}},
           {{"name", "Long"}, {"type", "long"}},
           {{"name", "Simple"}, {"type", "single"}},
           {{"name", "Double"}, {"type", "double"}},
           {{"name", "Quand"}, {"type", "datetime"}},
           {{"name", "Nom"}, {"type", "text"}},
           {{"name", "Note"}, {"type", "memo"}},
           {{"name", "Blob"}, {"type", "binary"}}}},
         {"rows",
          {{true, 7, -7, 123456, 0.1, 2.5, 45292.5, "Dupont", "court", "00ff"},
           {false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "\u0152uvre \u20ac", long_html, nullptr}}}}}}};
  const fs::path file = dir.path / "edb.edb";
  ASSERT_NO_FATAL_FAILURE(testing::write_legacy_database(spec, file));

  AccessDatabase db = open_database(file);
  // The table is stored as Addresses, so it has to be found whatever the case of its ASCII
  // letters.
  auto read = read_legacy_table(db, "ADDRESSES");
  ASSERT_TRUE(read) << read.error();
  // Two layers: the outer result fails when the reading fails, the inner one is empty when there
  // is no such table.
  ASSERT_TRUE(read->has_value());
  const LegacyTable& t = **read;
  // Column names keep the case and order of the database, while the cells of a row are looked up
  // by lower-case keys.
  EXPECT_EQ(t.columns, (std::vector<std::string>{"Flag", "Octet", "Petit", "Long", "Simple", "Double", "Quand", "Nom", "Note", "Blob"}));
  ASSERT_EQ(t.rows.size(), 2u);
  // The pointer is followed without a check, so the key must exist in the row and be written in
  // lower case.
  const auto text = [&](int row, const char* key) { return legacy_value_text(*legacy_cell(t.rows[row], key)); };
  EXPECT_EQ(text(0, "flag"), "VRAI");
  EXPECT_EQ(text(1, "flag"), "FAUX");
  EXPECT_EQ(text(0, "octet"), "7");
  EXPECT_EQ(text(0, "petit"), "-7");
  EXPECT_EQ(text(0, "long"), "123456");
  EXPECT_EQ(text(0, "simple"), "0,10000000149011612");
  EXPECT_EQ(text(0, "double"), "2,5");
  EXPECT_EQ(text(0, "quand"), "01/01/2024 12:00");
  EXPECT_EQ(text(0, "nom"), "Dupont");
  EXPECT_EQ(text(1, "nom"), "\u0152uvre \u20ac");
  EXPECT_EQ(text(0, "note"), "court");
  EXPECT_EQ(text(1, "note"), long_html);
  // The kind is compared because the text would not tell: a binary cell and a null one both give
  // an empty text.
  EXPECT_EQ(legacy_cell(t.rows[0], "blob")->kind, K::binary);
  for (const char* key : {"octet", "petit", "long", "simple", "double", "quand", "blob"})
    EXPECT_EQ(legacy_cell(t.rows[1], key)->kind, K::null) << key;
  EXPECT_EQ(db.skipped_rows(), 0);
}

TEST(LegacyTable, FindsTablesAndKeysByTheRules) {
  TableDir dir;
  const json spec = {
      {"tables",
       {{{"name", "Contacts"},
         {"columns", {{{"name", "Nom"}, {"type", "text"}}, {{"name", "NOM"}, {"type", "text"}}, {{"name", "E-Mail"}, {"type", "text"}}}},
         {"rows", {{"premier", "second", "a@b.fr"}}}},
        {{"name", "CONTACTS"}, {"columns", {{{"name", "x"}, {"type", "text"}}}}, {"rows", json::array()}},
        {{"name", "\u00c9t\u00e9"}, {"columns", {{{"name", "x"}, {"type", "text"}}}}, {"rows", json::array()}}}}};
  const fs::path file = dir.path / "edb.edb";
  ASSERT_NO_FATAL_FAILURE(testing::write_legacy_database(spec, file));
  AccessDatabase db = open_database(file);

  // Of two names equal but for case, the first in the catalogue; keys lower-cased, the later column winning.
  auto contacts = read_legacy_table(db, "contacts");
  ASSERT_TRUE(contacts && contacts->has_value());
  // Both spellings stay in the list of columns, although the row has a single cell for the key
  // they share. The list can therefore be longer than the set of cells.
  EXPECT_EQ((*contacts)->columns, (std::vector<std::string>{"Nom", "NOM", "E-Mail"}));
  ASSERT_EQ((*contacts)->rows.size(), 1u);
  EXPECT_EQ(legacy_cell((*contacts)->rows[0], "nom")->text, "second");
  EXPECT_EQ(legacy_cell((*contacts)->rows[0], "e-mail")->text, "a@b.fr");

  // ASCII case folding only: an accented capital differs from its small letter.
  auto accented = read_legacy_table(db, "\u00e9t\u00e9");
  // An absent table is a successful reading with nothing in it, not an error.
  ASSERT_TRUE(accented);
  EXPECT_FALSE(accented->has_value());
  auto missing = read_legacy_table(db, "ADDRESSES");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
}

TEST(LegacyTable, ADamagedDefinitionNamesTheStoredTable) {
  TableDir dir;
  const json spec = {{"tables",
                      {{{"name", "Addresses"}, {"columns", {{{"name", "x"}, {"type", "text"}}}}, {"rows", {{"a"}}}},
                       {{"name", "EDB_PARAMS"}, {"columns", {{{"name", "y"}, {"type", "text"}}}}, {"rows", {{"b"}}}}}}};
  const fs::path file = dir.path / "edb.edb";
  ASSERT_NO_FATAL_FAILURE(testing::write_legacy_database(spec, file));
  {
    // The writer puts the first user table's definition on page 3.
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    // 3 * 4096 is 12,288, the first byte of that page; overwriting it spoils this one definition.
    // The stream is opened for reading as well as writing because writing alone would empty the
    // file, and the block closes it so that the byte is on disk before the database is opened.
    f.seekp(3 * 4096);
    f.put('\x7f');
  }
  // Opening and loading the catalogue still succeed: the damage shows when the table itself is
  // read.
  AccessDatabase db = open_database(file);
  auto read = read_legacy_table(db, "ADDRESSES");
  // The table is listed in the catalogue, so a bad definition must be an error and not pass for a
  // missing table.
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().starts_with("Lecture de la table Addresses impossible : ")) << read.error();
  // The database stays usable for the other tables.
  auto params = read_legacy_table(db, "EDB_PARAMS");
  ASSERT_TRUE(params && params->has_value());
  EXPECT_EQ((*params)->rows.size(), 1u);
}

}  // namespace
}  // namespace ruvarivedo::legacy
