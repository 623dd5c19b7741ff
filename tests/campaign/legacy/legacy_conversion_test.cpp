/*
 * Checks the conversion of an old campaign into a new campaign document, from single conditions
 * and paths up to whole database files and zip archives. The larger tests put a fixture in a
 * scratch folder, convert it, then check both the returned report and what SQL reads back from the
 * document. convert_legacy_campaign fills a document from a record already in memory,
 * import_legacy_campaign reads a database file and returns a new document with its report, and
 * open_downloaded_legacy starts from an archive's bytes and a name. One test holds the first two
 * to the same result, so a change in what one writes must show in the other.
 */
#include "campaign/legacy/legacy_conversion.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "campaign/legacy/legacy_import.hpp"
#include "campaign/legacy/legacy_package.hpp"
#include "campaign/lists/text_decoding.hpp"
#include "campaign/message/attachments.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "legacy_fixtures.hpp"

namespace ruvarivedo::legacy {
namespace {

namespace fs = std::filesystem;
using fixtures::json;

// Scratch folder of one test. The process id and the test name keep parallel runs apart, and
// "travail" below it serves as the working folder. Declare it before the documents: locals are
// destroyed in reverse order, so the folder goes after them.
struct ConversionDir {
  fs::path path = fs::temp_directory_path() / ("legacy-conversion-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
  ConversionDir() {
    // Process ids are reused, so a run that was killed may have left a folder of the same name.
    fs::remove_all(path);
    fs::create_directories(path / "travail");
  }
  ~ConversionDir() { fs::remove_all(path); }
};

// Reads one text value. A query that fails marks the test as failed but does not stop it; it then
// gives "<null>", as does a query without a value, so the comparison that follows stays readable.
std::string text_of(store::CampaignDoc& doc, const std::string& sql) {
  auto v = doc.conn.query_text(sql);
  EXPECT_TRUE(v) << sql;
  return v && *v ? **v : std::string("<null>");
}

// The full fixture read from a real database, converted into a new document.
TEST(LegacyConversion, ConvertsEveryPartOfAnOldCampaign) {
  ConversionDir dir;
  // An ASSERT inside a helper only leaves the helper; this wrapper ends the test too, so nothing
  // below reads a half-written database.
  ASSERT_NO_FATAL_FAILURE(testing::write_legacy_database(fixtures::full_campaign(), dir.path / "edb.edb"));
  // The reader is handed the function that turns the database's bytes into text; here the encoding
  // is found without any label to go by.
  auto legacy = read_legacy_campaign(dir.path / "edb.edb", dir.path / "travail", [](std::string b) {
    return lists::encoding_from_label(std::move(b), std::nullopt)->text;
  });
  ASSERT_TRUE(legacy) << legacy.error();
  auto doc = store::create_campaign_document(dir.path / "travail");
  ASSERT_TRUE(doc) << doc.error().message;

  auto report = convert_legacy_campaign(*doc, *legacy, "edb.edb");
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->rows, 3);
  EXPECT_EQ(report->columns, (std::vector<std::string>{"Nom", "Ville"}));
  EXPECT_TRUE(report->renamed.empty());
  EXPECT_EQ(report->highlighted, 1);
  EXPECT_EQ(report->unknownColors, 1);
  EXPECT_EQ(report->redlist, 1);
  EXPECT_EQ(report->bounced, 1);
  EXPECT_EQ(report->unsubscribed, 0);
  // Both logs; the one sent recipient is in the non-test log, so no summary sending.
  EXPECT_EQ(report->sendings, 2);
  EXPECT_EQ(report->alreadySent, 1);
  // The message is reported as not done and left to the editor, yet its subject is already stored:
  // the query on the message table below finds "Bonjour {{Nom}}".
  EXPECT_FALSE(report->message);
  EXPECT_TRUE(report->messageNeedsEditor);
  EXPECT_TRUE(report->unconvertedFields.empty());
  EXPECT_EQ(report->functions, 1);
  EXPECT_TRUE(report->functionsToRedo.empty());
  EXPECT_FALSE(report->filterToRedo);
  EXPECT_EQ(report->testAddresses, 1);
  EXPECT_EQ(report->attachments, 0);
  EXPECT_EQ(report->attachmentsSkipped, (std::vector<std::string>{"« tarif.pdf » : introuvable sur ce poste (C:\\docs\\tarif.pdf)."}));
  // Offered, not set: the user confirms it from the report.
  EXPECT_FALSE(report->personalAttachment);
  EXPECT_EQ(report->personalAttachmentOffered, "C:\\Factures\\{{Nom}}.pdf");
  EXPECT_TRUE(report->attachmentsOffered.empty());
  EXPECT_EQ(text_of(*doc, "SELECT count(*) FROM settings WHERE key = 'personalAttachment'"), "0");

  auto columns = store::list_columns(doc->conn);
  ASSERT_TRUE(columns);
  ASSERT_EQ(columns->size(), 2u);
  // Filters and functions name a column by its SQL name, not its label. That name comes from an id
  // the store gives out, so it is looked up here: index 1 is "Ville", as in report->columns.
  const std::string ville = store::column_sql_name((*columns)[1].id);
  EXPECT_EQ(text_of(*doc, "SELECT subject FROM message"), "Bonjour {{Nom}}");
  // Compared as parsed JSON, so that key order and spacing in the stored text do not matter.
  EXPECT_EQ(json::parse(text_of(*doc, "SELECT value FROM settings WHERE key = 'filters'")),
            json::parse(R"({"colorNone":true,"colors":[3,7],"limit":250,"rules":[{"field":")" + ville +
                        R"(","op":"equals","value":"Paris"}]})"));
  const json functions = json::parse(text_of(*doc, "SELECT value FROM settings WHERE key = 'functions'"));
  ASSERT_EQ(functions.size(), 1u);
  EXPECT_EQ(functions[0]["name"], "Civilité");
  EXPECT_EQ(functions[0]["ifTrue"], "Cher {{Nom}}");
  EXPECT_EQ(functions[0]["rules"][0]["field"], ville);
  EXPECT_EQ(json::parse(text_of(*doc, "SELECT value FROM settings WHERE key = 'tracking'")),
            json::parse(R"({"accountId":"old-uid","caption":""})"));
  EXPECT_EQ(text_of(*doc, "SELECT value FROM meta WHERE key = 'legacy_source'"), "edb.edb");
  EXPECT_EQ(text_of(*doc, "SELECT value FROM meta WHERE key = 'legacy_guid'"), "{GUID-1}");
  // One line for both sendings, in id order. Joining NULL with || gives NULL, and group_concat
  // skips NULLs: without ifnull the test sending, which has no api_sending_id, would drop out
  // instead of ending in "-".
  EXPECT_EQ(text_of(*doc, "SELECT group_concat(kind || '|' || campaign_name || '|' || status || '|' || ifnull(api_sending_id, '-'), ';') "
                          "FROM (SELECT * FROM sendings ORDER BY id)"),
            "legacy|Envoi du 2019-03-04T10:00:00|sent|4521;test|Test du 2019-03-05T00:00:00|scheduled|-");
  EXPECT_EQ(text_of(*doc, "SELECT error FROM sendings WHERE kind = 'legacy'"), "1 erreur lors de l'envoi");
  EXPECT_EQ(text_of(*doc, "SELECT count(*) FROM test_addresses"), "1");
  store::close_document(std::move(*doc));
}

// Everything a conversion wrote, rows told apart by id and a sending's recipients by the id of the
// row whose token they carry (tokens are drawn afresh each time).
std::string converted_document(store::CampaignDoc& doc) {
  std::string columns;
  auto listed = store::list_columns(doc.conn);
  EXPECT_TRUE(listed);
  // The user columns vary, so their part of the query is built from the list. As || with a NULL
  // gives NULL and group_concat leaves NULL lines out, a row with one empty cell would vanish from
  // both sides of a comparison; '~' keeps the row and tells NULL from an empty string.
  for (const auto& c : *listed) columns += " || '|' || ifnull(" + store::column_sql_name(c.id) + ", '~')";
  // The log's recipients no row matches carry fresh tokens: told apart by address only.
  return text_of(doc, "SELECT group_concat(line, char(10)) FROM (SELECT id || '|' || email || '|' || email_key || '|' || "
                      "ifnull(highlight, '~') || '|' || ifnull(block_reason, '~') || '|' || ifnull(source, '~') || '|' || "
                      "ifnull(sent_marked_at, '~') || '|' || ifnull(sent_reset, '~')" + columns +
                      " AS line FROM recipients ORDER BY id)") +
         "\n" +
         text_of(doc, "SELECT group_concat(line, char(10)) FROM (SELECT s.id || '|' || s.kind || '|' || s.campaign_name || "
                      "'|' || s.nb_requested || '|' || ifnull(r.id, 'none') || '|' || sr.email || '|' || sr.result AS line "
                      "FROM sending_recipients sr JOIN sendings s ON s.id = sr.sending_id LEFT JOIN recipients r ON "
                      "r.token = sr.token ORDER BY s.id, r.id, sr.email)");
}

// An ADDRESSES table out of id order: ids shuffled and repeated, rows without one, sent marks,
// colours and blocks, and a log naming some of the rows.
json shuffled_campaign(int rows) {
  // Starts from the full fixture, so its own rows come first and the generated ones follow. Tables
  // are taken by position: 0 is ADDRESSES and 9 the log, and reordering the fixture's tables would
  // break this.
  json spec = fixtures::full_campaign();
  json& addresses = spec["tables"][0]["rows"];
  json& logged = spec["tables"][9]["rows"];
  for (int i = 0; i < rows; ++i) {
    // 7919 shares no factor with 2500, so the ids run through 0 to 2499 once each but out of
    // order: i = 1 gives 419, i = 2 gives 838.
    const int id = (i * 7919) % rows;
    // With 2500 rows the modulus is 2460, so ids 2460 to 2499 fold back onto 0 to 39 and repeat
    // them. Every 13th row has no id at all. The count passed in must be above 40 or 0, since 40
    // would divide by zero.
    const json legacy_id = i % 13 == 0 ? json(nullptr) : json(id % (rows - 40));  // some ids twice
    // The different steps (3, 4, 5, 17, 19, 23) make the flags overlap in many combinations. Of
    // the coloured rows, odd ones get 25856, which has a highlight code, and even ones 255, which
    // has none. Every fifth row has a blank town.
    addresses.push_back({legacy_id, "p" + std::to_string(i) + "@exemple.fr", "N" + std::to_string(i), i % 5 ? "Lyon" : " ",
                         i % 3 ? json(nullptr) : json(i % 2 ? 25856 : 255), i % 4 == 0, i % 17 == 0, i % 19 == 0,
                         i % 23 == 0});
    // Every 11th row is also logged under the same id, so the log names rows with repeated ids
    // and, at multiples of 143, rows with none.
    if (i % 11 == 0) logged.push_back({1, legacy_id, "p" + std::to_string(i) + "@exemple.fr", i % 22 == 0});
  }
  return spec;
}

// The conversion that reads the recipients as it writes them (the package's own) makes the
// document and the report that converting the whole record read first makes: same rows with the
// same ids in the same order, same sendings, same counts.
TEST(LegacyConversion, ReadingTheRowsAsTheyGoInGivesTheDocumentOfTheWholeRecord) {
  // 0 stands for the plain fixture; 2500 adds the shuffled rows to it.
  for (const int rows : {0, 2500}) {
    ConversionDir dir;
    const json spec = rows ? shuffled_campaign(rows) : fixtures::full_campaign();
    ASSERT_NO_FATAL_FAILURE(testing::write_legacy_database(spec, dir.path / "edb.edb"));
    const auto decode = [](std::string b) { return lists::encoding_from_label(std::move(b), std::nullopt)->text; };
    auto legacy = read_legacy_campaign(dir.path / "edb.edb", dir.path / "travail", decode);
    ASSERT_TRUE(legacy) << legacy.error();
    // First way: the record is complete in memory before the document is written.
    auto held = store::create_campaign_document(dir.path / "travail");
    ASSERT_TRUE(held) << held.error().message;
    auto held_report = convert_legacy_campaign(*held, *legacy, "edb.edb");
    ASSERT_TRUE(held_report) << held_report.error().message;

    // Second way: the same file and decoder, but the import reads the rows itself and returns the
    // document and its report as a pair. Both documents stay open in the same working folder until
    // they have been compared.
    auto streamed = import_legacy_campaign(dir.path / "travail", dir.path / "edb.edb", decode);
    ASSERT_TRUE(streamed) << streamed.error().message;
    EXPECT_EQ(streamed->second, *held_report) << rows;
    EXPECT_EQ(converted_document(streamed->first), converted_document(*held)) << rows;
    // The id list is held by the document object, outside the tables converted_document reads, so
    // it is compared on its own.
    EXPECT_EQ(streamed->first.view_ids.all(), held->view_ids.all()) << rows;
    // The fixture's 3 rows plus the generated ones, 2503 in the large case: rows with a repeated
    // or absent id are converted like the others. This also shows that the two results do not
    // agree merely by being empty.
    EXPECT_EQ(held_report->rows, rows + 3);
    store::close_document(std::move(streamed->first));
    store::close_document(std::move(*held));
  }
}

// A damaged table definition may announce any number of rows: the conversion plans for no more
// than it can hold, takes the rows there are, and counts the rest as unreadable.
TEST(LegacyConversion, ATableAnnouncingBillionsOfRowsConvertsTheRowsItHas) {
  ConversionDir dir;
  const json spec = {{"tables",
                      {fixtures::table("ADDRESSES", {fixtures::column("__recipientid", "long"), fixtures::column("e-mail", "text")},
                                       {{1, "a@exemple.fr"}, {2, "b@exemple.fr"}, {3, "c@exemple.fr"}})}}};
  const fs::path db = dir.path / "edb.edb";
  ASSERT_NO_FATAL_FAILURE(testing::write_legacy_database(spec, db));
  std::string bytes = testing::slurp(db);
  constexpr std::size_t page = 4096;
  int patched = 0;
  // Patches the file page by page. The loop condition keeps a whole page ahead of "at", so the
  // reads and writes at offset 0x10 stay inside the buffer.
  for (std::size_t at = 0; at + page <= bytes.size(); at += page) {
    // A table definition page: 0x02 0x01 "VC", its row count at 0x10.
    if (bytes.compare(at, 4, std::string("\x02\x01VC", 4)) != 0) continue;
    std::uint32_t rows = 0;
    std::memcpy(&rows, bytes.data() + at + 0x10, 4);
    // The table to patch is recognised by its row count alone, so the spec above must keep a count
    // that no other table definition in the file has.
    if (rows != 3) continue;
    // The largest signed 32-bit value: absurd as a row count, yet not negative if held in a signed
    // int.
    const std::uint32_t announced = 0x7fffffff;
    std::memcpy(bytes.data() + at + 0x10, &announced, 4);
    ++patched;
  }
  // Exactly one page must have changed. With none the test would prove nothing, and with several
  // another table would be damaged too.
  ASSERT_EQ(patched, 1);
  testing::put(db, bytes);
  auto imported = import_legacy_campaign(dir.path / "travail", db, [](std::string b) { return b; });
  ASSERT_TRUE(imported) << imported.error().message;
  EXPECT_EQ(imported->second.rows, 3);
  // 2147483647 rows announced less the 3 found: 2147483644 are counted as skipped.
  EXPECT_EQ(imported->second.skippedRows, 0x7fffffff - 3);
  EXPECT_EQ(text_of(imported->first, "SELECT group_concat(email, ',') FROM (SELECT email FROM recipients ORDER BY id)"),
            "a@exemple.fr,b@exemple.fr,c@exemple.fr");
  store::close_document(std::move(imported->first));
}

// A file downloaded from the Cloud: converted under the last part of its name, in a folder of its
// own that goes whatever the outcome; a name that is no file name is refused before anything is written.
TEST(LegacyConversion, ADownloadedFileIsConvertedUnderItsOwnNameInAFolderThatGoesWithIt) {
  ConversionDir dir;
  ASSERT_NO_FATAL_FAILURE(testing::write_legacy_database(fixtures::full_campaign(), dir.path / "edb.edb"));
  ASSERT_NO_FATAL_FAILURE(fixtures::write_zip(dir.path / "Salon.emailing", {{"edb.edb", dir.path / "edb.edb"}}));
  const std::string bytes = testing::slurp(dir.path / "Salon.emailing");
  const auto decode = [](std::string b) { return b; };
  const fs::path work = dir.path / "travail";
  // Lists the names directly inside the working folder. It is called while a document is open and
  // again once it is closed.
  const auto left_in_work = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(work)) names.push_back(e.path().filename().string());
    return names;
  };
  // A row with a source must convert and one without must fail. A path keeps only its last part,
  // so "archives/" leaves an empty name and is refused like "".
  struct Case {
    std::string name;
    bool damaged;        // bytes that are no archive: the conversion fails after the file was written
    std::string source;  // the rows' origin once converted, or "" for a refusal
    std::string error;   // the refusal when it is ours, "" for the conversion's own
  } cases[] = {
      {"Salon.emailing", false, "Salon.emailing", ""},
      {"archives/Salon.emailing", false, "Salon.emailing", ""},
      {"", false, "", "Nom de campagne invalide."},
      {"archives/", false, "", "Nom de campagne invalide."},
      {"..", false, "", "Nom de campagne invalide."},
      {"Salon.emailing", true, "", ""},
  };
  for (const auto& c : cases) {
    auto got = open_downloaded_legacy(work, c.damaged ? "pas une archive" : bytes, c.name, decode);
    if (!c.source.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error().message;
      EXPECT_EQ(text_of(got->first, "SELECT value FROM meta WHERE key = 'legacy_source'"), c.source) << c.name;
      EXPECT_EQ(got->second.rows, 3) << c.name;
      // Checked while the document is still open: the conversion's own folder must be gone as soon
      // as the call returns, although the document may still have files here.
      for (const auto& name : left_in_work()) EXPECT_FALSE(name.ends_with(".legacy")) << c.name << ": " << name;
      store::close_document(std::move(got->first));
    } else {
      ASSERT_FALSE(got) << c.name;
      // For the damaged archive only the failure is required, as the wording of that error is not
      // fixed by this table.
      if (!c.error.empty()) {
        EXPECT_EQ(got.error().message, c.error) << c.name;
      }
    }
    // Comes after close_document on the success path, so neither a converted document nor a
    // refusal may leave anything behind.
    EXPECT_EQ(left_in_work(), std::vector<std::string>{}) << c.name << ": the working folder keeps nothing";
  }
  // A working folder that cannot hold the conversion's folder.
  testing::put(dir.path / "fichier", "x");
  // The working folder given is a regular file, so no folder can be created below it. Only the
  // start of the message is compared.
  auto blocked = open_downloaded_legacy(dir.path / "fichier", bytes, "Salon.emailing", decode);
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().message.starts_with("Dossier de travail inaccessible : ")) << blocked.error().message;
}

TEST(LegacyConversion, ColumnLabelsAreMadeFreeAndNeverFailTheConversion) {
  ConversionDir dir;
  LegacyCampaign legacy;
  // Labels are trimmed and then made unique: " Nom " becomes "Nom", which is taken, hence "Nom
  // (2)". An empty label becomes "Colonne". "Email" is not accepted even the first time and gets a
  // suffix, and its second occurrence a number on top.
  legacy.columns = {"Nom", " Nom ", "", "Email", "Email", "Prénom"};
  // Cells go by position, one for each label above.
  legacy.recipients.push_back({1, "a@exemple.fr", {"x", "  ", "y", "", "", " z "}});
  auto doc = store::create_campaign_document(dir.path / "travail");
  ASSERT_TRUE(doc) << doc.error().message;
  auto report = convert_legacy_campaign(*doc, legacy, "Salon.emailing");
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->columns, (std::vector<std::string>{"Nom", "Nom (2)", "Colonne", "Email (ancienne colonne)",
                                                       "Email (ancienne colonne) (2)", "Prénom"}));
  // Pairs the label as it was, spaces included, with the one given, in column order. "Nom" and
  // "Prénom" kept theirs and are absent.
  EXPECT_EQ(report->renamed, (std::vector<std::pair<std::string, std::string>>{{" Nom ", "Nom (2)"},
                                                                               {"", "Colonne"},
                                                                               {"Email", "Email (ancienne colonne)"},
                                                                               {"Email", "Email (ancienne colonne) (2)"}}));
  auto columns = store::list_columns(doc->conn);
  ASSERT_TRUE(columns);
  EXPECT_EQ(columns->size(), 6u);
  // A blank cell stays empty, a padded one keeps its spaces.
  EXPECT_EQ(text_of(*doc, "SELECT ifnull(" + store::column_sql_name((*columns)[1].id) + ", '<null>') FROM recipients"), "<null>");
  EXPECT_EQ(text_of(*doc, "SELECT " + store::column_sql_name((*columns)[5].id) + " FROM recipients"), " z ");
  store::close_document(std::move(*doc));
}

// The old campaign's files are checked and offered, never attached by the conversion. Its paths
// are the old product's drive paths: here they resolve below a scratch working folder.
TEST(LegacyConversion, AttachmentsAreOfferedNotAttached) {
  ConversionDir dir;
  // A folder literally named "C:". Where drives do not exist, "C:/docs/tarif.pdf" is a relative
  // path and resolves from the current folder.
  const fs::path drive = dir.path / "C:" / "docs";
  fs::create_directories(drive);
  testing::put(drive / "tarif.pdf", "%PDF-1.4");
  // One byte more than 1,048,576, so just over the limit of 1 Mo.
  testing::put(drive / "gros.pdf", std::string(1'048'577, 'x'));
  testing::put(drive / "outil.exe", "MZ");
  // The current folder belongs to the whole process, so later tests need it back even when an
  // ASSERT leaves early. Being declared after dir, the guard restores it before the scratch folder
  // is deleted.
  struct CwdGuard {
    fs::path before = fs::current_path();
    ~CwdGuard() { fs::current_path(before); }
  } cwd;
  fs::current_path(dir.path);

  LegacyCampaign legacy;
  legacy.columns = {"Nom"};
  legacy.recipients.push_back({1, "a@exemple.fr", {"Martin"}});
  // The flag marks a personalised attachment. It is turned down here, next to a common file that
  // can be offered, whereas the full fixture, with no common file to offer, has its pattern
  // offered. The leading space before gros.pdf must be trimmed for the file to be found.
  legacy.attachments = {{"C:/docs/tarif.pdf", false}, {" C:/docs/gros.pdf", false}, {"C:/docs/outil.exe", false},
                        {"C:/docs/absent.pdf", false}, {"\\\\serveur\\docs\\a.pdf", false}, {"C:/docs/[Nom].pdf", true}};
  auto doc = store::create_campaign_document(dir.path / "travail");
  ASSERT_TRUE(doc) << doc.error().message;
  auto report = convert_legacy_campaign(*doc, legacy, "Salon.emailing");
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ(report->attachmentsOffered, (std::vector<std::string>{"C:/docs/tarif.pdf"}));
  // One reason for each refused file, in the order of the list.
  EXPECT_EQ(report->attachmentsSkipped,
            (std::vector<std::string>{
                "« gros.pdf » : trop lourd (1 Mo au plus par pièce jointe).",
                "« outil.exe » : type de fichier non accepté en pièce jointe.",
                "« absent.pdf » : introuvable sur ce poste (C:/docs/absent.pdf).",
                "« a.pdf » : chemin réseau ou incomplet, non repris (\\\\serveur\\docs\\a.pdf).",
                "« [Nom].pdf » : pièce jointe personnalisée non reprise (elle ne se combine pas avec les pièces jointes communes)."}));
  EXPECT_EQ(report->attachments, 0);
  EXPECT_FALSE(report->personalAttachmentOffered);
  EXPECT_EQ(text_of(*doc, "SELECT count(*) FROM attachments"), "0");
  store::close_document(std::move(*doc));
}

TEST(LegacyConversion, SendingConditionsAndPaths) {
  // Stands in for the document's columns; a name it does not know, such as "Date", makes the
  // condition unconvertible.
  const FieldResolver resolve = [](std::string_view name) -> std::optional<std::string> {
    if (name == "E-Mail") return "email";
    if (name == "Ville") return "c1";
    return std::nullopt;
  };
  struct Case {
    const char* text;
    std::optional<records::Rule> rule;
  };
  // The third part is the field, the fourth the operator and the rest the value, which may itself
  // hold "||", as in "a||b". Operator 107 drops its value. An unknown operator, a missing part or
  // a missing prefix gives no rule.
  const Case cases[] = {
      {"x||*||Ville||101||Paris", records::Rule{"c1", "equals", "Paris"}},
      {"x||*||Ville||107||Paris", records::Rule{"c1", "empty", ""}},
      {"x||*||E-Mail||103||gmail", records::Rule{"email", "contains", "gmail"}},
      {"x||*||Ville||102||a||b", records::Rule{"c1", "not_equals", "a||b"}},
      {"x||*||Date||101||=Now()", std::nullopt},
      {"x||*||Ville||109||a", std::nullopt},
      {"x||*||Ville", std::nullopt},
      {"Ville||101||Paris", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(legacy_condition_to_rule(c.text, resolve), c.rule) << c.text;

  // A letter and colon are not enough: "C:" alone fails, as do network and relative paths. Either
  // kind of slash will do.
  for (auto [path, drive] : std::vector<std::pair<const char*, bool>>{
           {"C:\\docs\\a.pdf", true}, {"C:/docs/a.pdf", true}, {"\\\\serveur\\docs\\a.pdf", false}, {"docs\\a.pdf", false}, {"C:", false}})
    EXPECT_EQ(is_drive_path(path), drive) << path;
  // Outer spaces go and each [label] becomes a merge tag, accents included.
  EXPECT_EQ(personal_pattern_to_merge_tags(" C:\\Factures\\[Nom]_[Numéro].pdf "), "C:\\Factures\\{{Nom}}_{{Numéro}}.pdf");
  // A colour either has a code or gives none; no nearest match is made up for 255.
  EXPECT_EQ(legacy_highlight_code(25856), 10);
  EXPECT_EQ(legacy_highlight_code(255), std::nullopt);
}

}  // namespace
}  // namespace ruvarivedo::legacy
