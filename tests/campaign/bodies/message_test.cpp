// The message step's sub-commands through the doc_call front: the template link, what the
// editor saved (and for which campaign), its start data, the options and their freezing, the
// preview of one recipient and the files opened from it.
#include <gtest/gtest.h>

#include <ctime>

#include <chrono>
#include <filesystem>
#include <thread>

#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/message/editor_session.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "campaign/store/sqlite/sqlite.hpp"
#include "support/files.hpp"

namespace ruvarivedo::testing {
namespace {

using json = nlohmann::json;

// Each test starts on a new, unsaved campaign. MessagePreview below inherits this start.
struct MessageCommands : BodiesFixture {
  void SetUp() override { ok("doc_new"); }
  json message() { return ok("doc_info")["message"]; }
  json stored_row() {
    // Reads the table directly, past the commands. The sign "∅" stands for a column that gives no
    // text, so a cleared value can be told from an empty string.
    auto& c = open_doc().conn;
    return {{"ref", c.query_text("SELECT editor_ref FROM message")->value_or("∅")},
            {"mode", c.query_text("SELECT editor_mode FROM message")->value_or("∅")},
            {"source", c.query_text("SELECT editor_source FROM message")->value_or("∅")}};
  }
};

TEST_F(MessageCommands, EditorSaveKeepsItsTemplateUntilTheHtmlChangesElsewhere) {
  ok("editor_saved", {{"templateId", "t1"}, {"html", "<p>a</p>"}, {"subject", "Objet"}, {"mode", "blocks"}, {"source", "{}"}});
  EXPECT_EQ(stored_row(), (json{{"ref", "t1"}, {"mode", "blocks"}, {"source", "{}"}}));
  EXPECT_EQ(message()["subject"], "Objet");
  // Blank subject keeps the stored one; another mode keeps mode and source but takes html and id.
  ok("editor_saved", {{"templateId", "t2"}, {"html", "<p>b</p>"}, {"subject", "  "}, {"mode", "mjml"}, {"source", "x"}});
  EXPECT_EQ(stored_row(), (json{{"ref", "t2"}, {"mode", "blocks"}, {"source", "{}"}}));
  EXPECT_EQ(message()["subject"], "Objet");
  EXPECT_EQ(message()["html"], "<p>b</p>");
  // message_set takes the whole message, so the test edits a copy of the current one. The HTML is
  // the same as the stored one here, which is why the template link t2 survives the change of
  // subject.
  json m = message();
  m["subject"] = "Autre";
  m["fromEmail"] = "sans-arobase";
  ok("message_set", {{"message", m}});
  EXPECT_EQ(stored_row()["ref"], "t2");
  // The sender's address is kept as typed: a text with no @ is stored without an error.
  EXPECT_EQ(message()["fromEmail"], "sans-arobase");
  m["html"] = "<p>c</p>";
  ok("message_set", {{"message", m}});
  // Changing the HTML by message_set drops id, mode and source together, since they no longer
  // describe the stored HTML.
  EXPECT_EQ(stored_row(), (json{{"ref", "∅"}, {"mode", "∅"}, {"source", "∅"}}));
  // A null html is refused as a wrong type, whereas a null templateId or subject is accepted by
  // the tests below.
  EXPECT_NE(error("editor_saved", {{"templateId", nullptr}, {"html", nullptr}}).find("expected a string"), std::string::npos);
}

TEST_F(MessageCommands, SaveFromAnEditorOpenedForAnotherCampaignIsRefused) {
  auto editor = std::make_shared<message::EditorState>();
  ctx.editor = editor;
  // The editor session remembers its campaign by the path text of the working database. doc_new
  // below opens another working copy, so the remembered text no longer matches.
  editor->campaign = store::work_db_path_text(open_doc());
  ok("editor_saved", {{"templateId", nullptr}, {"html", "<p>mine</p>"}, {"subject", "A"}});
  ok("doc_new");  // another campaign while the editor still shows the first one's message
  EXPECT_EQ(error("editor_saved", {{"templateId", nullptr}, {"html", "<p>late</p>"}, {"subject", "B"}}),
            "Le message enregistré dans l'éditeur appartient à une autre campagne : il n'a pas été repris.");
  // The refused save wrote nothing into the new campaign, whose HTML is still null.
  EXPECT_TRUE(message()["html"].is_null());
}

// A converted campaign's message may still hold the earlier product's tags: saved from the editor,
// they become merge tags of its columns; other campaigns store the HTML as it came.
TEST_F(MessageCommands, EditorSaveRewritesOldTagsOfAConvertedCampaign) {
  // Five forms in one text: a column tag, the address inside a link, a tag between dollar signs, a
  // date function and a name no column has. After conversion they read {{prenom}}, {{email}},
  // {{base64:prenom}} and {{Date d'envoi}}, while [Inconnu] stays as written.
  const std::string old_html = "<p>[Prénom] <a href=\"x?m=[e-mail]\">[$Prénom$]</a> [FUNCTION_DATE] [Inconnu]</p>";
  ok("editor_saved", {{"templateId", nullptr}, {"html", old_html}, {"subject", nullptr}});
  EXPECT_EQ(message()["html"], old_html);
  // This setting is what makes the campaign count as converted. The same HTML is saved before and
  // after it is set, so nothing else explains the different result.
  ok("setting_set", {{"key", "legacyMessage"}, {"value", {{"xml", "<old/>"}}}});
  ok("editor_saved", {{"templateId", nullptr}, {"html", old_html}, {"subject", nullptr}});
  EXPECT_EQ(message()["html"],
            "<p>{{prenom}} <a href=\"x?m={{email}}\">{{base64:prenom}}</a> {{Date d'envoi}} [Inconnu]</p>");
}

TEST_F(MessageCommands, EditorStartData) {
  auto init = ok("editor_init");
  EXPECT_EQ(init["campaignName"], "Sans titre");
  EXPECT_EQ(init["locale"], "fr");
  EXPECT_EQ(init["version"], 1);
  // The user columns, then the six send dates.
  ASSERT_EQ(init["mergeFields"].size(), 8u) << init["mergeFields"];
  // The user columns hold places 0 and 1, so the send dates begin at 2. A key is the label in
  // lower case, without accents and with underscores: "Date d'envoi" gives date_d_envoi.
  EXPECT_EQ(init["mergeFields"][1], (json{{"key", "prenom"}, {"label", "Prénom"}}));
  EXPECT_EQ(init["mergeFields"][2], (json{{"key", "date_d_envoi"}, {"label", "Date d'envoi"}}));
  ok("setting_set", {{"key", "legacyMessage"}, {"value", {{"xml", "<old/>"}}}});
  ok("setting_set", {{"key", "legacyImages"}, {"value", {{"a.png", "x"}}}});
  init = ok("editor_init");
  EXPECT_EQ(init["legacyXml"], "<old/>");
  EXPECT_EQ(init["legacyImages"], (json{{"a.png", "x"}}));
  ok("editor_saved", {{"templateId", "t9"}, {"html", "<p>x</p>"}, {"subject", nullptr}});
  init = ok("editor_init");
  // One save from the editor ends the hand-over: the next start gets the saved template's id and
  // null for both legacy items, so the old XML is not loaded over the edited message.
  EXPECT_TRUE(init["legacyXml"].is_null());
  EXPECT_TRUE(init["legacyImages"].is_null());
  EXPECT_EQ(init["templateId"], "t9");
}

TEST_F(MessageCommands, OptionsAreCheckedAndTheirLinksFrozenAfterARealSending) {
  json options = {{"expiresAfterDays", 30}, {"utm", {{"enabled", true}, {"source", "news"}}}, {"showRovureLogo", true}};
  ok("message_options_set", {{"options", options}});
  auto got = ok("message_options_get");
  EXPECT_EQ(got["defaultCampaign"], "Sans titre");
  EXPECT_EQ(got["utmLocked"], false);
  EXPECT_EQ(got["options"]["utm"]["source"], "news");
  // 366 is the first value above the range, while the 30 set earlier lies inside it.
  EXPECT_EQ(error("message_options_set", {{"options", {{"expiresAfterDays", 366}}}}),
            "L'expiration se règle entre 1 et 365 jours après l'envoi.");
  EXPECT_EQ(error("message_options_set", {{"options", {{"expiresAt", "2020-01-01T00:00:00Z"}}}}),
            "La date d'expiration doit être dans le futur.");
  // The row is inserted by SQL so that a real sending exists without sending anything. Its
  // presence is what locks the link options.
  ASSERT_TRUE(open_doc().conn.run(
      "INSERT INTO sendings (kind, campaign_name, status, requested_at, nb_requested) VALUES ('real', 'c', 'sent', "
      "'2026-01-01T00:00:00Z', 1)"));
  options["utm"]["source"] = "changed";
  options["expiresAfterDays"] = 10;
  ok("message_options_set", {{"options", options}});
  got = ok("message_options_get");
  EXPECT_EQ(got["utmLocked"], true);
  // The call that tried to change the source succeeded, yet the old source stays and the new
  // expiry of 10 days is taken. A caller learns of the freeze from utmLocked, not from an error.
  EXPECT_EQ(got["options"]["utm"]["source"], "news");
  EXPECT_EQ(got["options"]["expiresAfterDays"], 10);
  // A setting that does not read gives the defaults.
  ok("setting_set", {{"key", "messageOptions"}, {"value", "texte"}});
  // utm was enabled just before, so false can come only from the defaults and not from a value
  // left over.
  EXPECT_EQ(ok("message_options_get")["options"]["utm"]["enabled"], false);
}

struct MessagePreview : MessageCommands {
  // Finds a column by its label or adds it, and gives its id. column_add replies with the columns
  // in order, the new one last, hence back().
  std::int64_t column(const std::string& label) {
    const json columns = ok("doc_info")["columns"];
    for (const auto& c : columns)
      if (c["label"] == label) return c["id"];
    return ok("column_add", {{"label", label}})["columns"].back()["id"];
  }
  // Each row's values are pairs of column id and text. As a pair begins with a number, nlohmann
  // builds an array such as [[1,"Ana"]] and not an object.
  void add_rows(const std::vector<std::pair<std::string, std::string>>& rows) {
    const std::int64_t first = column("Prénom");
    json list = json::array();
    for (const auto& [email, name] : rows) list.push_back({{"email", email}, {"values", {{first, name}}}});
    ok("rows_insert", {{"rows", list}, {"source", nullptr}});
  }
};

TEST_F(MessagePreview, FillsTheRecipientsTagsFunctionsAndOptions) {
  EXPECT_TRUE(ok("message_preview", {{"index", 0}}).is_null());  // nobody in the view
  add_rows({{"ana@x.fr", "Ana"}, {"pas-une-adresse", "Bob"}, {"zoe@x.fr", "Zoé"}});
  // A rule names its column as "c" plus the id, the same name the column has in the recipients
  // table. The ifTrue text holds a tag of its own, which must be filled as well: for Zoé the
  // function gives "Chère Zoé", for the others "Bonjour".
  ok("functions_set", {{"functions", {{{"name", "Politesse"},
                                       {"rules", {{{"field", "c" + std::to_string(column("Prénom"))},
                                                   {"op", "equals"}, {"value", "Zoé"}}}},
                                       {"ifTrue", "Chère {{Prénom}}"}, {"ifFalse", "Bonjour"}}}}});
  // Only enabled is given, so the source, medium and campaign seen in the link further down come
  // from the defaults.
  ok("message_options_set", {{"options", {{"utm", {{"enabled", true}}}}}});
  // The tags vary in case, inner spaces and repetition. {{ prénom }} must still find the column
  // Prénom, and {{Ville}} has no column in this campaign.
  ok("message_set", {{"message", {{"fromEmail", "moi@x.fr"}, {"fromName", "{{Prénom}}"}, {"replyTo", nullptr},
                                  {"subject", "Pour {{ prénom }}"},
                                  {"html", "<p>{{Politesse}}, {{email}} {{Ville}} {{Ville}} {{ville}} {{}}</p>"
                                           "<a href=\"https://x.fr/a\">a</a><a href=\"{{UNSUB_LINK}}\">b</a>"}}}});

  auto third = ok("message_preview", {{"index", 2}});
  EXPECT_EQ(third["index"], 2);
  EXPECT_EQ(third["total"], 3);
  EXPECT_EQ(third["email"], "zoe@x.fr");
  EXPECT_EQ(third["state"], "ok");
  EXPECT_EQ(third["subject"], "Pour Zoé");
  EXPECT_EQ(third["fromName"], "{{Prénom}}");  // the sender is shown as written
  EXPECT_EQ(third["replyTo"], "");
  // The utm values go onto the ordinary link, with the campaign title percent-encoded and each &
  // written as &amp;. The unsubscribe tag is left for the sending to fill, and no parameters are
  // added to it.
  EXPECT_EQ(third["html"], "<p>Chère Zoé, zoe@x.fr {{Ville}} {{Ville}} {{ville}} {{}}</p>"
                           "<a href=\"https://x.fr/a?utm_source=Ruvarivedo&amp;utm_medium=e-mail&amp;utm_campaign=Sans%20titre\">"
                           "a</a><a href=\"{{UNSUB_LINK}}\">b</a>");
  // Each spelling is listed once: Ville appears twice in the text but once here, and ville counts
  // as another spelling. The empty {{}} and UNSUB_LINK are not reported.
  EXPECT_EQ(third["unknown"], (json{"Ville", "ville"}));
  EXPECT_EQ(third["attachments"], json::array());

  auto past_the_end = ok("message_preview", {{"index", 99}});
  // An index past the end is brought back to the last row, 99 to 2 here, instead of failing.
  EXPECT_EQ(past_the_end["index"], 2);
  auto second = ok("message_preview", {{"index", 1}});
  EXPECT_EQ(second["state"], "invalid");
  // A row with an invalid address can still be previewed. Bob does not match the rule, so the
  // function takes its ifFalse text; the first 11 bytes are "<p>Bonjour,".
  EXPECT_EQ(second["html"].get<std::string>().substr(0, 11), "<p>Bonjour,");
}

// Every form of tag, with no merge function in the campaign: prefixed tags and send dates are
// filled as the sending fills them; what names nothing stays as written and is listed.
TEST_F(MessagePreview, FillsEveryFormOfTagWithoutAFunction) {
  const std::int64_t first = column("Prénom"), site = column("Site");
  ok("rows_insert", {{"rows", {{{"email", "ana@x.fr"}, {"values", {{first, "Ana"}, {site, "a b&c-é"}}}}}},
                     {"source", nullptr}});
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900. The send dates are compared with the local calendar, not with UTC.
  const std::string year = std::to_string(local.tm_year + 1900);
  struct Case {
    const char* html;
    std::string shown;
    json unknown;
  };
  // The value "a b&c-é" shows both encodings at work. For url, the space gives %20, the & gives
  // %26, the hyphen stays and é gives its two UTF-8 bytes, %C3%A9. For base64, the 8 bytes give 12
  // characters ending in one "=". Prefixes and names ignore case and surrounding spaces, and
  // prenom finds Prénom without its accent.
  const std::vector<Case> cases = {
      {"{{url:Site}}", "a%20b%26c-%C3%A9", json::array()},
      {"{{ URL : Site }}", "a%20b%26c-%C3%A9", json::array()},
      {"{{base64:Site}}", "YSBiJmMtw6k=", json::array()},
      {"{{Base64 : prenom}}", "QW5h", json::array()},
      {"{{url:email}}", "ana%40x.fr", json::array()},
      {"{{ SITE }}", "a b&c-é", json::array()},
      {"{{Send year}} {{Année d'envoi}}", year + " " + year, json::array()},
      {"{{url:}}", "{{url:}}", json{"url:"}},
      {"{{url:Ville}} {{Ville}}", "{{url:Ville}} {{Ville}}", json{"Ville", "url:Ville"}},
      {"{{UNSUB_LINK}} {{ mirrorpage_link }}", "{{UNSUB_LINK}} {{ mirrorpage_link }}", json::array()},
  };
  // The same text is put in the subject and the HTML, so both must be filled alike. The unknown
  // names come sorted, not in order of appearance: {{url:Ville}} is written first but listed after
  // Ville.
  for (const auto& c : cases) {
    ok("message_set", {{"message", {{"fromEmail", "moi@x.fr"}, {"subject", c.html}, {"html", c.html}}}});
    auto shown = ok("message_preview", {{"index", 0}});
    EXPECT_EQ(shown["subject"], c.shown) << c.html;
    EXPECT_EQ(shown["html"], c.shown) << c.html;
    EXPECT_EQ(shown["unknown"], c.unknown) << c.html;
  }
}

// The tags a recipient's blank cells leave empty are named, each field once; a tag of no column
// is "unknown", not empty.
TEST_F(MessagePreview, NamesTheMergeFieldsARecipientLeavesEmpty) {
  const std::int64_t town = column("Ville");
  // Bob has a single space for a name and cy has nothing: both must count as blank.
  add_rows({{"ana@x.fr", "Ana"}, {"bob@x.fr", " "}, {"cy@x.fr", ""}});
  // Relies on the first row of a new campaign having the id 1. Ana is given a town, which leaves
  // the other two rows with a blank Ville.
  ok("row_update", {{"id", 1}, {"field", {{"kind", "column"}, {"id", town}}}, {"value", "Lyon"}});
  ok("message_set", {{"message", {{"fromEmail", "moi@x.fr"}, {"subject", "Les nouveautés, {{Prénom}}"},
                                  {"html", "<p>Bonjour {{prénom}} de {{Ville}} {{Pays}} {{email}}</p>"}}}});
  // The names are the column labels, so {{prénom}} in the body and {{Prénom}} in the subject give
  // one entry, "Prénom". Ana has both values and her list is empty. Pays has no column, so it is
  // unknown for all three.
  const std::vector<std::pair<int, json>> cases = {
      {0, json::array()}, {1, json{"Prénom", "Ville"}}, {2, json{"Prénom", "Ville"}}};
  for (const auto& [index, empty] : cases) {
    auto shown = ok("message_preview", {{"index", index}});
    EXPECT_EQ(shown["empty"], empty) << index;
    EXPECT_EQ(shown["unknown"], json{"Pays"}) << index;
  }
}

TEST_F(MessagePreview, ListsTheFilesEachRecipientWouldGetAndOpensThem) {
  add_rows({{"ana@x.fr", "Ana"}, {"bob@x.fr", "../Bob"}, {"zoe@x.fr", "Zoé"}});
  // The row exists but the campaign has no file yet, so the refusal concerns the attachment and
  // not the recipient.
  EXPECT_EQ(error("preview_attachment_open", {{"index", 0}, {"id", nullptr}}), "Pièce jointe introuvable.");
  testing::put(file("note.txt"), "bonjour");
  ok("attachment_add", {{"paths", {file("note.txt").string()}}});
  auto shared = ok("message_preview", {{"index", 0}})["attachments"];
  ASSERT_EQ(shared.size(), 1u);
  EXPECT_EQ(shared[0]["name"], "note.txt");
  // The size is in bytes: "bonjour" has 7.
  EXPECT_EQ(shared[0]["size"], 7);
  EXPECT_TRUE(shared[0]["problem"].is_null());

  // The shared file is removed first so that the personal one is the single entry in the lists
  // compared below.
  ok("attachment_remove", {{"id", shared[0]["id"]}});
  const std::string pdf = "%PDF-1.4\n1 0 obj\n";
  // Ana alone gets a file on disk. Zoé's is left missing, and Bob's value "../Bob" would step out
  // of the folder.
  testing::put(file("Ana.pdf"), pdf);
  ok("personal_attachment_set", {{"pattern", file("{{Prénom}}.pdf").string()}});
  auto files = [&](int index) { return ok("message_preview", {{"index", index}})["attachments"]; };
  // A personal file has a null id, unlike a shared one, and null is also what
  // preview_attachment_open receives to open it.
  EXPECT_EQ(files(0), (json{{{"id", nullptr}, {"name", "Ana.pdf"}, {"size", pdf.size()}, {"problem", nullptr}}}));
  EXPECT_EQ(files(1)[0]["problem"], "la valeur du champ n'est pas un nom de fichier");
  // A missing file is still listed under the name it should have, with a null size and the reason
  // in problem.
  EXPECT_EQ(files(2), (json{{{"id", nullptr}, {"name", "Zoé.pdf"}, {"size", nullptr}, {"problem", "fichier introuvable"}}}));

  // The desktop's opener is a program that notes what it was given.
  std::filesystem::path log = home.root / "opened.txt";
  std::filesystem::path opener = home.root / "opener.sh";
  // The script appends its first argument to the log, so the log shows both what was opened and
  // how many times.
  testing::put(opener, "#!/bin/sh\necho \"$1\" >> '" + log.string() + "'\n");
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  ::setenv("RUVARIVEDO_BROWSER", opener.c_str(), 1);
  // Leaving id out works like giving null. A missing file is reported with the prefix "Ouverture
  // refusée", a name that cannot be used without it.
  EXPECT_EQ(error("preview_attachment_open", {{"index", 2}}), "Ouverture refusée : fichier introuvable");
  EXPECT_EQ(error("preview_attachment_open", {{"index", 1}}), "la valeur du champ n'est pas un nom de fichier");
  // Opening does not bring the index back into range as the preview does: 3 is past the last row
  // and is an error.
  EXPECT_EQ(error("preview_attachment_open", {{"index", 3}}), "Destinataire introuvable.");
  EXPECT_TRUE(ok("preview_attachment_open", {{"index", 0}, {"id", nullptr}}).is_null());
  ::unsetenv("RUVARIVEDO_BROWSER");
  // The command may return before the script has written, so the log is polled for about one
  // second, 50 times 20 ms.
  for (int i = 0; i < 50 && testing::slurp(log).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Exactly one line is expected, which also shows that the three refused calls did not start the
  // opener.
  EXPECT_EQ(testing::slurp(log), "file://" + file("Ana.pdf").string() + "\n");
}

// A pattern confirmed here stays confirmed through the edits the user makes to the list here,
// whichever way they are made, and once the campaign is saved, closed and opened again. A list or a
// pattern another program changed in the saved file since is still held.
TEST_F(MessagePreview, EditsMadeHereKeepAConfirmedPatternConfirmed) {
  const std::int64_t name = column("Prénom");
  // Inserts one row and gives its id, which the later edits use to reach it.
  auto inserted = [&](std::string email, std::string value) {
    return ok("rows_insert", {{"rows", {{{"email", email}, {"values", {{name, value}}}}}}, {"source", nullptr}})["ids"][0]
        .get<std::int64_t>();
  };
  const std::int64_t ana = inserted("ana@x.fr", "Ana"), bob = inserted("bob@x.fr", "Bob");
  const std::string pattern = file("{{Prénom}}.pdf").string();
  ok("personal_attachment_set", {{"pattern", pattern}});
  auto personal = [&] { return ok("attachments_list")["personal"]; };
  // Choosing the pattern here confirms it at once, so the test starts from a pattern that is not
  // held.
  ASSERT_EQ(personal()["held"], false);
  const json cell = {{"kind", "column"}, {"id", name}};
  // Ignores case and matches inside a cell, so "Bobby" becomes "Bubby" and "Zoé" becomes "Zué":
  // the replacement really does change names the pattern uses.
  const json replace = {{"field", cell}, {"find", "o"}, {"replace", "u"}, {"matchCase", false}, {"wholeCell", false}};
  struct Edit {
    const char* what;
    std::string command;
    json args;
  };
  // The order counts. Bob's value is set before he is deleted, undo then has that deletion to
  // reverse, and redo has something to repeat. In the second pass bob is already gone, yet the
  // same commands must still go through.
  const std::vector<Edit> edits{
      {"a cell the file name takes", "row_update", {{"id", ana}, {"field", cell}, {"value", "Anna"}}},
      {"an address", "row_update", {{"id", ana}, {"field", {{"kind", "email"}}}, {"value", "anna@x.fr"}}},
      {"rows pasted", "rows_insert", {{"rows", {{{"email", "zoe@x.fr"}, {"values", {{name, "Zoé"}}}}}}, {"source", nullptr}}},
      {"a value set on rows", "rows_set_value", {{"target", {{"kind", "ids"}, {"ids", {bob}}}}, {"column", name}, {"value", "Bobby"}}},
      {"found and replaced", "rows_replace", {{"target", {{"kind", "all"}}}, {"spec", replace}, {"apply", true}}},
      {"rows deleted", "rows_delete", {{"target", {{"kind", "ids"}, {"ids", {bob}}}}}},
      {"undone", "undo", json::object()},
      {"redone", "redo", json::object()},
  };
  // The first pass looks at the pattern after each edit; the second lets all the edits pile up and
  // looks once at the end. Both must leave it confirmed.
  for (bool checked_between : {true, false}) {
    for (const auto& e : edits) {
      ok(e.command, e.args);
      // What else the user does meanwhile changes nothing of the list.
      ok("message_set", {{"message", {{"fromEmail", "moi@x.fr"}, {"fromName", "Moi"}, {"replyTo", nullptr},
                                      {"subject", e.what}, {"html", "<p>{{Prénom}}</p>"}, {"text", nullptr}}}});
      if (checked_between) {
        // The preview looks at the file first: none lies in the folder.
        EXPECT_EQ(ok("message_preview", {{"index", 0}})["attachments"][0]["problem"], "fichier introuvable") << e.what;
        EXPECT_EQ(personal()["held"], false) << e.what;
      }
    }
    EXPECT_EQ(personal()["held"], false);
  }
  // Undone back to a list that was never checked.
  ok("row_update", {{"id", ana}, {"field", cell}, {"value", "Annie"}});
  // Annie is replaced by Annick with no check between the two, so the undo below lands on a list
  // that no check has seen.
  ok("row_update", {{"id", ana}, {"field", cell}, {"value", "Annick"}});
  EXPECT_EQ(personal()["held"], false);
  ok("undo");
  EXPECT_EQ(personal()["held"], false);

  // Edited since the last check, saved, then opened again: the first edit of the new session comes
  // before any check.
  ok("row_update", {{"id", ana}, {"field", cell}, {"value", "Anne"}});
  // The edit to "Anne" is saved before any check, so the confirmation has to hold through the save
  // itself and then through a row added right after opening.
  const auto saved = file("factures.ruvarivedo");
  ok("doc_save_as", {{"path", saved.string()}});
  ok("doc_close");
  ok("doc_open", {{"path", saved.string()}});
  inserted("eve@x.fr", "Eve");
  ok("doc_save", {{"path", nullptr}});
  ok("doc_close");
  ok("doc_open", {{"path", saved.string()}});
  EXPECT_EQ(personal()["held"], false);

  // Another program changes the saved file: its list, then its pattern.
  struct Elsewhere {
    // what labels a failure, sql is run on the closed file, and message is the part of the problem
    // text that must appear.
    const char* what;
    std::string sql;
    std::string message;
  } elsewhere[] = {
      {"a row added", "INSERT INTO recipients (token, email, email_key, domain, syntax_ok, created_at, updated_at, c" +
                          std::to_string(name) + ") VALUES ('t9', 'espion@y.fr', 'espion@y.fr', 'y.fr', 1, 'n', 'n', 'Eve')",
       "la liste a changé depuis le choix du dossier"},
      {"a file name changed", "UPDATE recipients SET c" + std::to_string(name) + " = 'Secret' WHERE email = 'eve@x.fr'",
       "la liste a changé depuis le choix du dossier"},
      {"another pattern", "UPDATE settings SET value = json_quote('" + file("{{email}}.pdf").string() +
                              "') WHERE key = 'personalAttachment'",
       "confirmez sur ce poste le dossier des fichiers"},
  };
  for (const auto& e : elsewhere) {
    // Each round confirms the pattern again, because the round before left it held and the last
    // one also replaces the pattern itself.
    ok("personal_attachment_set", {{"pattern", pattern}});
    ASSERT_EQ(personal()["held"], false) << e.what;
    ok("doc_save", {{"path", nullptr}});
    ok("doc_close");
    {
      // The campaign is closed before this connection opens, and the block ends the connection
      // before the campaign is opened again.
      auto db = store::sqlite::Connection::open_read_write(saved);
      ASSERT_TRUE(db) << e.what;
      ASSERT_TRUE(db->exec(e.sql)) << e.what;
    }
    ok("doc_open", {{"path", saved.string()}});
    // This edit comes after the outside change and before any check. It must not carry the
    // confirmation over to a list or pattern that was never confirmed here.
    ok("row_update", {{"id", ana}, {"field", cell}, {"value", std::string("Ana ") + e.what}});
    auto held = personal();
    EXPECT_EQ(held["held"], true) << e.what;
    EXPECT_NE(held["problem"].get<std::string>().find(e.message), std::string::npos) << e.what << ": " << held["problem"];
  }

  // After a crash the working copy comes back with its edits: those made since the last check or
  // save are new to the record, so the folder is asked once more.
  ok("personal_attachment_set", {{"pattern", pattern}});
  // The checked case runs first because it ends with the pattern still confirmed. The unchecked
  // one ends with it held, which would spoil the start of another round.
  for (bool checked_before_crash : {true, false}) {
    ok("row_update", {{"id", ana}, {"field", cell}, {"value", checked_before_crash ? "Ana vue" : "Ana pas vue"}});
    if (checked_before_crash) {
      ASSERT_EQ(personal()["held"], false);
    }
    // Taking the document out of the slot skips doc_close. Its connection and info file are then
    // closed by hand, so nothing still holds them when the copy is recovered.
    auto crashed = std::move(ctx.doc->doc);
    crashed->conn.close();
    crashed->work_info_file.close();
    // The id is the working file's name without its extension, and must be read before the path is
    // cleared.
    const std::string id = crashed->work_path.stem().string();
    crashed->work_path.clear();  // the working copy stays to be recovered
    ok("work_recover", {{"id", id}});
    // "Ana vue" was seen by a check before the crash and comes back confirmed; "Ana pas vue" was
    // not and comes back held.
    EXPECT_EQ(personal()["held"], !checked_before_crash) << checked_before_crash;
  }
}

}  // namespace
}  // namespace ruvarivedo::testing
