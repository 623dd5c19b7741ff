// The text readers of import sources: separators, delimited records, decoding, header rows,
// pasted addresses, spreadsheet cell texts and vCards.
#include <gtest/gtest.h>

#include <iconv.h>

#include "base/unicode_text.hpp"
#include "campaign/lists/csv_file.hpp"
#include "campaign/lists/csv_reader.hpp"
#include "campaign/lists/import_table.hpp"
#include "campaign/lists/paste_reader.hpp"
#include "campaign/lists/reading_progress.hpp"
#include "campaign/lists/text_decoding.hpp"
#include "campaign/lists/vcard_reader.hpp"
#include "campaign/lists/workbook.hpp"
#include "support/files.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::lists {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// With the default width of 0 a short row keeps its own length, so an expected {"f"} differs from
// {"f", "", ""}; a larger width would pad each row up to it.
Rows rows_of(const store::CellRows& t, std::size_t width = 0) {
  Rows out;
  for (std::size_t r = 0; r < t.size(); ++r) {
    auto& row = out.emplace_back();
    for (std::size_t c = 0; c < std::max(width, t.row_size(r)); ++c) row.emplace_back(t.cell(r, c));
  }
  return out;
}

// A candidate need not be on every line to win: in "a|b\nc|d\ne,f\n" the bar is missing from the
// last line, yet the comma loses because the first line has none. With no candidate in the first
// line, or no text at all, ";" is the answer.
TEST(Separator, MostConsistentCandidateThenFirstLineCount) {
  struct Case {
    std::string text;
    char expected;
  } cases[] = {
      {"a;b,c;d\ne;f,g;h\n", ';'},           // two ";" and one "," each: more consistent is a tie, ";" has more
      {"a;b,c,d\ne;f,g,h\n", ','},           // one ";" and two "," consistently: "," wins on its count
      {"abc\ndef;g\n", ';'},                 // nothing in the first line: ";"
      {"\n  \r\na\tb\tc\nd\te\tf\n", '\t'},  // blank lines are not sampled
      {"a|b\nc|d\ne,f\n", '|'},
      {"", ';'},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_separator(c.text), c.expected) << c.text;
}

// The cases fix the less obvious rules: a doubled quote inside quotes is one quote, a quote left
// open runs to the end of the text, and what follows a closing quote joins the cell ("q"tail gives
// qtail). A lone CR ends a record. An empty line gives no record, but a line holding only "" gives
// a record of one empty cell.
TEST(CsvRecords, QuotesLineEndsAndRaggedRows) {
  struct Case {
    std::string text;
    char sep;
    Rows expected;
  } cases[] = {
      {"a;\"b\r\nc\";\"d \"\"e\"\"\"\r\nf\n", ';', {{"a", "b\r\nc", "d \"e\""}, {"f"}}},
      {"a,b\n\n\r\nc,d,e\r", ',', {{"a", "b"}, {"c", "d", "e"}}},  // empty lines give no record
      {"x;\"never closed\n;y", ';', {{"x", "never closed\n;y"}}},
      {"\"q\"tail;z\n", ';', {{"qtail", "z"}}},
      {";;\n\"\"\n", ';', {{"", "", ""}, {""}}},
      {" keep ; spaces ", ';', {{" keep ", " spaces "}}},
  };
  for (const auto& c : cases) {
    // The cast goes through unsigned char so that widening the separator to a code point cannot
    // sign-extend it where char is signed.
    auto r = read_csv_source(c.text, static_cast<unsigned char>(c.sep));
    ASSERT_TRUE(r) << c.text;
    EXPECT_EQ(rows_of(*r), c.expected) << c.text;
  }
  // U'é' is a single code point, yet it is refused: the separator has to be ASCII, and the refusal
  // comes as an error whatever the text holds.
  auto refused = read_csv_source("a", U'é');
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Le séparateur doit être un caractère simple (; , tabulation…).");
}

// A record of more fields than a sheet has columns is refused, read whole or as a file streams.
TEST(CsvRecords, NoWiderThanTheWidestSheet) {
  // n separators make n + 1 fields: 16383 of them give exactly the 16384 columns allowed, and one
  // more gives the 16385 that must be refused.
  const std::string widest = std::string(16383, ';') + "\nend\n", wider = std::string(16384, ';') + "\n";
  auto ok = read_csv_source(widest, U';');
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->row_size(0), 16384u);
  const std::string refused = "Lecture du fichier impossible : un enregistrement dépasse 16 384 colonnes";
  // The wide record comes second, so the limit has to be checked on each record and not on the
  // first alone.
  auto whole = read_csv_source("a\n" + wider, U';');
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().message, refused);
  testing::TempHome dir;
  const auto path = dir.root / "home" / "wide.csv";
  testing::put(path, "a;b\n" + wider);
  // In pieces of 64 bytes the wide record, some 16 KB long, spans over 250 pieces, so the limit
  // must hold for a record that is still being gathered.
  auto csv = CsvFile::open(path, std::nullopt, std::nullopt, 64);
  ASSERT_TRUE(csv);
  std::vector<std::string_view> cells;
  // Opening the file and taking "a;b" both succeed; the error comes only with the call that
  // reaches the wide record. Records handed over before it stay valid results.
  ASSERT_TRUE(csv->next(cells));
  auto next = csv->next(cells);
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().message, refused);
}

TEST(Decoding, LabelsMarksAndDetection) {
  struct Case {
    // Literals are cut in two where a letter from a to f follows a hex escape, since "\xBFcaf"
    // would be read as one long escape. Bytes holding NULs are given with their length, because a
    // string built from the bare literal would end at the first NUL.
    std::string bytes;
    // No label means that the encoding is detected from the bytes. A label is matched without
    // regard to case or outer blanks: " L9 " finds ISO-8859-15, where the byte A4 is the euro
    // sign.
    std::optional<std::string> label;
    std::string text, encoding;
  } cases[] = {
      {"\xEF\xBB\xBF" "caf\xC3\xA9", "windows-1252", "caf\xC3\xA9", "UTF-8"},  // the mark beats the label
      {"plain ascii", std::nullopt, "plain ascii", "UTF-8"},
      {"caf\xC3\xA9", std::nullopt, "caf\xC3\xA9", "UTF-8"},
      {"Ren\xE9 et Th\xE9r\xE8se \xE0 No\xEBl", std::nullopt, "Ren\xC3\xA9 et Th\xC3\xA9r\xC3\xA8se \xC3\xA0 No\xC3\xABl",
       "windows-1252"},
      // French in the Windows code page, which the detector alone takes for Central European
      {"email,Nom\nanne@example.org,\xC7\xE0\n", std::nullopt, "email,Nom\nanne@example.org,\xC3\x87\xC3\xA0\n",
       "windows-1252"},
      {"\xAB C\x92" "est l\x92\xE9t\xE9 \x96 80\x80 \xBB", std::nullopt,
       "\xC2\xAB C\xE2\x80\x99" "est l\xE2\x80\x99\xC3\xA9t\xC3\xA9 \xE2\x80\x93 80\xE2\x82\xAC \xC2\xBB", "windows-1252"},
      // ... but not Polish in its own
      {"Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1, \xBF\xF3\xB3w i \xB3\xF3" "d\x9F", std::nullopt,
       "Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 g\xC4\x99\xC5\x9Bl\xC4\x85 ja\xC5\xBA\xC5\x84, \xC5\xBC\xC3\xB3\xC5\x82w i \xC5\x82\xC3\xB3" "d\xC5\xBA",
       "windows-1250"},
      {std::string("\xFF\xFE" "a\0\xE9\0", 6), std::nullopt, "a\xC3\xA9", "UTF-16LE"},
      {std::string("\xFE\xFF\0a\0\xE9", 6), "utf-8", "a\xC3\xA9", "UTF-16BE"},
      {"\xA4", " L9 ", "\xE2\x82\xAC", "ISO-8859-15"},
      {"\x80", "ISO-8859-1", "\xE2\x82\xAC", "windows-1252"},  // the standard reads latin1 as windows-1252
      {"a\xFF" "b", "UTF-8", "a\xEF\xBF\xBD" "b", "UTF-8"},
      // UTF-16 without a mark: its NUL bytes tell it, and on which side
      {std::string("m\0a\0i\0l\0;\0\xE9\0", 12), std::nullopt, "mail;\xC3\xA9", "UTF-16LE"},
      {std::string("\0m\0a\0i\0l\0;\0\xE9", 12), std::nullopt, "mail;\xC3\xA9", "UTF-16BE"},
      {std::string("ab\0cdefgh", 9), std::nullopt, std::string("ab\0cdefgh", 9), "UTF-8"},  // one stray NUL is not
  };
  for (const auto& c : cases) {
    // One call both chooses the encoding and decodes. Malformed bytes do not make it fail: "a\xFF"
    // "b" under the label UTF-8 gives U+FFFD between the letters. The name returned is that of the
    // encoding really used, so ISO-8859-1 comes back as windows-1252.
    auto r = encoding_from_label(c.bytes, c.label);
    ASSERT_TRUE(r) << c.bytes;
    EXPECT_EQ(r->text, c.text) << c.bytes;
    EXPECT_EQ(r->encoding, c.encoding) << c.bytes;
  }
  // An unknown label is an error and does not fall back to detection, even for plain ASCII that
  // would decode the same way in most encodings.
  auto unknown = encoding_from_label("x", "klingon-8");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Encodage inconnu : klingon-8");
}

// Each letter of a single-byte encoding is read as the C library's own converter reads it, also
// for an encoding that the bundled converters may lack.
TEST(Decoding, SingleByteEncodingsReadEveryByteAsTheSystemDoes) {
  for (const char* name : {"ISO-8859-16", "ISO-8859-15", "ISO-8859-2"}) {
    SCOPED_TRACE(name);
    // iconv_open takes the target encoding first and the source second. It reports failure as
    // (iconv_t)-1, not as null, hence the comparison below.
    iconv_t cd = ::iconv_open("UTF-8", name);
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    // The counter is an int: an unsigned char would wrap from FF to 0 and the loop would not end.
    // Bytes 80 to 9F, control codes in these encodings, are left out of the comparison.
    for (int b = 0xA0; b <= 0xFF; ++b) {
      char in = static_cast<char>(b), out[8];
      char* ip = &in;
      char* op = out;
      std::size_t il = 1, ol = sizeof out;
      // iconv moves op past what it wrote, so the range from out to op is the letter in UTF-8.
      // Eight bytes of room are enough, as a UTF-8 character takes at most four.
      ASSERT_NE(::iconv(cd, &ip, &il, &op, &ol), static_cast<std::size_t>(-1)) << b;
      auto r = encoding_from_label(std::string(1, in), std::string(name));
      ASSERT_TRUE(r);
      EXPECT_EQ(r->encoding, name);
      EXPECT_EQ(r->text, std::string(out, op)) << std::hex << b;
    }
    ::iconv_close(cd);
  }
}

// Text decoded piece by piece is the text decoded whole, wherever the pieces are cut: sequences
// cut in two, malformed ones, surrogate pairs and a byte-order mark at the very start.
TEST(Decoding, PiecesGiveTheTextOfTheWhole) {
  // In order: sequences of two, four and three bytes, a lone FF, E0 A0 without its third byte, a
  // surrogate written as ED A0 80, and a four-byte sequence that the end of the text cuts after
  // three.
  const std::string utf8 = "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE2\x82\xAC a\xFF" "b \xE0\xA0 c\xED\xA0\x80 \xF0\x9F\x98";
  // The units are a, é, the pair D83D DE00 (U+1F600), a high surrogate followed by z instead of
  // its low half, and a low surrogate alone at the end. The length is given because of the NUL
  // bytes.
  const std::string utf16 = std::string("a\0\xE9\0\x3D\xD8\x00\xDE\x00\xD8z\0\x00\xDC", 14);
  struct Case {
    std::string bytes, encoding;
  } cases[] = {
      {utf8, "UTF-8"},
      {"Ren\xE9 \x80 \x81 Th\xE9r\xE8se", "windows-1252"},
      {utf16, "UTF-16LE"},
      {"\x82\xA0\x82\xA2 \x81", "Shift_JIS"},
      {"a\x80\xFF", "x-user-defined"},
      {"abc", "replacement"},
      {"\xC3\xAEn \xAA\xFE \xA4", "ISO-8859-16"},
  };
  for (const auto& c : cases) {
    const std::string whole = decode_with(c.bytes, c.encoding);
    // Pieces of one byte cut every longer sequence at each of its bytes; sizes up to four, the
    // longest UTF-8 sequence, shift the cuts to other places.
    for (std::size_t size = 1; size <= 4; ++size) {
      TextDecoder decoder(c.encoding);
      std::string text;
      for (std::size_t at = 0; at < c.bytes.size(); at += size) decoder.decode(std::string_view(c.bytes).substr(at, size), false, text);
      // The empty last call tells the decoder that nothing more comes. Bytes held back in case
      // their sequence went on, such as the final F0 9F 98, can only then be settled as the whole
      // text settles them.
      decoder.decode({}, true, text);
      EXPECT_EQ(text, whole) << c.encoding << " in pieces of " << size;
    }
  }
  for (const auto& [bytes, valid] : {std::pair<std::string, bool>{"a\xC3\xA9\xF0\x9F\x98\x80", true}, {"a\xC3", false},
                                     {"\xE0\x80\x80", false}}) {
    Utf8Check check;
    // The flag is true on the last byte only. "a\xC3" is invalid just because the text ends there,
    // while E0 80 80 is wrong in itself: an overlong form.
    for (std::size_t at = 0; at < bytes.size(); ++at) check.add(bytes.substr(at, 1), at + 1 == bytes.size());
    EXPECT_EQ(check.valid(), valid) << bytes;
  }
}

// A file read a few bytes at a time gives the records, encoding and separator of the text read
// whole: records cut by the end of a piece anywhere (in quotes, between CR and LF, in a "")
// are read again whole.
TEST(CsvFile, SmallPiecesGiveTheRecordsOfTheWholeText) {
  testing::TempHome dir;
  // Four records are expected: three cells with a line end and quotes inside them, then {f, ""}
  // ended by a lone CR, {g, h}, and {xtail, "", ""}. The empty line after the first gives none.
  const std::string lines = "a;\"b\r\nc\";\"d \"\"e\"\"\"\r\n\r\nf;\"\"\r" "g;h\r\n\"x\"tail;;\n";
  std::string twenty;
  // Each round adds an empty line, a line of blanks and "a,b;c,d", where two commas beat one
  // semicolon. The blank lines must not sway the choice, however small the pieces in which they
  // arrive.
  for (int i = 0; i < 25; ++i) twenty += "\n  \na,b;c,d\n";
  struct Case {
    std::string name, bytes;
    std::optional<std::string> label;
    std::string encoding;
    char separator;
  } cases[] = {
      {"plain.csv", lines, std::nullopt, "UTF-8", ';'},
      {"bom.csv", "\xEF\xBB\xBF" "caf\xC3\xA9;x\n\xEF\xBB\xBFy;z", "windows-1252", "UTF-8", ';'},
      {"latin.csv", "Ren\xE9\tTh\xE9r\xE8se\n\"\xE0\t\"\t\xE9\n", std::nullopt, "windows-1252", '\t'},
      {"utf16.csv", std::string("\xFF\xFE" "a\0,\0\xE9\0\n\0\"\0,\0\"\0", 16), std::nullopt, "UTF-16LE", ','},
      {"sample.csv", twenty, std::nullopt, "UTF-8", ','},
      {"open.csv", "x;\"never closed\n;y", std::nullopt, "UTF-8", ';'},
      {"empty.csv", "", std::nullopt, "UTF-8", ';'},
  };
  for (const auto& c : cases) {
    const auto path = dir.root / c.name;
    testing::put(path, c.bytes);
    auto decoded = encoding_from_label(c.bytes, c.label);
    ASSERT_TRUE(decoded) << c.name;
    std::string text = decoded->text;
    // Only a mark at the very front is taken off. The second one in bom.csv, before the y, is left
    // in its cell.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    ASSERT_EQ(detect_separator(text), c.separator) << c.name;
    auto whole = read_csv_source(text, static_cast<unsigned char>(c.separator));
    ASSERT_TRUE(whole);
    // A piece of one byte puts a cut at every place in the file; 1 MiB holds each of these files
    // whole, so the same code is also run without a cut.
    for (std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(7), std::size_t(1) << 20}) {
      // No separator is given, so the file has to detect it from its first pieces. The records
      // compared below start at the first one: what was read for the detection must still be
      // handed over.
      auto csv = CsvFile::open(path, c.label, std::nullopt, piece);
      ASSERT_TRUE(csv) << c.name;
      EXPECT_EQ(csv->encoding(), c.encoding) << c.name;
      EXPECT_EQ(csv->separator(), c.separator) << c.name << " in pieces of " << piece;
      store::CellRows rows;
      ASSERT_TRUE(csv->read_rest(rows));
      EXPECT_EQ(rows_of(rows), rows_of(*whole)) << c.name << " in pieces of " << piece;
    }
  }
  // This reuses plain.csv, written by the first case of the loop above. A separator that is not
  // ASCII is refused on opening, in the same words as for a text read whole.
  auto refused = CsvFile::open(dir.root / "plain.csv", std::nullopt, U'é');
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Le séparateur doit être un caractère simple (; , tabulation…).");
}

// The shortcut for cells that start and end with printable ASCII trims exactly as Unicode does.
// The user's stop is obeyed up to the moment an import's rows land, and refused after it: what the
// stop answers is what happens.
TEST(ReadingStop, ObeyedUpToTheLastPointThenRefused) {
  // The functions take no handle: the state of the reading is shared, and a ReadingScope marks its
  // start and end. Each scope below sits in its own block so that one has ended before the next
  // begins.
  EXPECT_FALSE(stop_reading()) << "no reading runs";
  {
    ReadingScope reading;
    EXPECT_TRUE(stop_reading());
    EXPECT_TRUE(reading_stopped());
    // False tells the importer that it must not land its rows, since the user has already been
    // promised a stop.
    EXPECT_FALSE(pass_last_stop()) << "a stop asked first is obeyed";
  }
  {
    ReadingScope reading;  // the stop of the reading before is forgotten
    EXPECT_FALSE(reading_stopped());
    // True closes the door for the rest of this scope: later stops return false and leave
    // reading_stopped() false, so a reading that lands its rows is not reported as stopped.
    EXPECT_TRUE(pass_last_stop());
    EXPECT_FALSE(stop_reading()) << "past the last point a stop comes too late";
    EXPECT_FALSE(reading_stopped());
  }
  ReadingScope next;
  EXPECT_TRUE(stop_reading()) << "the next reading can be stopped again";
}

TEST(CellTrim, SameAsUnicodeWhiteSpace) {
  // The cases here have a no-break space, an em space and an ideographic space at their ends,
  // which a test of ASCII blanks alone would miss.
  std::vector<std::string> cases = {"", "a", "\xC2\xA0" "a b\xE2\x80\x83", "\xE2\x80\x83", "\xE3\x80\x80x"};
  // Every ASCII byte, NUL included, is tried alone, at both ends and at the end only. The last
  // shape catches a shortcut that looks at the first character and forgets the last.
  for (int b = 0; b < 0x80; ++b) {
    const std::string c(1, static_cast<char>(b));
    cases.push_back(c);
    cases.push_back(c + "x" + c);
    cases.push_back("x" + c);
  }
  for (const auto& c : cases) {
    EXPECT_EQ(trim_cell(c), base::trim_unicode_space(c)) << c;
    // A cell is blank exactly when trimming leaves nothing, so the two functions must agree on
    // each case.
    EXPECT_EQ(is_blank(c), base::trim_unicode_space(c).empty()) << c;
  }
}

// Without an address in it, the first record becomes the header: " Nom " is trimmed, and the blank
// second name becomes "Colonne 2". The next record has three cells, so a "Colonne 3" is added to
// give each cell a name.
TEST(HeaderRow, DetectedUnlessAnAddressThenNamedAndWidened) {
  store::CellRows records;
  records.add_row({" Nom ", "   "});
  records.add_row({"a@b.fr", "x", "extra"});
  auto shaped = take_header_row(records, std::nullopt);
  EXPECT_TRUE(shaped.header);
  EXPECT_EQ(shaped.headers, (std::vector<std::string>{"Nom", "Colonne 2", "Colonne 3"}));
  EXPECT_EQ(rows_of(shaped.rows), (Rows{{"a@b.fr", "x", "extra"}}));

  store::CellRows data;
  // The blanks around the address do not hide it: the record counts as data, stays among the rows,
  // and every column gets a numbered name.
  data.add_row({"Jean", " jean@x.fr "});
  auto no_header = take_header_row(data, std::nullopt);
  EXPECT_FALSE(no_header.header);
  EXPECT_EQ(no_header.headers, (std::vector<std::string>{"Colonne 1", "Colonne 2"}));
  EXPECT_EQ(no_header.rows.size(), 1u);
  // An explicit answer takes the place of the detection; only the flag is checked here.
  EXPECT_TRUE(take_header_row(data, true).header);
}

TEST(PastedText, AddressListOrTabSeparatedColumns) {
  auto list = read_pasted_text("Jean <jean@x.fr>; Paul (paul.o'neil@sub.y.com)\n\tjean@x.fr a@b@c.de x@y.c1om");
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->emails_only);
  EXPECT_EQ(list->headers, std::vector<std::string>{"e-mail"});
  EXPECT_EQ(rows_of(list->rows), (Rows{{"jean@x.fr"}, {"paul.o'neil@sub.y.com"}, {"jean@x.fr"}, {"b@c.de"}}));

  // The empty lines at the top are skipped, so the first line with text decides, and its tab means
  // columns. A later line without a tab is kept as a row of one cell.
  auto columns = read_pasted_text("\n\nmail\tnom\na@b.fr\tA\nsans tabulation\n");
  ASSERT_TRUE(columns);
  EXPECT_FALSE(columns->emails_only);
  EXPECT_EQ(columns->delimiter, '\t');
  EXPECT_EQ(columns->headers, (std::vector<std::string>{"mail", "nom"}));
  EXPECT_EQ(rows_of(columns->rows), (Rows{{"a@b.fr", "A"}, {"sans tabulation"}}));

  // A tab that appears only on the second line comes too late to make columns.
  auto later_tab = read_pasted_text("a@b.fr\nc@d.fr\tx\n");
  ASSERT_TRUE(later_tab);
  EXPECT_TRUE(later_tab->emails_only);
}

TEST(CellText, NumbersBooleansDatesAndErrors) {
  using K = CellValue::Kind;
  // A number is written without an exponent and with just the digits needed to read the same
  // double back. Dates are day serials: 1 is 01/01/1900 and 2958465 is 31/12/9999; the time
  // follows only if there is one, its seconds dropped (14:30:45 gives 14:30). A serial before the
  // calendar, such as -3.5, is shown as a number.
  struct Case {
    CellValue cell;
    std::string text;
  } cases[] = {
      {{K::number, 0, 42.0}, "42"},
      {{K::number, 0, 0.5}, "0.5"},
      {{K::number, 0, -1234567.25}, "-1234567.25"},
      {{K::number, 0, 1e20}, "100000000000000000000"},
      {{K::number, 0, 0.1 + 0.2}, "0.30000000000000004"},
      {{K::integer, -7}, "-7"},
      {{K::boolean, 0, 0, true}, "VRAI"},
      {{K::boolean, 0, 0, false}, "FAUX"},
      {{K::date, 0, 45356.0}, "05/03/2024"},
      {{K::date, 0, 45356 + (14 * 3600 + 30 * 60 + 45) / 86400.0}, "05/03/2024 14:30"},
      {{K::date, 0, 1.0}, "01/01/1900"},
      {{K::date, 0, 59.0}, "28/02/1900"},
      {{K::date, 0, 2958465.0}, "31/12/9999"},
      {{K::date, 0, -3.5}, "-3.5"},
      {{K::error}, ""},
      {{K::text, 0, 0, false, "2024-03-05"}, "2024-03-05"},
  };
  for (const auto& c : cases) EXPECT_EQ(cell_text(c.cell), c.text) << c.text;
}

TEST(Vcard, PropertiesFoldingAndEscapes) {
  struct Case {
    // A card gives one row per distinct address, so a, b and a again make two rows. A card left
    // open gives none, nor does an EMAIL outside a card. An unknown CHARSET does not refuse the
    // card: its bytes that are not ASCII become U+FFFD.
    std::string text;
    // The columns are the address, family and given names, FN, ORG, TITLE, TEL, then street, city,
    // postcode and country. Empty ones are kept so that each value stays in its place. ORG gives
    // its first component that is not empty: ";Ventes" gives Ventes.
    Rows rows;
  } cases[] = {
      {"BEGIN:VCARD\nN:Family;Given;;;\nEMAIL:a@x.fr\nEMAIL;TYPE=work:b@x.fr\nEMAIL:a@x.fr\nEND:VCARD\n",
       {{"a@x.fr", "Family", "Given", "", "", "", "", "", "", "", ""},
        {"b@x.fr", "Family", "Given", "", "", "", "", "", "", "", ""}}},
      {"begin:vcard\nitem1.EMAIL;type=INTERNET:MAILTO:box@x.fr\nEMAIL:mailto:\nEnd: VCard \n",
       {{"MAILTO:box@x.fr", "", "", "", "", "", "", "", "", "", ""}}},
      {"BEGIN:VCARD\r\nEMAIL:m@x.fr\r\nTEL;VALUE=uri:tel:tel:+331\r\nNOTE:abc\r\n def\r\nFN;CHARSET=UTF-8;ENCODING=QUOTED-"
       "PRINTABLE:Caf=C3=A9 na=\r\nme\r\nORG:;Ventes\r\nADR;TYPE=home:;;12 rue Haute;Lyon;;69001;France\r\n"
       "ADR:;;autre;;;;\r\nTITLE:Chef\\, adjoint\r\nEND:VCARD\r\n",
       {{"m@x.fr", "", "", "Café name", "Ventes", "Chef, adjoint", "+331", "12 rue Haute", "Lyon", "69001", "France"}}},
      {"BEGIN:VCARD\nEMAIL:q@x.fr\nFN;CHARSET=windows-1252;QUOTED-PRINTABLE:Caf=E9\nN:A\\;B\\, C;D\nEND:VCARD\n",
       {{"q@x.fr", "A;B, C", "D", "Café", "", "", "", "", "", "", ""}}},
      {"BEGIN:VCARD\nEMAIL:u@x.fr\nFN;CHARSET=klingon;QUOTED-PRINTABLE:Caf=E9\nEND:VCARD\n",
       {{"u@x.fr", "", "", "Caf\xEF\xBF\xBD", "", "", "", "", "", "", ""}}},
      {"EMAIL:outside@x.fr\nBEGIN:VCARD2\nBEGIN:VCARD\nEMAIL:open@x.fr\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(rows_of(parse_vcards(c.text)), c.rows) << c.text;
  // An escaped line end becomes a space, since the value goes into one cell, and a backslash with
  // nothing after it is dropped.
  EXPECT_EQ(unescape_vcard_text("one\\ntwo\\"), "one two");
  // An empty value has one empty component, not zero.
  EXPECT_EQ(split_vcard_components(""), std::vector<std::string>{""});
}

// A recipient's address is one ADR's, whole: never the street of one beside the city of another.
TEST(Vcard, TwoAddressesGiveOneWhole) {
  // The parts of an ADR are in fixed order: post box, extended address, street, city, region,
  // postcode, country. The street is therefore the third part, after two semicolons.
  const std::string home = "ADR;TYPE=home:;;12 rue Haute;;;;\n";  // a street alone
  const std::string work = "ADR;TYPE=work:;;;Lyon;;69001;France\n";
  // A preferred address wins over the others, the lowest PREF number first and the earlier one on
  // a tie: of PREF 2, 1 and 1 the second, "b", is taken. Without a preference the first address
  // with a part we keep wins, even if a later one is fuller. PREF=x and TYPE=prefer do not count
  // as preferences.
  struct Case {
    std::string adrs;
    std::vector<std::string> address;  // Adresse, Ville, Code postal, Pays
  } cases[] = {
      {home + work, {"12 rue Haute", "", "", ""}},
      {work + home, {"", "Lyon", "69001", "France"}},
      {"ADR;TYPE=home:;Bat. B;;;;;\n" + work, {"", "Lyon", "69001", "France"}},  // nothing we keep
      {home + "ADR;TYPE=work,pref:;;1 quai Est;Nantes;;44000;\n", {"1 quai Est", "Nantes", "44000", ""}},
      {home + "ADR;TYPE=\"work,pref\":;;1 quai Est;;;;\n", {"1 quai Est", "", "", ""}},
      {home + "ADR;WORK;PREF:;;2 quai Est;;;;\n", {"2 quai Est", "", "", ""}},
      {"ADR;PREF=2:;;a;;;;\nADR;PREF=1:;;b;;;;\nADR;PREF=1:;;c;;;;\n", {"b", "", "", ""}},
      {"ADR;PREF=x:;;a;;;;\nADR;TYPE=prefer:;;b;;;;\n", {"a", "", "", ""}},
  };
  for (const auto& c : cases) {
    // The e-mail is followed by six empty cells, for the names, FN, ORG, TITLE and TEL; the four
    // address cells then complete the eleven columns.
    Rows expected = {{"m@x.fr", "", "", "", "", "", ""}};
    expected[0].insert(expected[0].end(), c.address.begin(), c.address.end());
    EXPECT_EQ(rows_of(parse_vcards("BEGIN:VCARD\nEMAIL:m@x.fr\n" + c.adrs + "END:VCARD\n")), expected) << c.adrs;
  }
}

}  // namespace
}  // namespace ruvarivedo::lists
