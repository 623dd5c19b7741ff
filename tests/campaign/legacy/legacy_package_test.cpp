/*
 * Whole packages are built on disk, read through the legacy reader and compared with one shared
 * set of expectations, or with the French message that a refusal must carry. Each test makes its
 * own temporary folder, writes a folder, archive or bare database into it, and reads that with a
 * separate work folder for the reader's copies. After a reading, successful or refused, many tests
 * also check that the work folder holds nothing. The later tests feed in damaged, oversized or
 * oddly named content, where a refusal with a known opening is as good as a record.
 */
#include "campaign/legacy/legacy_package.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <random>

#include "campaign/lists/text_decoding.hpp"
#include "legacy_fixtures.hpp"

namespace ruvarivedo::legacy {
namespace {

namespace fs = std::filesystem;
using fixtures::json;

// Handed to the reader as its text decoder. No label is given, and bytes that cannot be decoded
// become an empty text instead of an error.
std::string decode(std::string bytes) {
  auto text = lists::encoding_from_label(std::move(bytes), std::nullopt);
  return text ? text->text : std::string();
}

// The process id and the test's name make the path, so tests running at the same time do not share
// a folder. It has to be created inside a running test, because current_test_info is null outside
// one.
struct PackageDir {
  fs::path path = fs::temp_directory_path() / ("legacy-package-" + std::to_string(::getpid()) + "-" +
                                                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Initialised from path, so it must stay declared after it. The constructor does not create this
  // folder.
  fs::path work = path / "travail";
  PackageDir() {
    // A run that was killed never reached its destructor; anything it left under the same process
    // id goes first.
    fs::remove_all(path);
    fs::create_directories(path);
  }
  // Runs as well when a failing ASSERT leaves the test early.
  ~PackageDir() { fs::remove_all(path); }

  std::expected<LegacyCampaign, std::string> read(const fs::path& package) const {
    return read_legacy_campaign(package, work, decode);
  }
  // Nothing of a reading stays in the work folder.
  std::vector<std::string> work_files() const {
    // With an error code, a missing work folder gives an iterator already at its end, so a package
    // refused before anything was extracted also yields an empty list.
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(work, ec)) names.push_back(e.path().filename().string());
    return names;
  }
};

void put_bytes(const fs::path& p, const std::string& bytes) { testing::put(p, bytes); }

// What the full fixture gives, whatever package holds it.
void expect_full_campaign(const LegacyCampaign& c) {
  // The e-mail column and those beginning with two underscores have fields of their own in the
  // record, which leaves two user columns out of nine.
  EXPECT_EQ(c.columns, (std::vector<std::string>{"Nom", "Ville"}));
  // The size is asserted before the elements are indexed. A failure here returns from this helper,
  // not from the test that called it.
  ASSERT_EQ(c.recipients.size(), 3u);
  // By id, the row without one last.
  EXPECT_EQ(c.recipients[0].id, 2);
  EXPECT_EQ(c.recipients[0].email, "a@exemple.fr");
  // The stored colour is 0, which counts as no highlight, whereas 25856 below is kept as it is.
  EXPECT_FALSE(c.recipients[0].highlight_color);
  EXPECT_TRUE(c.recipients[0].npai);
  EXPECT_EQ(c.recipients[1].id, 5);
  EXPECT_EQ(c.recipients[1].email, "b@exemple.fr");
  EXPECT_EQ(c.recipients[1].highlight_color, 25856);
  EXPECT_TRUE(c.recipients[1].sent);
  EXPECT_FALSE(c.recipients[2].id);
  // User values are not trimmed: the three spaces stored as the town come back unchanged.
  EXPECT_EQ(c.recipients[2].values, (std::vector<std::string>{"Durand", "   "}));
  EXPECT_TRUE(c.recipients[2].blacklisted && c.recipients[2].redlisted);

  EXPECT_EQ(c.guid, "{GUID-1}");
  EXPECT_EQ(c.mailing.html_type, 2);
  EXPECT_EQ(c.mailing.from_email, "moi@exemple.fr");
  EXPECT_EQ(c.mailing.from_name, "Moi");
  EXPECT_EQ(c.mailing.reply_to, "rep@exemple.fr");
  EXPECT_EQ(c.mailing.subject, "Bonjour [Nom]");
  EXPECT_TRUE(c.mailing.xml);
  // The same row holds a blank trackinguidsaved, which must not take the place of this value.
  EXPECT_EQ(c.tracking_uid, "old-uid");
  ASSERT_TRUE(c.filters);
  // Object keys are dumped in alphabetical order, so comparing the text is stable. A boolean
  // color3 and a text "1" in color7 both count as selected, and the limit comes from the text "
  // 250 ", not from the 1 in limitnbmails.
  EXPECT_EQ(c.filters->dump(),
            R"({"colorNone":true,"colors":[3,7],"legacyField":{"data":"x||*||Ville||101||Paris","text":"Ville égale Paris"},"limit":250})");
  // Three rows are stored; the one with a blank label and the one without a code are dropped.
  ASSERT_EQ(c.colors.size(), 1u);
  EXPECT_EQ(c.colors[0].code, 16241537);
  EXPECT_EQ(c.colors[0].label, "Clients");
  // The blank path between the two real ones is dropped, so index 1 is the [Nom].pdf row with its
  // perso flag.
  ASSERT_EQ(c.attachments.size(), 2u);
  EXPECT_TRUE(c.attachments[1].personal);
  ASSERT_EQ(c.functions.size(), 1u);
  EXPECT_EQ(c.functions[0].name, "Civilité");
  EXPECT_EQ(c.functions[0].sql, "[Ville] = 'Paris'");
  EXPECT_EQ(c.test_emails, (std::vector<std::string>{"test@exemple.fr"}));
  ASSERT_EQ(c.sending_log.size(), 2u);
  // 10/24 of a day has no exact binary form, so the conversion must still land on the full second.
  EXPECT_EQ(c.sending_log[0].sent_at, "2019-03-04T10:00:00");
  EXPECT_EQ(c.sending_log[0].batch_id, 4521);
  EXPECT_EQ(c.sending_log[0].error_count, 1);
  EXPECT_EQ(c.sending_log[0].method, "api");
  EXPECT_TRUE(c.sending_log[1].test);
  EXPECT_EQ(c.sending_log[1].scheduled_at, "2019-03-05T00:00:00");
  // A null count stays absent instead of turning into 0, and a batch number of 0 counts as absent
  // too.
  EXPECT_FALSE(c.sending_log[1].sent_count);
  EXPECT_FALSE(c.sending_log[1].batch_id);
  // The log row without a sending id is left out.
  ASSERT_EQ(c.sending_log_recipients.size(), 2u);
  // No recipient has the id 99; the log keeps the row all the same.
  EXPECT_EQ(c.sending_log_recipients[1].recipient_id, 99);
  EXPECT_FALSE(c.sending_log_recipients[1].sent);
  // Rows dropped by the rules above, such as the blank colour label, do not count as skipped.
  EXPECT_EQ(c.skipped_rows, 0);
}

TEST(LegacyPackage, ReadsAFolderWithItsMessageFileAndReferredImages) {
  PackageDir dir;
  const fs::path folder = dir.path / "Salon";
  ASSERT_NO_FATAL_FAILURE(fixtures::write_folder_package(fixtures::full_campaign(), folder));
  // The database's HTML is an empty paragraph: the message file stands in, its byte-order mark gone.
  put_bytes(folder / "message.html", "\xEF\xBB\xBF  <p>Bonjour</p>\n");
  // The design refers to photo%201.png, so the name is found only after %20 has been decoded to a
  // space.
  put_bytes(folder / "photo 1.png", "PNG1");
  // Neither this image, which the message does not mention, nor the text file, nor the link may
  // appear in the result: exactly one image is expected.
  put_bytes(folder / "autre.png", "PNG2");
  put_bytes(folder / "notes.txt", "texte");
  fs::create_symlink(folder / "photo 1.png", folder / "lien.png");

  auto c = dir.read(folder);
  ASSERT_TRUE(c) << c.error();
  expect_full_campaign(*c);
  EXPECT_EQ(c->mailing.html, "<p>Bonjour</p>");
  ASSERT_EQ(c->mailing.images.size(), 1u);
  EXPECT_EQ(c->mailing.images[0].name, "photo 1.png");
  EXPECT_EQ(c->mailing.images[0].bytes, "PNG1");
  EXPECT_TRUE(dir.work_files().empty());

  // A file chooser picks the folder's database: the same package, message and images included.
  auto picked = dir.read(folder / "edb.edb");
  ASSERT_TRUE(picked) << picked.error();
  expect_full_campaign(*picked);
  EXPECT_EQ(picked->mailing.html, "<p>Bonjour</p>");
  ASSERT_EQ(picked->mailing.images.size(), 1u);
  EXPECT_EQ(picked->mailing.images[0].name, "photo 1.png");
}

TEST(LegacyPackage, ReadsAnArchiveAndRemovesItsWorkingCopy) {
  PackageDir dir;
  ASSERT_NO_FATAL_FAILURE(testing::write_legacy_database(fixtures::full_campaign(), dir.path / "edb.edb"));
  put_bytes(dir.path / "photo.png", "PNG");
  // Two byte-order marks followed by white space: removing just the first would leave something
  // that looks like content.
  put_bytes(dir.path / "message.html", "\xEF\xBB\xBF\xEF\xBB\xBF  \n ");
  const fs::path archive = dir.path / "Salon.emailing";
  // A database in a sub-folder counts; images do only at the top level.
  ASSERT_NO_FATAL_FAILURE(fixtures::write_zip(archive, {{"img/photo 1.png", dir.path / "photo.png"},
                                                        {"Salon/EDB.EDB", dir.path / "edb.edb"},
                                                        {"message.html", dir.path / "message.html"},
                                                        {"photo 1.png", dir.path / "photo.png"}}));
  // The database entry is Salon/EDB.EDB, so the name has to be recognised in capitals as well.
  auto c = dir.read(archive);
  ASSERT_TRUE(c) << c.error();
  expect_full_campaign(*c);
  // A message file of white space and a byte-order mark is no message.
  EXPECT_FALSE(c->mailing.html);
  // Two entries end in the same file name; a single image shows that the copy under img was not
  // taken as well.
  ASSERT_EQ(c->mailing.images.size(), 1u);
  EXPECT_EQ(c->mailing.images[0].name, "photo 1.png");
  EXPECT_TRUE(dir.work_files().empty());
}

// The archive's database holds the recipients: its copy is the user's alone from its first byte,
// whatever the umask, for as long as it is read.
TEST(LegacyPackage, TheWorkingCopyIsTheUsersAlone) {
  PackageDir dir;
  ASSERT_NO_FATAL_FAILURE(testing::write_legacy_database(fixtures::full_campaign(), dir.path / "edb.edb"));
  const fs::path archive = dir.path / "Salon.emailing";
  ASSERT_NO_FATAL_FAILURE(fixtures::write_zip(archive, {{"edb.edb", dir.path / "edb.edb"}}));
  // A mask of 022 would give a newly created file the mode 0644, so a stricter mode has to come
  // from the reader itself. The mask belongs to the whole process and is put back before the
  // assertions, which could leave the test early.
  const mode_t before = ::umask(022);
  std::vector<fs::perms> seen;
  // The callback runs while the working copy still exists; once the call has returned there is
  // nothing left to inspect.
  auto r = read_legacy_campaign_leaving_recipients(archive, dir.work, decode, [&](LegacyCampaign&, LegacyRecipientRows&) {
    for (const auto& e : fs::directory_iterator(dir.work)) seen.push_back(fs::status(e.path()).permissions());
  });
  ::umask(before);
  ASSERT_TRUE(r) << r.error();
  // Comparing the whole list checks two things at once: exactly one file was there, and its mode
  // was 0600.
  EXPECT_EQ(seen, std::vector<fs::perms>{fs::perms::owner_read | fs::perms::owner_write});
  EXPECT_TRUE(dir.work_files().empty());
}

TEST(LegacyPackage, ReadsABareDatabase) {
  PackageDir dir;
  ASSERT_NO_FATAL_FAILURE(testing::write_legacy_database(fixtures::full_campaign(), dir.path / "edb.edb"));
  // An image beside it, but no message file: no folder package.
  put_bytes(dir.path / "photo 1.png", "PNG1");
  auto c = dir.read(dir.path / "edb.edb");
  ASSERT_TRUE(c) << c.error();
  expect_full_campaign(*c);
  EXPECT_FALSE(c->mailing.html);
  // The design does refer to this photo, so an empty list shows that the folder around a bare
  // database is not searched.
  EXPECT_TRUE(c->mailing.images.empty());
}

TEST(LegacyPackage, RefusesWhatIsNoPackageWithItsMessage) {
  PackageDir dir;
  fs::create_directories(dir.path / "vide");
  put_bytes(dir.path / "un-octet", "P");
  put_bytes(dir.path / "texte.edb", "ceci n'est pas une base");
  // A well-formed database with another table in it, so that the refusal is about the missing
  // ADDRESSES and not about the file format.
  ASSERT_NO_FATAL_FAILURE(testing::write_legacy_database(
      {{"tables", {fixtures::table("EDB_PARAMS", {fixtures::column("x", "text")}, json::array())}}}, dir.path / "sans-adresses.edb"));
  put_bytes(dir.path / "notes.txt", "x");
  ASSERT_NO_FATAL_FAILURE(fixtures::write_zip(dir.path / "sans-base.emailing", {{"notes.txt", dir.path / "notes.txt"}}));
  ASSERT_NO_FATAL_FAILURE(fixtures::write_zip(dir.path / "coupee.emailing", {{"edb.edb", dir.path / "sans-adresses.edb"}}));
  {
    // A ZIP archive without a comment ends in a 22-byte end record. Cutting 30 bytes removes all
    // of it and the last 8 bytes of the central directory, as an interrupted save might.
    const std::string whole = testing::slurp(dir.path / "coupee.emailing");
    put_bytes(dir.path / "coupee.emailing", whole.substr(0, whole.size() - 30));
  }

  struct Case {
    fs::path package;
    std::string message;
  };
  // Messages ending in a colon are openings, with a detail after them that depends on the system
  // or the library. That is why the comparison below looks at the start of the error only.
  const Case cases[] = {
      {dir.path / "absent.emailing", "Lecture de « " + (dir.path / "absent.emailing").string() + " » impossible : "},
      {dir.path / "vide", "Ce dossier ne contient pas de base de campagne (edb.edb)."},
      {dir.path / "un-octet", "Ce fichier n'est pas une campagne Ruvarivedo lisible : "},
      {dir.path / "texte.edb", "Ce fichier n'est pas une campagne Ruvarivedo lisible : "},
      {dir.path / "sans-adresses.edb", "Cette base ne contient pas de liste de destinataires (table ADDRESSES)."},
      {dir.path / "sans-base.emailing", "Cette archive ne contient pas de base de campagne (edb.edb)."},
      {dir.path / "coupee.emailing",
       "« coupee.emailing » est incomplet : son enregistrement a sans doute été interrompu. Pendant un enregistrement, "
       "l'ancienne application garde une copie « coupee.emailing.save » dans le même dossier : essayez de reprendre cette copie."},
  };
  for (const auto& c : cases) {
    auto read = dir.read(c.package);
    ASSERT_FALSE(read) << c.package;
    EXPECT_TRUE(read.error().starts_with(c.message)) << read.error();
  }
  EXPECT_TRUE(dir.work_files().empty());
}

// An archive's entry names never become paths, and an encrypted entry is passed over.
TEST(LegacyPackage, HostileEntryNamesWriteNothingOutsideTheWorkFolder) {
  PackageDir dir;
  const fs::path db = dir.path / "edb.edb";
  ASSERT_NO_FATAL_FAILURE(testing::write_legacy_database(fixtures::full_campaign(), db));
  // Where "../x.edb" would land if it were joined to the work folder: travail/../x.edb is this
  // path. By the same reckoning "../../x.png" would land beside the test's own folder.
  const fs::path outside = dir.path / "x.edb";
  const fs::path archive = dir.path / "hostile.emailing";
  ASSERT_NO_FATAL_FAILURE(fixtures::write_zip(archive, {{"../x.edb", db}, {"/etc/x.png", db}, {"../../x.png", db}}));
  // Confirms that the archive really contains the climbing name; had the writer tidied it up, the
  // checks below would prove nothing.
  const std::string listing = testing::command_output("unzip -Z1 " + testing::shell_quote(archive.string())).first;
  ASSERT_NE(listing.find("../x.edb"), std::string::npos) << listing;

  // The entry "../x.edb" is the archive's one database, so its content is read although its name
  // is never used as a path.
  auto c = dir.read(archive);
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ(c->recipients.size(), 3u);
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_FALSE(fs::exists("/etc/x.png"));
  EXPECT_FALSE(fs::exists(dir.path.parent_path() / "x.png"));
  EXPECT_TRUE(dir.work_files().empty());

  // The zip tool's password protection: the only database cannot be opened, and the user is told
  // it is encrypted rather than missing.
  const fs::path locked = dir.path / "chiffree.emailing";
  // Changing into the folder first stores the entry as plain edb.edb, without any directory in its
  // name.
  auto [out, ok] = testing::command_output("cd " + testing::shell_quote(dir.path.string()) + " && zip -q -P secret " +
                                           testing::shell_quote(locked.string()) + " edb.edb 2>&1");
  ASSERT_TRUE(ok) << out;
  auto refused = dir.read(locked);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "La base de campagne de cette archive (edb.edb) est chiffrée : reprise impossible.");
}

// An archive whose one database entry holds `real_bytes` of zeros while its headers announce
// `declared_bytes`: Python's zipfile writes it, then the two size fields are patched.
void write_lying_zip(const fs::path& out, std::uint64_t real_bytes, std::uint32_t declared_bytes) {
  // Only the uncompressed sizes are patched; the compressed size and the checksum keep their true
  // values. The first match of each signature is the right one because the archive has a single
  // entry, and the field is 32 bits wide, hence the type of declared_bytes.
  const std::string script = R"(
import struct, sys, zipfile
out, real, declared = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('edb.edb', bytes(real))
data = bytearray(open(out, 'rb').read())
# The uncompressed size: at 22 in the local header, at 24 in the central directory's entry.
struct.pack_into('<I', data, data.find(b'PK\x03\x04') + 22, declared)
struct.pack_into('<I', data, data.find(b'PK\x01\x02') + 24, declared)
open(out, 'wb').write(data)
)";
  const fs::path script_path = fs::path(out).concat(".py");
  testing::put(script_path, script);
  auto [text, ok] = testing::command_output("python3 " + testing::shell_quote(script_path.string()) + " " +
                                            testing::shell_quote(out.string()) + " " + std::to_string(real_bytes) + " " +
                                            std::to_string(declared_bytes) + " 2>&1");
  // Removed before the assertion so that a failure leaves no script behind.
  fs::remove(script_path);
  ASSERT_TRUE(ok) << text;
}

TEST(LegacyPackage, OversizedAndLyingDatabaseEntriesAreRefused) {
  PackageDir dir;
  // The directory announces 2 GiB: refused before anything is inflated.
  const fs::path big = dir.path / "grosse.emailing";
  // 0x80000000 is 2,147,483,648 bytes, exactly 2 GiB, so the limit itself is already refused. The
  // entry really holds 4096 bytes: the announced size alone decides.
  ASSERT_NO_FATAL_FAILURE(write_lying_zip(big, 4096, 0x80000000u));
  auto refused = dir.read(big);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Base de campagne trop volumineuse dans cette archive (plus de 2 Go) : reprise refusée.");

  // A bomb: 4 KiB announced, 64 MiB inside. Only what was announced comes out, which is no database.
  const fs::path bomb = dir.path / "bombe.emailing";
  // 64u << 20 is 67,108,864 zero bytes, which deflate to a small archive.
  ASSERT_NO_FATAL_FAILURE(write_lying_zip(bomb, 64u << 20, 4096));
  auto bombed = dir.read(bomb);
  ASSERT_FALSE(bombed);
  // Several openings are accepted because either the extraction or the database reader may be the
  // first to notice that something is wrong.
  EXPECT_TRUE(bombed.error().starts_with("Extraction impossible : ") ||
              bombed.error().starts_with("« bombe.emailing » est incomplet") ||
              bombed.error().starts_with("Base de campagne illisible : ") ||
              bombed.error().starts_with("Ce fichier n'est pas une campagne Ruvarivedo lisible : "))
      << bombed.error();
  EXPECT_TRUE(dir.work_files().empty());
}

TEST(LegacyPackage, ReadsOnlyTheFirstFiveMebibytesOfAnArchivedMessage) {
  PackageDir dir;
  json spec = fixtures::full_campaign();
  ASSERT_NO_FATAL_FAILURE(testing::write_legacy_database(spec, dir.path / "edb.edb"));
  // The file is 3 + 6,291,456 + 4 = 6,291,463 bytes long, more than the reader takes from an
  // archive.
  put_bytes(dir.path / "message.html", "<p>" + std::string(6u << 20, 'a') + "</p>");
  const fs::path archive = dir.path / "long.emailing";
  ASSERT_NO_FATAL_FAILURE(fixtures::write_zip(archive, {{"edb.edb", dir.path / "edb.edb"}, {"message.html", dir.path / "message.html"}}));
  auto c = dir.read(archive);
  ASSERT_TRUE(c) << c.error();
  ASSERT_TRUE(c->mailing.html);
  // The part that is kept has no byte-order mark and no white space at its ends to strip, so its
  // size equals the limit exactly.
  EXPECT_EQ(c->mailing.html->size(), max_message_file_bytes);
  EXPECT_TRUE(c->mailing.html->starts_with("<p>aaa"));
}

// Damaged databases end in one clear message or in a record, never in a crash, and leave no copy.
TEST(LegacyPackage, TruncatedAndBitFlippedDatabases) {
  PackageDir dir;
  const fs::path db = dir.path / "edb.edb";
  ASSERT_NO_FATAL_FAILURE(testing::write_legacy_database(fixtures::full_campaign(), db));
  const std::string whole = testing::slurp(db);
  // The openings a refusal may have here. A new message in the reader for damaged databases has to
  // be added to this list.
  const std::vector<std::string> templates = {"Ce fichier n'est pas une campagne Ruvarivedo lisible : ", "Base de campagne illisible : ",
                                              "Lecture de la table ", "Cette base ne contient pas de liste de destinataires"};
  const auto clear = [&](const std::string& message) {
    for (const auto& t : templates)
      if (message.starts_with(t)) return true;
    return false;
  };
  // With pages of 4096 bytes, the cuts fall inside the first page, right after it, seven bytes
  // into the fourth page (12,295), at half the file, and one page before its end.
  for (std::size_t cut : {std::size_t(100), std::size_t(4096), std::size_t(3 * 4096 + 7), whole.size() / 2, whole.size() - 4096}) {
    put_bytes(db, whole.substr(0, cut));
    auto c = dir.read(db);
    // A successful reading is accepted too, since the damage may lie in bytes that no table needs;
    // when there is an error, its wording is checked.
    if (!c) {
      EXPECT_TRUE(clear(c.error())) << cut << ": " << c.error();
    }
  }
  // The fixed seed repeats the same damage on each run, so a failing round can be reproduced from
  // the number it prints.
  std::mt19937 random(34);
  for (int round = 0; round < 40; ++round) {
    std::string flipped = whole;
    for (int k = 0; k < 16; ++k) {
      // Positions start at 4096, which leaves the first page intact and lets the damage reach the
      // tables behind it.
      const std::size_t at = 4096 + random() % (flipped.size() - 4096);
      // Shifting 1 by 0 to 7 places flips a single bit of the byte.
      flipped[at] = char(flipped[at] ^ (1 << (random() % 8)));
    }
    put_bytes(db, flipped);
    const fs::path archive = dir.path / "abimee.emailing";
    fs::remove(archive);
    // Packed into an archive so that the reader makes a working copy, which has to disappear even
    // when the reading fails halfway.
    ASSERT_NO_FATAL_FAILURE(fixtures::write_zip(archive, {{"edb.edb", db}}));
    auto c = dir.read(archive);
    if (!c) {
      EXPECT_TRUE(clear(c.error())) << round << ": " << c.error();
    }
    EXPECT_TRUE(dir.work_files().empty());
  }
}

TEST(LegacyPackage, MessageImagesWithinTheBudget) {
  const std::size_t mib = 1u << 20;
  // Listed from largest to smallest, so the order of the result cannot simply be the order of the
  // input.
  std::vector<LegacyImage> images = {{"trois.png", std::string(3 * mib, 'c')},
                                     {"deux.png", std::string(2 * mib, 'b')},
                                     {"un.png", std::string(mib, 'a')},
                                     {"absente.png", "z"},
                                     {"PHOTO 1.PNG", "p"}};
  // The smallest come first: 1 MiB and 2 MiB are taken, and the 3 MiB that would bring the total
  // to 6 MiB are left out. PHOTO 1.PNG is one byte long and would fit, so its absence shows that
  // "photo 1.png" does not match it.
  auto choice = select_message_images(images, "<img src=\"trois.png\"/><img src=\"deux.png\"/><img src=\"un.png\"/> photo 1.png");
  ASSERT_EQ(choice.images.size(), 2u);
  EXPECT_EQ(choice.images[0].name, "un.png");
  EXPECT_EQ(choice.images[1].name, "deux.png");
  // Counts trois.png alone; images that the message does not refer to are not reported as left
  // out.
  EXPECT_EQ(choice.left_out, 1);

  // The extension is compared without regard to case and needs its dot, and a name with a slash of
  // either kind is refused because images count at the top level only.
  for (auto [name, ok] : std::vector<std::pair<const char*, bool>>{
           {"a.JPG", true}, {"a.jpeg", true}, {"a.webp", true}, {"a.bmp", true}, {"a.gif", true}, {"a.svg", false},
           {"img/a.png", false}, {"img\\a.png", false}, {"png", false}})
    EXPECT_EQ(is_legacy_image_name(name), ok) << name;

  // White space and &nbsp; inside tags are no content, but an image is, even with no text around
  // it.
  for (auto [html, content] : std::vector<std::pair<const char*, bool>>{{"<p>&nbsp;</p>", false},
                                                                       {"<p>\n</p>  ", false},
                                                                       {"<P><IMG src=x></P>", true},
                                                                       {"<p>Bonjour</p>", true},
                                                                       {"", false}})
    EXPECT_EQ(legacy_html_has_content(html), content) << html;
}

}  // namespace
}  // namespace ruvarivedo::legacy
