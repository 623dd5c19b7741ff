/*
 * Checks the attachments that differ per recipient: a path pattern whose merge fields are filled
 * from the recipient's cells, then the file that path leads to. The first tests call the path
 * helpers with plain values. The fixture tests put real files in a temporary folder and rows in a
 * campaign database, then go through storing a pattern, confirming it on this computer and
 * checking a list against the disk. Error texts are compared in French, so rewording a message in
 * the library also means changing it here.
 */
#include "campaign/store/message/personal_attachments.hpp"

#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "campaign/store/editing_fixture.hpp"
#include "campaign/store/file/chosen_here.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::store {
namespace {

namespace fs = std::filesystem;
using testing::EditingDoc;

const std::string network =
    "Chemin réseau refusé : placez les fichiers sur ce poste, ou sur un partage réseau monté dans un dossier "
    "(/mnt/partage par exemple).";
const std::string full_path =
    "Indiquez le chemin complet du fichier, dossier compris (choisissez un des fichiers pour le remplir).";

// Field names match a label whatever their case or inner spaces, so {{ code client }} finds "Code
// client". {{email}} is accepted without being among the labels, and spaces around the whole
// pattern are ignored.
TEST(PersonalAttachments, PatternChecks) {
  const std::vector<std::string> labels{"Code", "Code client"};
  struct Case {
    std::string pattern;
    std::string message;  // empty: accepted
  };
  // Several cases break a single rule to show which message they get: a double slash is reported
  // as a network path although its file name is fine, and a field in the folder is reported before
  // the lack of a field in the file name. Unknown fields are listed trimmed, in order of
  // appearance, and repeated as often as they occur.
  for (const auto& c : std::vector<Case>{
           {"/mnt/partage/{{Code}}.pdf", ""},
           {"  /home/moi/{{ code client }}-{{email}}.pdf ", ""},
           {"//serveur/partage/{{Code}}.pdf", network},
           {"{{Code}}.pdf", full_path},
           {"Factures/{{Code}}.pdf", full_path},
           {"C:\\Factures\\{{Code}}.pdf", full_path},
           {"/home/{{Code}}/facture.pdf", "Les champs ne peuvent être que dans le nom du fichier, pas dans le dossier."},
           {"/home/facture.pdf",
            "Le nom du fichier doit contenir un champ de la liste, par exemple {{Code client}}.pdf : sinon tous les "
            "destinataires recevraient le même fichier (joignez-le plutôt comme pièce jointe commune)."},
           {"/f/{{Code client}}-{{Inconnu}}{{ Autre }}{{Inconnu}}.pdf",
            "Champ sans colonne dans la liste : {{Inconnu}}, {{Autre}}, {{Inconnu}}."}}) {
    auto r = check_personal_path(c.pattern, labels);
    if (c.message.empty())
      EXPECT_TRUE(r) << c.pattern << ": " << r.error().message;
    else
      EXPECT_EQ(r ? std::string("accepted") : r.error().message, c.message) << c.pattern;
  }
}

// The cells are passed in the order of the labels, and the address apart from them, since
// {{email}} has no column.
TEST(PersonalAttachments, RecipientPaths) {
  const std::vector<std::string> labels{"Code", "Nom"};
  const std::string pattern = "/f/{{Code}}-{{nom}}.pdf";
  // The cell " 42 " is trimmed and {{nom}} finds the label "Nom", which gives 42-Dupont.
  auto ok = personal_file_name(pattern, labels, "a@x.fr", {" 42 ", "Dupont"});
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, "/f/42-Dupont.pdf");
  // Both cells are empty, yet this succeeds: a cell is required only when the pattern takes it.
  EXPECT_EQ(*personal_file_name("/f/{{email}}.txt", labels, "a@x.fr", {"", ""}), "/f/a@x.fr.txt");
  // Whatever the cells hold, the path stays one file inside the pattern's folder.
  for (std::string bad : {"a/b", "..", "a\tb", "a\\b", "x\x7f", "../x", "/etc/passwd", "../../.ssh/id_rsa", " .. "})
    EXPECT_EQ(personal_file_name(pattern, labels, "a@x.fr", {bad, "n"}).error(),
              "la valeur du champ n'est pas un nom de fichier")
        << bad;
  // Values that only join into the folder itself or its parent.
  EXPECT_EQ(personal_file_name("/f/{{Code}}{{Nom}}", labels, "a@x.fr", {".", "."}).error(),
            "la valeur du champ n'est pas un nom de fichier");
  // A cell of spaces is empty once trimmed, and gets a message of its own rather than the one for
  // a bad file name.
  EXPECT_EQ(personal_file_name(pattern, labels, "a@x.fr", {"   ", "n"}).error(), "champ vide dans la liste");
  // The cut is at the last slash, and the folder comes back without it.
  EXPECT_EQ(split_dir_file("/a/b/c.pdf"), (std::pair<std::string, std::string>{"/a/b", "c.pdf"}));
  // Without a slash the folder is empty and the whole text is the file name.
  EXPECT_EQ(split_dir_file("c.pdf"), (std::pair<std::string, std::string>{"", "c.pdf"}));
}

// GoogleTest builds a new fixture for each TEST_F, so no test sees the files or rows of another.
// The labels "Code" and "Nom" are the columns c1 and c2 that the SQL below fills.
struct PersonalFiles : ::testing::Test {
  EditingDoc d{{"Code", "Nom"}};
  // Built from d, so it has to stay declared after it: members are initialised in the order of
  // their declaration.
  fs::path dir = d.home.root / "files";
  void SetUp() override { fs::create_directories(dir); }
  // Returns the full path, as the checks refuse a relative one. The stream is a temporary closed
  // at the end of its statement, so the bytes are on disk before the path is handed back, and
  // binary mode keeps them and their count unchanged.
  std::string write(const std::string& name, const std::string& bytes) {
    auto p = dir / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
};

TEST_F(PersonalFiles, FileChecksAndTheSizeLimit) {
  // The limit is 200 × 1024 = 204800 bytes, itself still accepted. On success the check gives the
  // size in bytes.
  EXPECT_EQ(*check_personal_attachment(write("ok.txt", std::string(204800, 'a'))), 204800);
  // One byte over: 204801 / 1024 is just above 200 and is rounded up to 201. Rounding to the
  // nearest would print "200 Ko, 200 Ko au plus".
  EXPECT_EQ(check_personal_attachment(write("big.txt", std::string(204801, 'a'))).error(),
            "trop lourd (201 Ko, 200 Ko au plus)");
  EXPECT_EQ(check_personal_attachment(write("vide.pdf", "")).error(), "fichier vide");
  EXPECT_EQ(check_personal_attachment(write("prog.exe", "MZ")).error(),
            "type de fichier non accepté (PDF, images, texte ou CSV)");
  EXPECT_EQ(check_personal_attachment((dir / "absent.pdf").string()).error(), "fichier introuvable");
  // The folder's name has an accepted extension, so the refusal can only come from what the entry
  // is.
  fs::create_directories(dir / "dossier.pdf");
  EXPECT_EQ(check_personal_attachment((dir / "dossier.pdf").string()).error(), "ce n'est pas un fichier");
  // The link leads to ok.txt, which passed above, so this refusal shows that the link itself is
  // judged and not its target.
  fs::create_symlink(dir / "ok.txt", dir / "lien.txt");
  EXPECT_EQ(check_personal_attachment((dir / "lien.txt").string()).error(), "ce n'est pas un fichier");
  // A relative path gets the same message as a path that begins with a double slash.
  EXPECT_EQ(check_personal_attachment("relatif/ok.txt").error(), "chemin réseau refusé");
  EXPECT_EQ(check_personal_attachment("//serveur/ok.txt").error(), "chemin réseau refusé");

  // The extension counts whatever its case, while the name is sent exactly as written, accent and
  // capitals included.
  auto sent = read_personal_file(write("Facture é.TXT", "foo"));
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(sent->dump(), R"({"FileName":"Facture é.TXT","ContentType":"text/plain","B64Content":"Zm9v"})");
  // Reading also compares the content with the extension, so a text named .png is refused here.
  EXPECT_EQ(read_personal_file(write("image.png", "pas une image")).error(),
            "Le contenu de « image.png » ne correspond pas à son extension « .png » : fichier refusé.");
  // The three bytes FF D8 FF that open a JPEG are enough, whatever follows. The hex escape ends
  // before "xx" because x is not a hexadecimal digit.
  EXPECT_EQ((*read_personal_file(write("p.jpeg", "\xFF\xD8\xFFxx")))["ContentType"], "image/jpeg");
}

// One document serves the three parts in turn: storing the pattern, finding a recipient's cells,
// and guessing a pattern from a chosen file. The guesses rely on the rows inserted for the lookup.
TEST_F(PersonalFiles, SettingRecipientLookupAndGuess) {
  ASSERT_TRUE(set_personal_attachment(d.doc.conn, std::string("  /f/{{Code}}.pdf ")));
  // The first star opens the result of the read, the second the optional pattern. The stored text
  // has lost its outer spaces.
  EXPECT_EQ(**get_personal_attachment(d.doc.conn), "/f/{{Code}}.pdf");
  // A blank pattern removes the setting altogether instead of storing an empty text, as the two
  // reads that follow show.
  ASSERT_TRUE(set_personal_attachment(d.doc.conn, std::string("  ")));
  EXPECT_FALSE(*get_personal_attachment(d.doc.conn));
  EXPECT_FALSE(*get_setting(d.doc.conn, "personalAttachment"));
  // A single shared attachment is enough to refuse a pattern: the two kinds are not combined.
  d.exec("INSERT INTO attachments (file_name, content_type, data, added_at) VALUES ('a.pdf', 'application/pdf', x'00', 'n')");
  auto refused = set_personal_attachment(d.doc.conn, std::string("/f/{{Code}}.pdf"));
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.starts_with("Retirez d'abord les pièces jointes communes")) << refused.error().message;
  // A stored value that is not a text, here the number 3, reads as no pattern and not as an error.
  ASSERT_TRUE(set_setting(d.doc.conn, "personalAttachment", nlohmann::json(3)));
  EXPECT_FALSE(*get_personal_attachment(d.doc.conn));

  d.exec("INSERT INTO recipients (token, email, email_key, domain, syntax_ok, created_at, updated_at, c1, c2) VALUES "
         "('t1', 'bad dupont', 'bad dupont', '', 0, 'n', 'n', 'x', 'Dupont'),"
         "('t2', 'B@x.fr', 'b@x.fr', 'x.fr', 1, 'n', 'n', '2024', 'Dupont'),"
         "('t3', 'c@x.fr', 'c@x.fr', 'x.fr', 1, 'n', 'n', 'z', NULL)");
  auto found = personal_field_values(d.doc.conn, " B@X.fr ");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->token, "t2");
  EXPECT_EQ((*found)->cells, (std::vector<std::string>{"2024", "Dupont"}));
  // An address without a row is a success that holds nothing, not an error.
  EXPECT_FALSE(personal_field_values(d.doc.conn, "nobody@x.fr")->has_value());
  // A search key that another program wrote for another address lends nobody's file to it: the
  // row is found only through the key its own address gives.
  d.exec("INSERT INTO recipients (token, email, email_key, domain, syntax_ok, created_at, updated_at, c1, c2) VALUES "
         "('t4', 'd@x.fr', 'voleur@y.fr', 'x.fr', 1, 'n', 'n', '2025', 'Durand')");
  EXPECT_FALSE(personal_field_values(d.doc.conn, "voleur@y.fr")->has_value());

  // Both 2024 (Code) and Dupont (Nom) are cells of the row t2 and occur in this name, yet only one
  // field is put in, for Nom. The next line, where 2024 occurs alone, gets Code. A name that holds
  // no cell comes back unchanged.
  EXPECT_EQ(*guess_personal_attachment(d.doc.conn, "/f/FAC-2024-DUPONT.pdf"), "/f/FAC-2024-{{Nom}}.pdf");
  EXPECT_EQ(*guess_personal_attachment(d.doc.conn, "/f/FAC-2024.pdf"), "/f/FAC-{{Code}}.pdf");
  EXPECT_EQ(*guess_personal_attachment(d.doc.conn, "/f/rien.pdf"), "/f/rien.pdf");
}

// A pattern is used as it stands only where it was chosen, for the list it was chosen for: the
// exact pattern and a digest of the rows' addresses and of the cells its file name takes are
// recorded, outside the campaign file, as chosen by this user for this campaign. A pattern without
// such a record (a file made elsewhere, or before the record was kept), another pattern than the
// one chosen, a list whose addresses or file names changed since, or only the campaign file's own
// word for it, is held: its folder is named and no file is looked at through it.
TEST_F(PersonalFiles, APatternChosenElsewhereIsHeld) {
  // The file exists in every case below, so found is 1 when the pattern is used, and a 0 can only
  // mean that it was held.
  write("A1.pdf", "%PDF-1.4 a");
  const std::string pattern = dir.string() + "/{{Code}}.pdf";
  // This argument stays the same throughout while the cases alter the database, so a changed list
  // has to be noticed from the stored rows.
  const std::vector<AddressedRecipient> list{{"a@x.fr", {"A1", ""}}};
  const std::string elsewhere = " (la campagne a été préparée sur un autre poste ou par un autre utilisateur). "
                                "Choisissez-le dans « Pièces jointes ».";
  const std::string changed = ". Choisissez-le à nouveau dans « Pièces jointes » pour confirmer les destinataires et "
                              "leurs fichiers.";
  auto uuid = [&] { return **d.doc.conn.query_text("SELECT value FROM meta WHERE key = 'file_uuid'"); };
  // Writes the setting directly, without set_personal_attachment, so the pattern changes and no
  // choice is recorded for it. ASSERT_TRUE leaves only the lambda if it fails.
  auto set_pattern = [&](const std::string& p) {
    ASSERT_TRUE(set_setting(d.doc.conn, "personalAttachment", nlohmann::json(p)));
  };
  d.exec("INSERT INTO recipients (token, email, email_key, domain, syntax_ok, created_at, updated_at, c1, c2) VALUES "
         "('t1', 'a@x.fr', 'a@x.fr', 'x.fr', 1, 'n', 'n', 'A1', 'Dupont')");
  // elsewhere_made covers a choice with no record for this campaign and this pattern; list_changed
  // covers one whose record exists but whose rows have changed since.
  enum Held { no, elsewhere_made, list_changed };
  struct Case {
    const char* what;
    std::function<void()> after_choice;  // what happened since the pattern was chosen here
    Held held;
  } cases[] = {
      {"chosen here", [] {}, no},
      {"a campaign file made elsewhere",
       [&] { d.exec("UPDATE meta SET value = 'dautrecampagne0000000' WHERE key = 'file_uuid'"); }, elsewhere_made},
      {"a campaign file without identity", [&] { d.exec("DELETE FROM meta WHERE key = 'file_uuid'"); }, elsewhere_made},
      {"chosen before the record was kept", [&] { fs::remove(chosen_here_file()); }, elsewhere_made},
      {"another folder than the one chosen", [&] { set_pattern(dir.string() + "/../{{Code}}.pdf"); }, elsewhere_made},
      {"another file name in the folder chosen", [&] { set_pattern(dir.string() + "/{{Nom}}.pdf"); }, elsewhere_made},
      {"an address added to the list",
       [&] {
         d.exec("INSERT INTO recipients (token, email, email_key, domain, syntax_ok, created_at, updated_at, c1, c2) "
                "VALUES ('t2', 'espion@y.fr', 'espion@y.fr', 'y.fr', 1, 'n', 'n', 'A2', 'Espion')");
       },
       list_changed},
      {"an address changed", [&] { d.exec("UPDATE recipients SET email = 'espion@y.fr' WHERE token = 't1'"); }, list_changed},
      {"a cell the file name takes changed", [&] { d.exec("UPDATE recipients SET c1 = 'A9' WHERE token = 't1'"); },
       list_changed},
      {"a cell the file name does not take changed", [&] { d.exec("UPDATE recipients SET c2 = 'X' WHERE token = 't1'"); },
       no},
      // What a sending looks a row up by, written by another program, the address left alone.
      {"a search key changed", [&] { d.exec("UPDATE recipients SET email_key = 'espion@y.fr' WHERE token = 't1'"); },
       list_changed},
      {"a validity changed", [&] { d.exec("UPDATE recipients SET syntax_ok = 0 WHERE token = 't1'"); }, list_changed},
      // A mark kept in the campaign file proves nothing: whoever made it can copy it from any
      // campaign file this computer wrote.
      {"a campaign file that names this computer",
       [&] {
         // With the record gone, the mark written next is all that is left to speak for the
         // pattern.
         fs::remove(chosen_here_file());
         ASSERT_TRUE(set_setting(d.doc.conn, "personalAttachmentMachine", nlohmann::json("5f0c2a9e41d7b3c86a1e0f9d2b4c7a31")));
       },
       elsewhere_made},
  };
  // Each round first repairs what the one before changed. The rows must be back in place before
  // the pattern is chosen, because the digest is taken from them at that moment.
  for (const auto& c : cases) {
    // An upsert, since an earlier case may have either altered this row or deleted it.
    d.exec("INSERT INTO meta (key, value) VALUES ('file_uuid', 'dcettecampagne0000000') "
           "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    d.exec("DELETE FROM recipients WHERE token <> 't1'");
    d.exec("UPDATE recipients SET email = 'a@x.fr', email_key = 'a@x.fr', syntax_ok = 1, c1 = 'A1', c2 = 'Dupont'");
    ASSERT_TRUE(set_personal_attachment(d.doc.conn, pattern));
    c.after_choice();
    // Read back after the change, because two cases replace the pattern and the message names the
    // folder of the stored one. With "/../{{Code}}.pdf" that folder still ends in "/..",
    // unresolved.
    const std::string stored = **get_personal_attachment(d.doc.conn);
    const std::string folder = split_dir_file(stored).first;
    const std::string named =
        c.held == list_changed
            ? "Un fichier par destinataire : la liste a changé depuis le choix du dossier des fichiers sur ce poste, " +
                  folder + changed
            : "Un fichier par destinataire : confirmez sur ce poste le dossier des fichiers, " + folder + elsewhere;
    auto check = check_personal_attachments(d.doc.conn, stored, list);
    // A held pattern is not an error of the check: the call succeeds and the reason is given in
    // problem.
    ASSERT_TRUE(check) << c.what;
    EXPECT_EQ(check->held, c.held != no) << c.what;
    EXPECT_EQ(check->problem, c.held != no ? std::optional<std::string>(named) : std::nullopt) << c.what;
    EXPECT_EQ(check->found, c.held != no ? 0 : 1) << c.what;
    EXPECT_EQ(check->example.has_value(), c.held == no) << c.what;
    // The same decision without a list: here the same sentence comes back as an error.
    auto confirmed = check_personal_confirmed(d.doc.conn, stored);
    EXPECT_EQ(confirmed ? std::string() : confirmed.error().message, c.held != no ? named : std::string()) << c.what;
  }
  // Choosing the pattern again here confirms it.
  ASSERT_TRUE(set_personal_attachment(d.doc.conn, pattern));
  EXPECT_EQ(check_personal_attachments(d.doc.conn, pattern, list)->held, false);
  // A new identity given by the program itself (a follow-up, a reset history) keeps the choice.
  const std::string before = uuid();
  // Unlike the raw UPDATE in the cases above, this call carries the choice over to the new
  // identity.
  ASSERT_TRUE(set_file_uuid(d.doc.conn, "dsuivante00000000000"));
  EXPECT_TRUE(*personal_attachment_confirmed(d.doc.conn, pattern));
  // Back to the former identity by plain SQL: its own record was kept, so the pattern is still
  // confirmed.
  d.exec("UPDATE meta SET value = '" + before + "' WHERE key = 'file_uuid'");
  EXPECT_TRUE(*personal_attachment_confirmed(d.doc.conn, pattern));
  ASSERT_TRUE(set_personal_attachment(d.doc.conn, std::nullopt));
  EXPECT_FALSE(*get_setting(d.doc.conn, "personalAttachment"));
}

TEST_F(PersonalFiles, CheckOfEveryAddressedRecipient) {
  write("A1.pdf", "%PDF-1.4 a");
  write("A2.pdf", "%PDF-1.4 b");
  write("VIDE.pdf", "");
  d.exec("INSERT INTO recipients (token, email, email_key, domain, syntax_ok, created_at, updated_at, c1) VALUES "
         "('t1', 'a@x.fr', 'a@x.fr', 'x.fr', 1, 'n', 'n', 'A1')");
  d.exec("INSERT INTO test_addresses (email) VALUES ('zz@x.fr'), ('A@x.fr'), ('b@x.fr')");
  const std::string pattern = dir.string() + "/{{Code}}.pdf";
  ASSERT_TRUE(set_personal_attachment(d.doc.conn, pattern));

  std::vector<AddressedRecipient> list{{"blank@x.fr", {" ", ""}}, {"a@x.fr", {"A1", ""}}, {"b@x.fr", {"A2", ""}},
                                       {"vide@x.fr", {"VIDE", ""}}, {"slash@x.fr", {"a/b", ""}}};
  // Eight recipients without a file, M0 to M7, bring the list to 13: 2 files found, and 3 + 8 = 11
  // issues.
  for (int i = 0; i < 8; ++i) list.push_back({"m" + std::to_string(i) + "@x.fr", {"M" + std::to_string(i), ""}});
  auto check = check_personal_attachments(d.doc.conn, pattern, list);
  ASSERT_TRUE(check) << check.error().message;
  EXPECT_EQ(check->pattern, pattern);
  EXPECT_FALSE(check->problem);
  EXPECT_EQ(check->recipients, 13);
  EXPECT_EQ(check->found, 2);
  EXPECT_EQ(check->issueCount, 11);
  // Only the first ten issues are kept while issueCount goes on counting. After the three special
  // cases, index 9 is m6, and m7 is counted but not listed.
  ASSERT_EQ(check->issues.size(), 10u);
  // The file name stays empty when no name could be made from the cells; otherwise it is given
  // without its folder, as in the next issue.
  EXPECT_EQ(check->issues[0], (PersonalIssue{"blank@x.fr", "", "champ vide dans la liste"}));
  EXPECT_EQ(check->issues[1], (PersonalIssue{"vide@x.fr", "VIDE.pdf", "fichier vide"}));
  EXPECT_EQ(check->issues[2], (PersonalIssue{"slash@x.fr", "", "la valeur du champ n'est pas un nom de fichier"}));
  EXPECT_EQ(check->issues[3], (PersonalIssue{"m0@x.fr", "M0.pdf", "fichier introuvable"}));
  EXPECT_EQ(check->issues[9].email, "m6@x.fr");
  // The example is the first recipient whose file is found, here the second of the list, with the
  // 10 bytes written above.
  EXPECT_EQ(check->example, (PersonalExample{"a@x.fr", "A1.pdf", 10}));
  EXPECT_EQ(check->testMissing, (std::vector<std::string>{"b@x.fr", "zz@x.fr"})) << "test addresses in their order";

  // A pattern with a problem, or too many recipients: the files are not looked at.
  auto bad = check_personal_attachments(d.doc.conn, "Factures/{{Code}}.pdf", list);
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->problem, full_path);
  EXPECT_EQ(bad->recipients, 13);
  EXPECT_EQ(bad->found + bad->issueCount, 0);
  EXPECT_TRUE(bad->issues.empty());
  EXPECT_FALSE(bad->example);
  // One recipient more than the limit of 2000. Removing one makes the check read again, and the
  // repeated address counts 2000 times.
  std::vector<AddressedRecipient> crowd(2001, AddressedRecipient{"a@x.fr", {"A1", ""}});
  auto many = check_personal_attachments(d.doc.conn, pattern, crowd);
  ASSERT_TRUE(many);
  EXPECT_EQ(many->recipients, 2001);
  EXPECT_EQ(many->found + many->issueCount, 0);
  crowd.pop_back();
  EXPECT_EQ(check_personal_attachments(d.doc.conn, pattern, crowd)->found, 2000);
  auto json = write_value(*check);
  EXPECT_EQ(json["problem"], nullptr);
  EXPECT_EQ(json["example"]["size"], 10);
}

TEST(PersonalAttachments, PreviousGenerationPatternBecomesTags) {
  // Only a pair of brackets with a name and no other bracket inside becomes a tag: "[]" stays, and
  // "[a[b]]" turns its inner pair alone. The field name is kept as typed, so "nom" is not changed
  // to the label's case.
  for (auto [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"  /f/[Code client]_[nom].pdf ", "/f/{{Code client}}_{{nom}}.pdf"},
           {"/f/[].pdf", "/f/[].pdf"},
           {"/f/[a[b]].pdf", "/f/[a{{b}}].pdf"},
           {"/f/sans.pdf", "/f/sans.pdf"}})
    EXPECT_EQ(personal_pattern_to_merge_tags(in), out) << in;
}

// Sizes in Ko are rounded up, so 1025 bytes give 2. 1572864 / 1048576 is 1.5, written with a comma
// in French and a point in English.
TEST(PersonalAttachments, FileSizes) {
  EXPECT_EQ(format_file_size(0), "0 Ko");
  EXPECT_EQ(format_file_size(1025), "2 Ko");
  EXPECT_EQ(format_file_size(1572864), "1,5 Mo");
  i18n::set_ui_language(i18n::Language::English);
  EXPECT_EQ(format_file_size(1572864), "1.5 MB");
  // The language is set for the whole process, so it has to go back to French for the tests that
  // compare French messages.
  i18n::set_ui_language(i18n::Language::French);
}

}  // namespace
}  // namespace ruvarivedo::store
