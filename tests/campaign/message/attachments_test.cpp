// Shared attachments: accepted by what their bytes are, refused by the size and count rules with
// their own texts, renamed within their type, opened from a private owner-only copy.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/message/attachments.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "i18n/text.hpp"
#include "support/files.hpp"

namespace ruvarivedo::message {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Checks attachments at three levels: the check of a name against its bytes, the functions that
// add, rename, list and remove rows on a document's connection, and the commands attachment_add
// and attachment_open. The sample bytes below are shared by these tests. Both refusal and
// add_error turn an accepted file into an empty string, so one comparison tells acceptance from
// the exact wording of a refusal. Rows that the rules would refuse are inserted by SQL, to show
// how they are treated once stored. Expected texts are French, so the test that switches to
// English must switch back.
const std::string pdf = "%PDF-1.4\n1 0 obj\n";
// The length is given because the bytes hold NULs, where a plain literal would be cut: 8 bytes of
// signature, 4 of chunk length and 4 of IHDR make 16.
const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
const std::string jpg("\xFF\xD8\xFF\xE0\0\x10JFIF", 10);
// No length is given here, so the string ends before the first NUL and holds seven bytes, GIF89a
// and 01. The payload test relies on this: R0lGODlhAQ== encodes exactly those seven.
const std::string gif = "GIF89a\x01\0\x01\0";
const std::string gif87 = "GIF87a\x01\0\x01\0";
const std::string csv = "email;nom\na@x.fr;A\n";

// Uses a real program of the machine that runs the tests, so /bin/true must exist there.
std::string executable_bytes() { return testing::slurp("/bin/true"); }

std::string refusal(std::string_view name, std::string_view bytes) {
  auto r = check_attachment_file(name, bytes);
  return r ? std::string() : r.error().message;
}

TEST(AttachmentCheck, SixKindsAreAcceptedByTheirBytes) {
  struct Case {
    std::string name, bytes, mime, display;
  };
  // The last name loses its folders up to the backslash as well as the slash, then its leading
  // spaces and the tab inside, and ends as note.txt. Letter case survives in the display name, as
  // in photo.JPEG, though the type is found whatever the case.
  for (const auto& c : {Case{"rapport.pdf", pdf, "application/pdf", "rapport.pdf"},
                        Case{"logo.png", png, "image/png", "logo.png"},
                        Case{"photo.JPEG", jpg, "image/jpeg", "photo.JPEG"},
                        Case{"a.gif", gif, "image/gif", "a.gif"},
                        Case{"b.gif", gif87, "image/gif", "b.gif"},
                        Case{"a.txt", "abc", "text/plain", "a.txt"},
                        Case{"liste.CSV", csv, "text/csv", "liste.CSV"},
                        Case{"dossier/sous\\  no\tte.txt", "x", "text/plain", "note.txt"}}) {
    auto r = check_attachment_file(c.name, c.bytes);
    ASSERT_TRUE(r) << c.name << ": " << r.error().message;
    EXPECT_EQ(r->mime, c.mime) << c.name;
    EXPECT_EQ(r->display, c.display) << c.name;
  }
}

TEST(AttachmentCheck, RefusesWhatTheBytesBelie) {
  // The two files differ by one byte in length, and their NUL is the last byte of each: index
  // 65535 is still among the first 65536 bytes looked at, index 65536 is the first one beyond
  // them.
  std::string nul_at_65535(65536, 'a'), nul_at_65536(65537, 'a');
  nul_at_65535[65535] = '\0';
  nul_at_65536[65536] = '\0';
  // The text names the type's usual extension, .jpg, even when the file is called photo.jpeg.
  const std::string mismatch_jpg = "Le contenu de « photo.jpeg » ne correspond pas à son extension « .jpg » : fichier refusé.";
  EXPECT_EQ(refusal("photo.jpeg", png), mismatch_jpg);
  EXPECT_EQ(refusal("rapport.pdf", executable_bytes()),
            "Le contenu de « rapport.pdf » ne correspond pas à son extension « .pdf » : fichier refusé.");
  EXPECT_NE(refusal("notes.txt", executable_bytes()), "");  // a program renamed as text
  EXPECT_NE(refusal("notes.txt", "%PDF-1.7"), "");           // its kind is pdf
  EXPECT_NE(refusal("big.txt", nul_at_65535), "");
  EXPECT_EQ(refusal("big.txt", nul_at_65536), "");            // past the sniffing window
  EXPECT_EQ(refusal("vide.pdf", ""), "« vide.pdf » est vide.");
  // Here the extension itself is refused, so the text lists the accepted kinds and does not speak
  // of a mismatch.
  EXPECT_EQ(refusal("setup.exe", executable_bytes()),
            "« setup.exe » ne peut pas être joint (fichier « .exe ») : seuls les fichiers PDF, images (PNG, JPG, GIF), "
            "texte et CSV sont acceptés. Pour un autre fichier, déposez-le en ligne et mettez un lien dans le message.");
  EXPECT_NE(refusal("README", "abc").find("(fichier sans extension)"), std::string::npos);
}

TEST(AttachmentCheck, SizeRuleAtItsLimitInBothLanguages) {
  std::string limit(std::size_t(attachment_limit), 'a');
  EXPECT_EQ(refusal("a.txt", limit), "");
  // One byte over the limit is enough to be refused, yet the size shown still rounds to 1,0 Mo.
  limit.push_back('a');
  EXPECT_EQ(refusal("a.txt", limit),
            "« a.txt » est trop lourd (1,0 Mo) : 1 Mo au plus par pièce jointe. Pour un autre fichier, déposez-le en "
            "ligne et mettez un lien dans le message.");
  // The interface language is shared by the whole process. The check before the switch back is an
  // EXPECT, which does not leave the test when it fails, so French is restored for the tests that
  // follow.
  i18n::set_ui_language(i18n::Language::English);
  EXPECT_EQ(refusal("a.txt", limit),
            "“a.txt” is too large (1.0 MB): 1 MB at most per attachment. For another file, upload it online and put a "
            "link in the message.");
  i18n::set_ui_language(i18n::Language::French);
}

// Each test starts with a new document made by the doc_new command. The helpers then work straight
// on its connection, without going through a command.
struct Attachments : testing::BodiesFixture {
  void SetUp() override { ok("doc_new"); }
  store::sqlite::Connection& conn() { return open_doc().conn; }
  std::string add_error(std::string_view name, std::string_view bytes) {
    auto r = add_attachment(conn(), name, bytes);
    return r ? std::string() : r.error().message;
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    auto list = list_attachments(conn());
    for (const auto& a : *list) out.push_back(a.fileName);
    return out;
  }
};

TEST_F(Attachments, CountDuplicateAndPersonalRules) {
  ASSERT_EQ(add_error("rapport.PDF", pdf), "");
  // Names are compared without regard to case, so Rapport.pdf collides with the stored
  // rapport.PDF.
  EXPECT_EQ(add_error("Rapport.pdf", pdf), "Une pièce jointe s'appelle déjà « Rapport.pdf ».");
  ASSERT_EQ(add_error("b.txt", "b"), "");
  ASSERT_EQ(add_error("c.txt", "c"), "");
  // The count is judged before the duplicate.
  EXPECT_EQ(add_error("b.txt", "b"),
            "« b.txt » n'est pas joint : 3 pièces jointes au plus. Pour un autre fichier, déposez-le en ligne et "
            "mettez un lien dans le message.");
  auto list = *list_attachments(conn());
  ASSERT_EQ(list.size(), 3u);
  // The id is copied from the row itself, so the comparison covers the other fields without
  // foretelling the id.
  EXPECT_EQ(list[0], (Attachment{list[0].id, "rapport.PDF", "application/pdf", std::int64_t(pdf.size())}));
  // The Base64 size is taken over the sum of the files: 17 + 1 + 1 = 19 bytes make 7 groups of
  // three, so 28 characters. Rounding each file by itself would give 24 + 4 + 4 = 32.
  EXPECT_EQ(*attachments_encoded_size(conn()), 4 * ((std::int64_t(pdf.size()) + 2 + 2) / 3));

  // The list is emptied first, otherwise the limit of three could be what refuses a.txt instead of
  // the personal attachment.
  for (const auto& a : list) ASSERT_TRUE(remove_attachment(conn(), a.id));
  ASSERT_TRUE(store::set_setting(open_doc(), "personalAttachment", json("/tmp/{{email}}.pdf")));
  EXPECT_EQ(add_error("a.txt", "a"),
            "« a.txt » n'est pas joint : la campagne envoie un fichier par destinataire, qui ne se combine pas avec "
            "d'autres pièces jointes.");
}

TEST_F(Attachments, MessageAndFilesTogetherStayUnderFiveMegabytes) {
  // HTML + Base64 of the new file + Base64 of the stored ones: at most 5,242,880.
  std::string file(999999, 'a');  // Base64: 1,333,332
  ASSERT_EQ(add_error("a.txt", file), "");
  // 999,999 is a multiple of three, so the Base64 size is exact, without padding. The HTML gets
  // what two such files leave, 5,242,880 - 2,666,664 = 2,576,216 bytes; only a.txt is stored so
  // far, and b.txt fills the rest.
  std::int64_t room = message_total_limit - 1333332 - 1333332;
  store::MessageRow row;
  row.html = std::string(std::size_t(room), 'h');
  ASSERT_TRUE(store::write_message(open_doc(), row));
  EXPECT_EQ(add_error("b.txt", file), "");  // exactly at the limit
  row.html->push_back('h');
  ASSERT_TRUE(store::write_message(open_doc(), row));
  // The longer message is written without complaint while both files are stored; the total is
  // judged again when b.txt, the second row, is removed and added anew.
  auto two = *list_attachments(conn());
  ASSERT_TRUE(remove_attachment(conn(), two[1].id));
  EXPECT_EQ(add_error("b.txt", file),
            "« b.txt » n'est pas joint : le message et ses pièces jointes ne peuvent dépasser 5 Mo. Pour un autre "
            "fichier, déposez-le en ligne et mettez un lien dans le message.");
}

TEST_F(Attachments, RenameKeepsTheType) {
  ASSERT_EQ(add_error("liste.csv", csv), "");
  ASSERT_EQ(add_error("Autre.csv", csv), "");
  std::int64_t id = (*list_attachments(conn()))[0].id;
  struct Case {
    std::string typed, stored, error;
  };
  // The cases rename the same row one after the other, each starting from the name the last
  // success left. A missing .csv is added, and .xlsx, not being an accepted type, is kept as part
  // of the name. Since .pdf is an accepted type, it reads as an attempt to change the type and is
  // refused. The last case collides with the second file, Autre.csv, whatever the case.
  for (const auto& c : {Case{"liste", "liste.csv", ""},
                        Case{"liste.xlsx", "liste.xlsx.csv", ""},
                        Case{" Liste.CSV ", "Liste.CSV", ""},
                        Case{"liste.pdf", "", "L'extension ne peut pas changer : la pièce jointe reste un fichier « .csv »."},
                        Case{"   .csv", "", "Donnez un nom à la pièce jointe."},
                        Case{"autre.csv", "", "Une pièce jointe s'appelle déjà « autre.csv »."}}) {
    auto r = rename_attachment(conn(), id, c.typed);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.typed << ": " << r.error().message;
      EXPECT_EQ(names()[0], c.stored) << c.typed;
    } else {
      ASSERT_FALSE(r) << c.typed;
      EXPECT_EQ(r.error().message, c.error);
    }
  }
  EXPECT_EQ(rename_attachment(conn(), 999, "x").error().message, "Pièce jointe introuvable.");
}

TEST_F(Attachments, RemovingTheLastInvitationForgetsTheCalendar) {
  // Writing by SQL goes around add_attachment, which would refuse the second invitation.ics as a
  // duplicate name.
  auto insert = [&](const char* name) -> std::int64_t {
    EXPECT_TRUE(conn().run("INSERT INTO attachments (file_name, content_type, data, added_at) VALUES (?1, 'text/calendar', "
                           "x'42', '2026-01-01T00:00:00Z')",
                           name));
    return conn().last_insert_rowid();
  };
  auto first = insert("invitation.ics");
  auto second = insert("invitation.ics");
  auto other = insert("b.txt");
  ASSERT_TRUE(store::set_setting(open_doc(), "ical", json{{"start", "x"}}));
  ASSERT_TRUE(remove_attachment(conn(), other));
  ASSERT_TRUE(remove_attachment(conn(), first));
  // One invitation is left, so the calendar setting must stay until that one goes too.
  EXPECT_TRUE(*store::get_setting(open_doc(), "ical"));
  ASSERT_TRUE(remove_attachment(conn(), second));
  EXPECT_FALSE(*store::get_setting(open_doc(), "ical"));
  // Stored rows that break the rules are reported, never removed.
  for (int i = 0; i < 4; ++i) insert(("f" + std::to_string(i) + ".txt").c_str());
  ASSERT_TRUE(conn().run("INSERT INTO attachments (file_name, content_type, data, added_at) VALUES ('x.png', "
                         "'image/png', x'42', '2026-01-01T00:00:00Z')"));
  // The f files hold the letter B under the type text/calendar and raise no finding: the name is
  // judged against the bytes, not against the stored type. Findings on single files come before
  // the one on the count, which includes x.png.
  EXPECT_EQ(*check_stored_attachments(conn()),
            (std::vector<std::string>{
                "Le contenu de « x.png » ne correspond pas à son extension « .png » : fichier refusé.",
                "5 pièces jointes : 3 au plus."}));
  EXPECT_EQ(list_attachments(conn())->size(), 5u);
}

// b.txt is added first and stays first, though a.gif would come before it by name.
TEST_F(Attachments, PayloadIsBase64InIdOrder) {
  ASSERT_EQ(add_error("b.txt", "hello"), "");
  ASSERT_EQ(add_error("a.gif", gif), "");
  auto payload = *load_attachments_data(conn());
  EXPECT_EQ(payload, json::parse(R"([{"B64Content":"aGVsbG8=","ContentType":"text/plain","FileName":"b.txt"},
    {"B64Content":"R0lGODlhAQ==","ContentType":"image/gif","FileName":"a.gif"}])"));
}

TEST_F(Attachments, OpenedCopyIsPrivateAndTheOnlyOne) {
  // The desktop's opener is a program that notes what it was given.
  fs::path log = home.root / "opened.txt";
  fs::path opener = home.root / "opener.sh";
  // The script appends its first argument to the log, one line for each opening.
  testing::put(opener, "#!/bin/sh\necho \"$1\" >> '" + log.string() + "'\n");
  fs::permissions(opener, fs::perms::owner_all);
  ::setenv("RUVARIVEDO_BROWSER", opener.c_str(), 1);
  ASSERT_EQ(add_error("../../etc/first.txt", "one"), "");
  ASSERT_EQ(add_error("second.pdf", pdf), "");
  auto list = *list_attachments(conn());
  EXPECT_EQ(list[0].fileName, "first.txt");  // stored by its base name already
  ok("attachment_open", {{"id", list[0].id}});
  ok("attachment_open", {{"id", list[1].id}});
  fs::path folder = ctx.work_dir / "ouvertes";
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
  // Opening the second attachment has removed the copy of the first from the folder.
  EXPECT_EQ(left, std::vector<std::string>{"second.pdf"});
  struct stat st {};
  ASSERT_EQ(::stat((folder / "second.pdf").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A stored script that passes as text is never handed to the desktop.
  ASSERT_TRUE(conn().run("INSERT INTO attachments (file_name, content_type, data, added_at) VALUES ('run.txt', "
                         "'text/plain', CAST('#!/bin/sh' AS BLOB), '2026-01-01T00:00:00Z')"));
  // The name and type say text, but the content starts with #!, and that is enough to refuse the
  // opening.
  EXPECT_EQ(error("attachment_open", {{"id", conn().last_insert_rowid()}}), "Ouverture refusée : fichier exécutable");
  EXPECT_EQ(error("attachment_open", {{"id", 999}}), "Pièce jointe introuvable.");
  ::unsetenv("RUVARIVEDO_BROWSER");
  // The two openers are processes of their own: either may finish first, and a loaded machine
  // can take seconds to start them.
  auto both_opened = [&] {
    auto text = testing::slurp(log);
    return text.find("first.txt") != std::string::npos && text.find("second.pdf") != std::string::npos;
  };
  // Waits 20 seconds at most, in steps of 20 milliseconds, and stops as soon as both names are in
  // the log.
  for (int i = 0; i < 1000 && !both_opened(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto opened = testing::slurp(log);
  EXPECT_NE(opened.find("file://" + (folder / "first.txt").string()), std::string::npos) << opened;
  EXPECT_NE(opened.find("file://" + (folder / "second.pdf").string()), std::string::npos) << opened;
}

TEST_F(Attachments, AddReadsFilesBeforeTheLockAndReportsEachRefusal) {
  fs::create_directories(file("dossier"));
  testing::put(file("rapport.pdf"), pdf);
  {
    std::ofstream big(file("gros.pdf"), std::ios::binary);
    // Writing a single byte at the last position gives a file of exactly 3,145,728 bytes, shown as
    // 3,0 Mo, without building its content in memory.
    big.seekp(3 * 1048576 - 1);
    big.put('\0');
  }
  fs::path big_exe = file("gros.exe");
  fs::copy_file(file("gros.pdf"), big_exe);
  // Five paths give four errors, in the order of the paths, and one attachment: a refused file
  // does not stop those after it.
  auto r = ok("attachment_add", {{"paths", {file("dossier"), file("absent.pdf"), file("rapport.pdf"), file("gros.pdf"),
                                            big_exe}}});
  ASSERT_EQ(r["errors"].size(), 4u) << r["errors"];
  EXPECT_EQ(r["errors"][0], "« dossier » est un dossier.");
  EXPECT_EQ(r["errors"][1], "« absent.pdf » est illisible : fichier ou dossier introuvable");
  // gros.pdf holds zeros and no PDF header, so its size is judged before its content. substr
  // counts bytes, and each of the two quotation marks takes two.
  EXPECT_EQ(r["errors"][2].get<std::string>().substr(0, 50), "« gros.pdf » est trop lourd (3,0 Mo) : 1 Mo au p");
  // This copy is just as heavy, but the extension is judged before the size, so the text speaks of
  // .exe.
  EXPECT_NE(r["errors"][3].get<std::string>().find("(fichier « .exe »)"), std::string::npos);
  ASSERT_EQ(r["attachments"].size(), 1u);
  EXPECT_EQ(r["attachments"][0]["fileName"], "rapport.pdf");
  EXPECT_EQ(r["cloudFiles"], json::array());
  EXPECT_TRUE(r["personal"].is_null());
  EXPECT_TRUE(r["info"]["dirty"].get<bool>());
  EXPECT_EQ(ok("attachment_add", {{"paths", json::array()}})["errors"], json::array());
}

}  // namespace
}  // namespace ruvarivedo::message
