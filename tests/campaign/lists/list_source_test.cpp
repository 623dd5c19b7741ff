// The list's link to its source and the update from it, as the page calls them: link made by an
// import, read back, checked, updated from a changed file, refused when it must be.
#include <gtest/gtest.h>

#include <fstream>

#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/bodies/connector_bodies.hpp"
#include "campaign/connectors/connector_table.hpp"
#include "campaign/lists/list_source.hpp"
#include "campaign/store/file/chosen_here.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "platform/machine_id.hpp"
#include "sandbox_session.hpp"
#include "support/files.hpp"

namespace ruvarivedo::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The first half splits the arguments of an import into what a link may keep and the names of what
// it drops; the second half joins kept arguments with saved details again. In each case `kept`
// must match exactly, so a secret left anywhere in the tree fails it, and so does a harmless field
// that was lost.
TEST(StageSecrets, TakenOutAtEveryDepthAndPutBackFromSavedDetails) {
  struct Case {
    const char* command;
    json args, kept;
    std::vector<std::string> secrets;
  } cases[] = {
      {"import_stage_woocommerce",
       {{"site", "https://shop.fr"}, {"key", "ck"}, {"secret", "cs"}, {"options", {{"status", "done"}}}, {"save", true}},
       {{"site", "https://shop.fr"}, {"options", {{"status", "done"}}}},
       {"key", "secret"}},
      {"import_stage_mysql",
       {{"connection", {{"host", "h"}, {"password", "p"}, {"save", true}}}, {"table", "t"}, {"query", ""}},
       {{"connection", {{"host", "h"}}}, {"table", "t"}, {"query", ""}},
       {"password"}},
      {"import_stage_weezevent",
       {{"apiKey", "a"}, {"user", "u"}, {"password", "p"}, {"eventId", 3}, {"eventName", "E"}},
       {{"user", "u"}, {"eventId", 3}, {"eventName", "E"}},
       {"apiKey", "password"}},
      // Deeper than the details object: still never kept.
      {"import_stage_competitor",
       {{"service", "brevo"}, {"creds", {{"apiKey", "k"}}}, {"listId", "1"}, {"extra", json::array({{{"Token", "t"}}})}},
       {{"service", "brevo"}, {"creds", json::object()}, {"listId", "1"}, {"extra", json::array({json::object()})}},
       {"Token", "apiKey"}},
  };
  for (const auto& c : cases) {
    // The secrets come back as names, never values, and in byte order: "Token" is before "apiKey"
    // although "creds" sorts before "extra". A "save" flag is dropped from the arguments too, but
    // is not listed, since it is a choice of the wizard's and not a detail to ask for again.
    auto origin = lists::split_stage_secrets(c.command, c.args, bodies::stage_credentials(c.command, c.args));
    ASSERT_TRUE(origin) << c.command;
    EXPECT_EQ(origin->args, c.kept) << c.command;
    EXPECT_EQ(origin->secrets, c.secrets) << c.command;
  }
  // A connection string might hold a password we cannot take out.
  EXPECT_FALSE(lists::split_stage_secrets("import_stage_mysql", {{"connection", "mysql://u:p@h/db"}},
                                         bodies::stage_credentials("import_stage_mysql", json::object())));

  // The saved details put back, through the table's account of where they are kept.
  auto fill = [](std::string_view command, const json& stored, const json& saved, std::string_view label) {
    // Where the details belong is worked out from the same command and stored arguments that are
    // being filled, so the two cannot disagree within a case.
    return lists::fill_stage_credentials(command, stored, saved, label, bodies::stage_credentials(command, stored));
  };
  // The stored host " H/ " has to match the saved "h": spaces around it, case and the final slash
  // do not count. The saved details have no database, which is no mismatch either.
  const json stored = {{"connection", {{"host", " H/ "}, {"database", "d"}}}, {"table", "t"}};
  auto filled = fill("import_stage_mysql", stored, {{"host", "h"}, {"password", "p"}, {"token", nullptr}, {"note", "n"}}, "L");
  ASSERT_TRUE(filled);
  // Only the password is added. The null token and the unrelated note are left behind, and the
  // host keeps its stored spelling rather than taking the saved one.
  EXPECT_EQ(*filled, json({{"connection", {{"host", " H/ "}, {"database", "d"}, {"password", "p"}}}, {"table", "t"}}));
  // Details saved for another host are refused instead of being joined to this one, and the
  // message names the field that differs.
  auto other = fill("import_stage_mysql", stored, {{"host", "autre"}}, "L");
  ASSERT_FALSE(other);
  EXPECT_NE(other.error().message.find("(host)"), std::string::npos) << other.error().message;
  // A connection that is a plain string has no fields to compare or fill, so it is refused before
  // any saved detail is looked for.
  EXPECT_EQ(fill("import_stage_mysql", {{"connection", "x"}}, json::object(), "L").error().message,
            "Paramètres de la source illisibles.");
  // With nothing saved, a command that needs details fails and names the label it was given; the
  // next check shows that a command needing none gets its arguments back untouched.
  EXPECT_NE(fill("import_stage_axonaut", json::object(), nullptr, "Axo").error().message.find("« Axo »"), std::string::npos);
  EXPECT_EQ(*fill("import_stage_list", {{"listId", 4}}, nullptr, "L"), json({{"listId", 4}}));
}

// These checks are plain functions over records, so no document is opened. They cover the text
// shown to the user, the commands a link may run again, and the match between saved headers and
// those the source has now.
TEST(ListSourceChecks, DescriptionMappingAndAcceptedStages) {
  records::ListSource s;
  s.origin = records::OriginConnector{"import_stage_mysql", {{"connection", {{"host", "H"}, {"port", 3306}, {"database", "D"}}}}, "mysql", {}};
  // The port is left out of the text: it is made of chosen fields, not of whatever the arguments
  // hold.
  EXPECT_EQ(lists::describe_list_source(s, bodies::source_credentials(s)), "le connecteur mysql (host H, database D)");
  // What will run there is shown too.
  s.origin = records::OriginConnector{
      "import_stage_mysql", {{"connection", {{"host", "H"}}}, {"table", ""}, {"query", "SELECT mail FROM t"}}, "mysql", {}};
  // The empty table is skipped, so only the query that will really be used is shown.
  EXPECT_EQ(lists::describe_list_source(s, bodies::source_credentials(s)), "le connecteur mysql (host H, query SELECT mail FROM t)");
  s.origin = records::OriginConnector{"import_stage_helloasso", json::object(), "helloasso", {}};
  EXPECT_EQ(lists::describe_list_source(s, bodies::source_credentials(s)), "le connecteur helloasso");
  // The account a service's list belongs to.
  s.origin = records::OriginConnector{
      "import_stage_competitor", {{"service", "sarbacane"}, {"creds", {{"accountId", "A1"}}}, {"listId", "L"}}, "sarbacane", {}};
  // The account is found inside "creds", while the service and list id beside it do not appear.
  EXPECT_EQ(lists::describe_list_source(s, bodies::source_credentials(s)), "le connecteur sarbacane (accountId A1)");
  s.origin = records::OriginFile{records::SourceCsv{"/tmp/a b.csv", {}, {}, {}}};
  EXPECT_EQ(lists::describe_list_source(s, bodies::source_credentials(s)), "le fichier /tmp/a b.csv");
  EXPECT_TRUE(connectors::source_stage_command(s));
  s.origin = records::OriginConnector{"import_stage_csv", json::object(), "csv", {}};
  // The command comes from the campaign file, so its name alone does not make it runnable: one
  // outside the accepted set is refused, even when it is spelled like the others.
  EXPECT_EQ(connectors::source_stage_command(s).error().message, "Source de la liste non reconnue : mise à jour refusée.");
  s.origin = records::OriginConnector{"import_stage_competitor", {{"service", "other"}}, "other", {}};
  // For this command the service is checked as well, with a message of its own.
  EXPECT_EQ(connectors::source_stage_command(s).error().message, "Service de la source non reconnu : mise à jour refusée.");

  using records::TargetColumn, records::TargetEmail, records::TargetConsent, records::TargetIgnore;
  // Each pair holds a header as it was at import and the target it fed. The numbers are ids of the
  // list's columns, not positions in the source.
  const std::vector<std::pair<std::string, records::ImportTarget>> mapping = {
      {"e-mail", TargetEmail{}}, {"Ville", TargetColumn{4}}, {"Gone", TargetColumn{9}}, {"x", TargetIgnore{}},
      {"RGPD", TargetConsent{}}};
  // The last argument gives the column ids the list still has. Headers are compared trimmed and
  // without case, so " E-MAIL " at position 1 is found for "e-mail", and "RGPD" at position 0 for
  // the consent.
  auto m = lists::check_sync_mapping({"RGPD", " E-MAIL ", "gone", "ville"}, mapping, {4});
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->email, 1u);
  EXPECT_EQ(m->consent, std::optional<std::size_t>(0));
  ASSERT_EQ(m->pairs.size(), 1u);  // the column 9 no longer exists
  // A pair is the position in the source, then the column id: "ville" is at 3 and feeds column 4.
  EXPECT_EQ(m->pairs[0], (std::pair<std::size_t, std::int64_t>(3, 4)));
  // A mapped header must still be in the source even when its own column has left the list, as 9
  // has here. The ignored "x" is missing too, in both calls, and is never complained of.
  EXPECT_EQ(lists::check_sync_mapping({"e-mail", "ville", "RGPD"}, mapping, {4}).error().message,
            "La source n'a plus la colonne « Gone » : importez-la de nouveau pour refaire la correspondance.");
  // Only A to Z ignore case.
  EXPECT_FALSE(lists::check_sync_mapping({"É"}, {{"é", TargetEmail{}}}, {}));
  // Without an address column no row could be matched to a recipient, so the mapping is refused
  // although its only header is present.
  EXPECT_EQ(lists::check_sync_mapping({"a"}, {{"a", TargetIgnore{}}}, {}).error().message,
            "La correspondance ne désigne plus la colonne des adresses e\u2011mail.");
}

// Shared ground of the link tests: a new document, one CSV path that tests rewrite between calls
// to play a source that changes, and short forms of the commands. A fixture built on it must run
// this SetUp first, as the commands work on the open document.
struct Sources : BodiesFixture {
  fs::path csv = file("clients.csv");
  void SetUp() override { ok("doc_new"); }
  // Read afresh at each call, so a test that deletes the id file sees the new identity.
  std::string machine() { return platform::read_machine_id(home.root / "data"); }
  // Encoding and header are left unsaid on purpose of the defaults: the link reads them back as
  // null.
  json source() { return {{"kind", "csv"}, {"path", csv.string()}, {"delimiter", ";"}}; }
  // Imports the file linked: e-mail, a new column Ville, consent.
  json import_linked(const std::string& text) {
    // The mapping goes by position, so the text must have three columns in the order address,
    // town, consent. It also adds a new column each time, so it suits one call per document.
    put(csv, text);
    return ok("import_commit", {{"source", source()},
                                {"mapping", json::parse(R"([{"kind":"email"},{"kind":"newColumn","label":"Ville"},
                                                           {"kind":"consent"}])")},
                                {"link", true}});
  }
  json sync(json args) { return ok("source_sync", std::move(args)); }
  json grid() { return ok("view_rows", {{"offset", 0}, {"limit", 100}}); }
  // The raw stored value, not the command's view of it. It may be called only while a link is
  // stored, since the optional is dereferenced unchecked.
  json stored_setting() { return *store::get_setting(open_doc(), "listSource").value(); }
};

TEST_F(Sources, ImportLinksTheFileAndTheBannerSummarySaysSo) {
  json r = import_linked("mail;ville;rgpd\na@x.fr;Lyon;oui\n");
  EXPECT_EQ(r["info"]["listSource"]["label"], "clients.csv");
  // An import is not counted as an update, so the time stays null until the first applied one.
  EXPECT_TRUE(r["info"]["listSource"]["lastSync"].is_null());
  json link = ok("source_get");
  EXPECT_EQ(link["origin"], json({{"kind", "file"}, {"source", {{"kind", "csv"}, {"path", csv.string()}, {"delimiter", ";"},
                                                                 {"encoding", nullptr}, {"header", nullptr}}}}));
  // The request asked for a new column; the link stores the id that column received, so that later
  // updates fill it instead of creating another.
  EXPECT_EQ(link["mapping"][1], json::parse(R"(["ville",{"kind":"column","id":3}])"));
  EXPECT_EQ(link["owner"], machine());
  EXPECT_EQ(link["removeMissing"], true);
  // Pasted text cannot be linked: the earlier link stays.
  ok("import_commit", {{"source", {{"kind", "paste"}, {"text", "b@x.fr"}}}, {"mapping", json::parse(R"([{"kind":"email"}])")},
                       {"link", true}});
  // The whole link is compared, which also shows that the refused one did not alter the owner or
  // the mapping.
  EXPECT_EQ(ok("source_get"), link);
  // A stored value of another form counts as no link.
  ASSERT_TRUE(store::set_setting(open_doc(), "listSource", json{{"label", "x"}}));
  EXPECT_TRUE(ok("source_get").is_null());
  EXPECT_FALSE(ok("doc_info").contains("listSource") && !ok("doc_info")["listSource"].is_null());
  EXPECT_EQ(error("source_sync", {{"apply", false}}), "Cette liste n'est reliée à aucune source.");
  // Unlinking works on a value that cannot be read as a link, and removes the setting itself
  // instead of storing a null.
  EXPECT_TRUE(ok("source_unlink")["listSource"].is_null());
  EXPECT_FALSE(store::get_setting(open_doc(), "listSource").value());
}

// Follows one changed file through preview, a refused apply, an apply, a second apply and an undo.
TEST_F(Sources, UpdateMatchesByAddressAndAppliesAsOneUndoStep) {
  import_linked(
      "mail;ville;rgpd\n"
      "Ann@X.fr;Lyon;oui\n"
      "bob@x.fr;Nice;\n"
      "cid@x.fr;Paris;non\n"
      "dan@x.fr;Metz;oui\n");
  put(csv,
      "ville;mail;rgpd;autre\n"  // reordered and extended: matched by header
      " Lyon ;  ann@x.fr ;oui;z\n"  // same values once trimmed
      ";bob@x.fr;non;z\n"            // emptied, consent unset -> no
      "Paris;cid@x.fr;peut-être;z\n" // unreadable consent changes nothing
      "Brest;new@x.fr;oui;z\n"
      "Brest;NEW@x.fr;oui;z\n"       // the same address again: skipped
      "Tours\n");                    // no address: skipped
  const json plan = json::parse(R"({"sourceRows":6,"added":1,"updated":1,"unchanged":2,"missing":1,"skipped":2,
                                    "addedSample":["new@x.fr"],"missingSample":["dan@x.fr"]})");
  json preview = sync({{"apply", false}});
  EXPECT_EQ(preview["plan"], plan);
  // The preview wrote nothing: four recipients remain and the step to undo is still the import.
  EXPECT_EQ(preview["info"]["counts"]["total"], 4);
  EXPECT_TRUE(preview["info"]["undo"] == "l'import");

  // Kept for this call only by a preview.
  EXPECT_EQ(sync({{"apply", false}, {"removeMissing", false}})["source"]["removeMissing"], true);
  // The pair carries what the user saw in the preview. {3, 0} does not fit this plan and stops the
  // update before any change, whereas {1, 1} below lets it through.
  EXPECT_EQ(error("source_sync", {{"apply", true}, {"expected", {3, 0}}}),
            "La source a changé depuis l'aperçu : vérifiez de nouveau avant de mettre à jour.");

  json applied = sync({{"apply", true}, {"expected", {1, 1}}});
  EXPECT_EQ(applied["plan"], plan);
  EXPECT_EQ(applied["info"]["undo"], "la mise à jour depuis la source");
  EXPECT_EQ(applied["info"]["counts"]["total"], 4);
  EXPECT_TRUE(applied["source"]["lastSync"].is_string());
  EXPECT_EQ(applied["info"]["listSource"]["lastSync"], applied["source"]["lastSync"]);
  json rows = grid();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0]["email"], "Ann@X.fr");  // the stored address is left as it was
  EXPECT_EQ(rows[1]["values"][2], "");
  EXPECT_EQ(rows[1]["consent"], false);
  EXPECT_EQ(rows[2]["consent"], false);
  EXPECT_EQ(rows[3]["email"], "new@x.fr");
  EXPECT_EQ(rows[3]["values"][2], "Brest");
  EXPECT_EQ(rows[3]["consent"], true);

  // Nothing changes now, but the time of the update is kept.
  json again = sync({{"apply", true}});
  EXPECT_EQ(again["plan"]["updated"], 0);
  EXPECT_EQ(again["plan"]["added"], 0);

  // An update that changed no recipient leaves no step of its own.
  EXPECT_EQ(ok("undo")["info"]["redo"], "la mise à jour depuis la source");
  json back = grid();
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back[3]["email"], "dan@x.fr");
  EXPECT_EQ(back[1]["values"][2], "Nice");
}

TEST_F(Sources, RefusalsChangeNothing) {
  import_linked("mail;ville;rgpd\na@x.fr;Lyon;oui\nb@x.fr;Nice;non\n");
  const json before_rows = grid();
  const json before_link = stored_setting();
  // Rows and raw link are both compared, so a refusal that had only stamped the link would show.
  const auto unchanged = [&](const char* what) {
    EXPECT_EQ(grid(), before_rows) << what;
    EXPECT_EQ(stored_setting(), before_link) << what;
  };

  // A source that no longer gives any address would empty the list.
  put(csv, "mail;ville;rgpd\n;Lyon;oui\n");
  // The preview is allowed and tells that both recipients are missing; only applying it is
  // refused.
  EXPECT_EQ(sync({{"apply", false}})["plan"]["missing"], 2);
  EXPECT_EQ(error("source_sync", {{"apply", true}}),
            "La source ne renvoie aucune adresse : mise à jour refusée (elle aurait vidé la liste). Vérifiez la source.");
  unchanged("empty source");
  // Kept all the same when nobody is removed.
  EXPECT_EQ(sync({{"apply", true}, {"removeMissing", false}})["plan"]["missing"], 2);
  EXPECT_EQ(grid().size(), 2u);

  // The column of the addresses went.
  put(csv, "courriel;ville;rgpd\na@x.fr;Lyon;oui\n");
  EXPECT_EQ(error("source_sync", {{"apply", false}}),
            "La source n'a plus la colonne « mail » : importez-la de nouveau pour refaire la correspondance.");

  // The file went: its reading's own message.
  fs::remove(csv);
  const std::string gone = error("source_sync", {{"apply", true}});
  EXPECT_NE(gone.find("clients.csv"), std::string::npos) << gone;
  EXPECT_EQ(grid(), before_rows);

  // Linked on another workstation: nothing is read before the user trusts it. What tells is this
  // computer's own record of what its user linked or trusted, never the owner the file names,
  // which whoever made the file can copy from any campaign file this computer wrote.
  put(csv, "mail;ville;rgpd\na@x.fr;Lyon;oui\nc@x.fr;Albi;oui\n");
  // Only the local record goes; the machine id still equals the link's owner, and the update is
  // refused all the same.
  fs::remove(store::chosen_here_file());
  ASSERT_EQ(machine(), before_link["owner"]);
  EXPECT_EQ(error("source_sync", {{"apply", false}}), "SOURCE_FOREIGN:le fichier " + csv.string());
  fs::remove(home.root / "data" / "poste.id");
  ASSERT_NE(machine(), before_link["owner"]);
  // The page gets a kind of error as well as the text, so it can offer to trust the source.
  auto foreign = run("source_sync", {{"apply", false}});
  ASSERT_FALSE(foreign.has_value());
  EXPECT_EQ(foreign.error(), (CmdError{"SOURCE_FOREIGN:le fichier " + csv.string(), ErrorKind::source_foreign}));
  // Trust given to a preview serves that call only: the owner stays and the next call is refused
  // again. Given to an apply, it makes this machine the owner, and later calls need no trust.
  EXPECT_EQ(sync({{"apply", false}, {"trust", true}})["source"]["owner"], before_link["owner"]);
  EXPECT_EQ(error("source_sync", {{"apply", false}}).substr(0, 15), "SOURCE_FOREIGN:");
  EXPECT_EQ(sync({{"apply", true}, {"trust", true}})["source"]["owner"], machine());
  EXPECT_EQ(sync({{"apply", false}})["plan"]["unchanged"], 2);
}

TEST_F(Sources, AFailureAfterRowsChangedIsToldWithTheChangesKept) {
  import_linked("mail;ville;rgpd\na@x.fr;Lyon;oui\n");
  put(csv, "mail;ville;rgpd\na@x.fr;Nice;oui\nb@x.fr;Albi;oui\n");
  ASSERT_TRUE(open_doc().conn.exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.recipients BEGIN "
                                   "SELECT RAISE(ABORT, 'disque plein'); END"));
  // The command succeeds, with the failure as a warning: the new town is kept, the total stays at
  // one, and there is a step to undo what was done.
  json r = sync({{"apply", true}});
  const std::string warning = r["info"].value("warning", "");
  EXPECT_NE(warning.find("disque plein"), std::string::npos) << r.dump();
  EXPECT_EQ(grid()[0]["values"][2], "Nice");
  EXPECT_EQ(r["info"]["counts"]["total"], 1);
  EXPECT_EQ(r["info"]["undo"], "la mise à jour depuis la source");
}

// Adds a sandbox account whose API stands behind the commands, for links to a list of the service
// instead of a file.
struct LinkedAccountList : Sources {
  std::unique_ptr<SandboxSession> session;
  void SetUp() override {
    Sources::SetUp();
    session = std::make_unique<SandboxSession>(home.root / "sandbox.db");
    // A failed assertion here keeps the test body from running, so no test goes on without an
    // account.
    ASSERT_FALSE(session->token.empty());
    ctx.api = session->api();
  }
};

TEST_F(LinkedAccountList, UpdateRunsTheStageAgainAndKeepsTheWizardsPendingImport) {
  std::int64_t id = session->add_list({{"name", "Clients"}, {"baseFields", {"email"}},
                                       {"contacts", {{{"email", "a@x.fr"}}, {{"email", "b@x.fr"}}}}});
  json p = ok("import_stage_list", {{"listId", id}});
  // A staged source names no origin, so the link must take the command and arguments from the
  // staging before it. This command needs no details, hence the empty list of secrets.
  json r = ok("import_commit", {{"source", {{"kind", "staged"}}}, {"mapping", p["mapping"]}, {"link", true}});
  json link = ok("source_get");
  EXPECT_EQ(link["label"], "Liste « Clients »");
  EXPECT_EQ(link["origin"], json({{"kind", "connector"}, {"command", "import_stage_list"}, {"args", {{"listId", id}}},
                                  {"connector", "list"}, {"secrets", json::array()}}));

  // The wizard holds another list, not committed yet.
  std::int64_t other = session->add_list({{"name", "Autre"}, {"baseFields", {"email"}}, {"contacts", {{{"email", "z@x.fr"}}}}});
  ok("import_stage_list", {{"listId", other}});
  json plan = sync({{"apply", false}})["plan"];
  EXPECT_EQ(plan["sourceRows"], 2);
  EXPECT_EQ(plan["unchanged"], 2);
  EXPECT_EQ(ok("import_preview", {{"source", {{"kind", "staged"}}}})["sample"][0][0], "z@x.fr");
}

}  // namespace
}  // namespace ruvarivedo::testing
