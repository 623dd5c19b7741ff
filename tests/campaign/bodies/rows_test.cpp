/*
 * Exercises the commands that change a campaign's recipient list, and checks what each one
 * reports, what the view then shows and what undo brings back. Each test opens a new campaign,
 * inserts addresses, runs commands on a target of ids or on all rows, and reads the rows again
 * through the view commands. The replies carry counts, dirty state and the labels of the next undo
 * and redo, so many checks need no second call. A few tests go to the store directly, to plant a
 * setting or a sending that the commands then have to deal with.
 */
#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/recipients/sending_tables.hpp"

namespace ruvarivedo::testing {
namespace {

using json = nlohmann::json;

json ids_target(const std::vector<std::int64_t>& ids) { return {{"kind", "ids"}, {"ids", ids}}; }
const json all = {{"kind", "all"}};

struct RowsTest : BodiesFixture {
  // Reads the current view, not the whole list: rows hidden by a filter are missing, and the order
  // is the view's.
  json emails() {
    json out = json::array();
    for (const auto& row : ok("view_rows", {{"offset", 0}, {"limit", 1000}})) out.push_back(row["email"]);
    return out;
  }
};

TEST_F(RowsTest, UndoBringsDeletedRowsBackAndRedoDeletesThemAgain) {
  ok("doc_new");
  // Nothing to undo or redo is no failure.
  auto nothing = ok("undo");
  // An empty history gives a null label and the usual info, so a caller need not test for it
  // beforehand.
  EXPECT_EQ(nothing["label"], json(nullptr));
  EXPECT_EQ(nothing["info"]["counts"]["total"], 0);
  EXPECT_EQ(ok("redo")["label"], json(nullptr));
  auto ids = insert({"a@x.fr", "b@x.fr", "c@x.fr", "d@x.fr"});

  ok("rows_delete", {{"target", ids_target({ids[0], ids[1], ids[2]})}});
  // Three of the four rows go in one command, which makes one undo step for all of them.
  EXPECT_EQ(emails(), json({"d@x.fr"}));

  auto undone = ok("undo");
  EXPECT_EQ(undone["label"], "la suppression");
  EXPECT_EQ(undone["info"]["redo"], "la suppression");
  EXPECT_EQ(undone["info"]["viewLen"], 4);
  // The rows come back with their former ids and places, so ids held by a caller stay valid after
  // an undo.
  EXPECT_EQ(ok("view_ids", {{"offset", 0}, {"limit", 10}}), json(ids));

  auto redone = ok("redo");
  EXPECT_EQ(redone["label"], "la suppression");
  EXPECT_EQ(redone["info"]["counts"]["total"], 1);
  EXPECT_EQ(redone["info"]["undo"], "la suppression");
  // One deletion was undone, so one redo is available; a second finds nothing.
  EXPECT_EQ(ok("redo")["label"], json(nullptr));
  // Older steps stay below: the insertion itself can be undone.
  EXPECT_EQ(ok("undo")["label"], "la suppression");
  EXPECT_EQ(ok("undo")["label"], "l'ajout de destinataires");
  EXPECT_EQ(ok("doc_info")["counts"]["total"], 0);
}

TEST_F(RowsTest, UndoingBackToTheSavedStateMakesTheCampaignCleanAgain) {
  ok("doc_new");
  auto ids = insert({"a@x.fr"});
  ok("doc_save_as", {{"path", file("u.ruvarivedo").string()}});
  auto edited = ok("row_update",
                        {{"id", ids[0]}, {"field", {{"kind", "email"}}}, {"value", "z@x.fr"}});
  EXPECT_EQ(edited["dirty"], true);
  EXPECT_EQ(edited["undo"], "la modification de la cellule");
  // The save marks the clean state. The edit makes the campaign dirty, and a single undo returns
  // exactly to that mark.
  EXPECT_EQ(ok("undo")["info"]["dirty"], false);
  EXPECT_EQ(emails(), json({"a@x.fr"}));
}

TEST_F(RowsTest, CellEditsKeepTheTextAsTypedAndRefuseWhatIsGone) {
  ok("doc_new");
  auto ids = insert({"a@x.fr"});
  ok("row_update", {{"id", ids[0]}, {"field", {{"kind", "email"}}}, {"value", " b@x.fr "}});
  auto row = ok("view_rows", {{"offset", 0}, {"limit", 1}})[0];
  // The spaces are not trimmed on entry. They are kept, and they are what makes the address
  // invalid.
  EXPECT_EQ(row["email"], " b@x.fr ");
  EXPECT_EQ(row["state"], "invalid");

  // Column 1 exists in a new campaign. The id 9 below does not, and neither does the row 999.
  ok("row_update", {{"id", ids[0]}, {"field", {{"kind", "column"}, {"id", 1}}}, {"value", "Dupont"}});
  EXPECT_EQ(ok("view_rows", {{"offset", 0}, {"limit", 1}})[0]["values"][0], "Dupont");
  EXPECT_EQ(error("row_update", {{"id", ids[0]}, {"field", {{"kind", "column"}, {"id", 9}}}, {"value", "x"}}),
            "Colonne introuvable.");
  EXPECT_EQ(error("row_update", {{"id", 999}, {"field", {{"kind", "email"}}}, {"value", "x"}}),
            "Ce destinataire n'existe plus.");
}

TEST_F(RowsTest, AddedRowsGoToTheEndOfTheViewWhateverItShows) {
  ok("doc_new");
  insert({"a@x.fr", "bad", "c@x.fr"});
  // The filter hides "bad", so the view holds two of the three rows.
  ok("view_set", {{"spec", {{"state", "ok"}}}});
  auto added = ok("row_add");
  // The new row has no address and would not pass the filter, yet it is shown at index 2, right
  // after the two visible rows. It also counts as invalid, which makes two with "bad".
  EXPECT_EQ(added["index"], 2);
  EXPECT_EQ(added["info"]["viewLen"], 3);
  EXPECT_EQ(added["info"]["counts"]["invalid"], 2);

  // An empty list of rows is no error: there are no ids, and the index is null because there is no
  // first row to point at. Duplicating an empty target does the same.
  auto none = ok("rows_insert", {{"rows", json::array()}, {"source", nullptr}});
  EXPECT_EQ(none["ids"], json::array());
  EXPECT_EQ(none["index"], json(nullptr));
  EXPECT_EQ(ok("rows_duplicate", {{"target", ids_target({})}})["index"], json(nullptr));

  auto twice = ok("rows_insert", {{"rows", {{{"email", "d@x.fr"}}, {{"email", "D@x.fr"}}}}, {"source", "collé"}});
  EXPECT_EQ(twice["info"]["counts"]["duplicate"], 1);
  auto copies = ok("rows_duplicate", {{"target", ids_target(twice["ids"])}});
  EXPECT_EQ(copies["ids"].size(), 2u);
  // The view held three rows and then the two inserted ones, at indexes 0 to 4, so the copies
  // begin at 5.
  EXPECT_EQ(copies["index"], 5);
}

TEST_F(RowsTest, HighlightCodesOutsideTheTenColoursAreRefusedBeforeAnyChange) {
  ok("doc_new");
  auto ids = insert({"a@x.fr", "b@x.fr"});
  ok("rows_highlight", {{"target", all}, {"code", 4}});
  // 0 and 11 lie just outside the codes 1 to 10.
  for (int code : {0, 11})
    EXPECT_EQ(error("rows_highlight", {{"target", all}, {"code", code}}), "Couleur de surlignage inconnue.");
  EXPECT_EQ(ok("view_rows", {{"offset", 0}, {"limit", 2}})[1]["highlight"], 4);
  // A null code takes the colour off the targeted row and leaves the other row's code 4 alone.
  ok("rows_highlight", {{"target", ids_target({ids[1]})}, {"code", nullptr}});
  auto rows = ok("view_rows", {{"offset", 0}, {"limit", 2}});
  EXPECT_EQ(rows[0]["highlight"], 4);
  EXPECT_EQ(rows[1]["highlight"], json(nullptr));
}

TEST_F(RowsTest, PurgeRemovesOneStateFromTheWholeList) {
  ok("doc_new");
  auto ids = insert({"Ann@x.fr", "ann@x.fr", "ANN@x.fr", "b@x.fr"});
  // The view now shows one row, and it is not a duplicate. The two removals below show that the
  // purge ignores the filter.
  ok("view_set", {{"spec", {{"search", "b@"}}}});
  auto purged = ok("rows_purge", {{"stateName", "duplicate"}});
  EXPECT_EQ(purged["removed"], 2);
  ok("view_set", {{"spec", json::object()}});
  // Of three spellings of one address the first is kept, together with its id.
  EXPECT_EQ(ok("view_ids", {{"offset", 0}, {"limit", 10}}), json({ids[0], ids[3]}));
  auto nothing = ok("rows_purge", {{"stateName", "pas un état"}});
  EXPECT_EQ(nothing["removed"], 0);
  // An unknown state removes nothing and adds no undo step: the label is still that of the purge
  // before, and one undo brings back all four rows.
  EXPECT_EQ(nothing["info"]["undo"], "le nettoyage de la liste");
  EXPECT_EQ(ok("undo")["info"]["counts"]["total"], 4);
}

TEST_F(RowsTest, BatchValueCountsOnlyCellsThatChange) {
  ok("doc_new");
  insert({"a@x.fr", "b@x.fr"});
  EXPECT_EQ(ok("rows_set_value", {{"target", all}, {"column", 1}, {"value", "X"}})["changed"], 2);
  auto again = ok("rows_set_value", {{"target", all}, {"column", 1}, {"value", "X"}});
  // The cells already hold "X", so writing it again counts for nothing.
  EXPECT_EQ(again["changed"], 0);
  EXPECT_EQ(error("rows_set_value", {{"target", all}, {"column", 5}, {"value", "X"}}), "Colonne introuvable.");
}

TEST_F(RowsTest, ConsentGivenToRowsIsDeclaredOnlyWhenSomethingChanged) {
  ok("doc_new");
  auto ids = insert({"a@x.fr", "b@x.fr", "c@x.fr"});
  auto consent_log = [&]() {
    auto stored = store::get_setting(open_doc(), "consent");
    EXPECT_TRUE(stored.has_value());
    // get_setting can fail, or succeed with no value. A failure is reported by the check above,
    // and a setting that is absent reads as an empty log.
    return stored && *stored ? (**stored)["log"] : json::array();
  };
  auto r = ok("rows_set_consent", {{"target", ids_target({ids[0], ids[1]})}, {"value", true}, {"by", "moi@x.fr"}});
  EXPECT_EQ(r["changed"], 2);
  auto log = consent_log();
  ASSERT_EQ(log.size(), 1u);
  // The log has one entry per declaration, with the number of rows it changed, not one entry per
  // row.
  EXPECT_EQ(log[0]["rows"], 2);
  EXPECT_EQ(log[0]["scope"], "rows");
  EXPECT_EQ(log[0]["by"], "moi@x.fr");
  EXPECT_EQ(log[0]["declared"], true);

  EXPECT_EQ(ok("rows_set_consent", {{"target", ids_target({ids[0], ids[1]})}, {"value", true}, {"by", "x"}})["changed"], 0);
  EXPECT_EQ(ok("rows_set_consent", {{"target", ids_target({ids[2]})}, {"value", false}, {"by", "x"}})["changed"], 1);
  // Neither call adds an entry: the first changed no row, and the second took consent away, which
  // changes the row but declares nothing.
  EXPECT_EQ(consent_log().size(), 1u);
  EXPECT_EQ(ok("view_rows", {{"offset", 0}, {"limit", 3}})[2]["consent"], false);
}

TEST_F(RowsTest, ConsentRefusedForAnUnreadableLogChangesNoRow) {
  ok("doc_new");
  auto ids = insert({"a@x.fr", "b@x.fr"});
  // The log is a number where a list is expected, so no entry can be appended to it.
  const json odd = {{"declaredAll", "oui"}, {"log", 3}};
  ASSERT_TRUE(store::set_setting(open_doc(), "consent", odd));
  EXPECT_EQ(error("rows_set_consent", {{"target", ids_target({ids[0], ids[1]})}, {"value", true}, {"by", "moi"}}),
            "Le journal des consentements de cette campagne est illisible : la déclaration n'est pas enregistrée.");
  auto rows = ok("view_rows", {{"offset", 0}, {"limit", 2}});
  EXPECT_TRUE(rows[0]["consent"].is_null());
  EXPECT_TRUE(rows[1]["consent"].is_null());
  // The refusal leaves the rows without consent and the setting exactly as it was: nothing is half
  // done.
  EXPECT_EQ(**store::get_setting(open_doc(), "consent"), odd);
}

TEST_F(RowsTest, SentMarkIsSetAndCleared) {
  ok("doc_new");
  auto ids = insert({"a@x.fr", "b@x.fr"});
  EXPECT_EQ(ok("rows_set_sent", {{"target", ids_target({ids[0]})}, {"sent", true}})["changed"], 1);
  // The first row is already marked, so marking all changes the second alone. Clearing then
  // changes both.
  EXPECT_EQ(ok("rows_set_sent", {{"target", all}, {"sent", true}})["changed"], 1);
  EXPECT_EQ(ok("rows_set_sent", {{"target", all}, {"sent", false}})["changed"], 2);
  EXPECT_EQ(ok("view_rows", {{"offset", 0}, {"limit", 1}})[0]["sentMarkedAt"], json(nullptr));
}

// The sending's warning counts the mistyped addresses it takes: not an invalid one, a repeat, one
// already sent, nor one of a colour the filters leave out.
TEST_F(RowsTest, MistypedAddressesAreCountedAmongTheRowsTheSendingTakes) {
  ok("doc_new");
  EXPECT_EQ(ok("send_typos"), 0);
  // In order: a valid address, one to be marked sent, one made invalid by its space, a repeat of
  // the first, two more valid ones, and one whose domain is spelled correctly.
  auto ids = insert({"a@gmial.com", "b@gmial.com", "c d@gmial.com", "a@gmial.com", "e@hotmial.com", "f@gmial.com",
                     "g@exemple.fr"});
  ok("rows_set_sent", {{"target", ids_target({ids[1]})}, {"sent", true}});
  std::int64_t listed = 0;
  for (const auto& d : ok("domains_typos")) listed += d["count"].get<std::int64_t>();
  EXPECT_EQ(listed, 5);  // every one but the invalid address, which is told as invalid
  // Of the five listed, the one marked sent and the repeat are left out.
  EXPECT_EQ(ok("send_typos"), 3);  // a, e and f
  // The colour goes to a, e and g. The filter then drops f, which has none, and g passes it but is
  // not mistyped, so two remain.
  ok("rows_highlight", {{"target", ids_target({ids[0], ids[4], ids[6]})}, {"code", 2}});
  ok("filters_set", {{"filters", {{"colors", {2}}, {"colorNone", false}}}});
  EXPECT_EQ(ok("send_typos"), 2);  // a and e
}

TEST_F(RowsTest, SentMarkClearedForARowReachedBySendingUntilTheNextSendingReachesIt) {
  ok("doc_new");
  auto ids = insert({"a@x.fr", "b@x.fr"});
  // The sending's recipient record carries the row's token as well as its address, so the token is
  // read from the table first.
  auto token = open_doc().conn.query_text("SELECT token FROM recipients WHERE id = ?1", ids[0]);
  ASSERT_TRUE(token && *token);
  auto send_to_a = [&](const char* at) {
    store::NewSending s;
    s.kind = "real";
    s.campaign_name = "Lettre";
    s.status = "sent";
    s.requested_at = at;
    s.nb_requested = 1;
    auto id = store::insert_sending(open_doc().conn, s);
    ASSERT_TRUE(id.has_value());
    ASSERT_TRUE(store::insert_sending_recipients(open_doc().conn, *id, {{**token, "a@x.fr", "ok"}}).has_value());
  };
  auto sent_at = [&] { return ok("view_rows", {{"offset", 0}, {"limit", 1}})[0]["sentAt"]; };

  send_to_a("2024-01-01T10:00:00Z");
  // No mark was set by hand here: the date comes from the sending's own record.
  ASSERT_FALSE(sent_at().is_null());
  auto cleared = ok("rows_set_sent", {{"target", all}, {"sent", false}});
  EXPECT_EQ(cleared["changed"], 1);  // b was never sent
  EXPECT_EQ(cleared["info"]["undo"], "le marquage envoyé / non envoyé");
  EXPECT_TRUE(sent_at().is_null());
  // The row already shows as not sent, so clearing again changes nothing although the sending is
  // still recorded.
  EXPECT_EQ(ok("rows_set_sent", {{"target", all}, {"sent", false}})["changed"], 0);

  send_to_a("2024-02-01T10:00:00Z");
  // The clearing covers the sending that came before it. A new one that reaches the row makes it
  // count as sent again.
  EXPECT_FALSE(sent_at().is_null());
}

TEST_F(RowsTest, FindAndReplaceIsLiteralAndPreviewWritesNothing) {
  ok("doc_new");
  json rows = json::array();
  for (auto [email, city] : {std::pair{"a@x.fr", "Saint.Denis"}, {"b@x.fr", "SaintxDenis"}, {"c@x.fr", "Lyon 3"}})
    rows.push_back({{"email", email}, {"values", {{1, city}}}});
  ok("rows_insert", {{"rows", rows}, {"source", nullptr}});
  json field = {{"kind", "column"}, {"id", 1}};
  auto spec = [&](std::string find, std::string replace, bool whole) {
    return json{{"field", field}, {"find", find}, {"replace", replace}, {"matchCase", false}, {"wholeCell", whole}};
  };

  // The dot in "t.D" stands for itself: it matches "Saint.Denis" but not "SaintxDenis", as a
  // pattern would, so the report gives one cell in one row.
  auto preview = ok("rows_replace", {{"target", all}, {"spec", spec("t.D", "$1", false)}, {"apply", false}});
  EXPECT_EQ(preview["report"], json({{"cells", 1}, {"rows", 1}}));
  // The three different values are still there after the preview.
  EXPECT_EQ(ok("column_values", {{"column", 1}}).size(), 3u);

  auto applied = ok("rows_replace", {{"target", all}, {"spec", spec("t.D", "$1", false)}, {"apply", true}});
  EXPECT_EQ(applied["report"]["cells"], 1);
  EXPECT_EQ(applied["info"]["undo"], "le remplacement");
  auto cells = ok("view_rows", {{"offset", 0}, {"limit", 3}});
  // "Sain", then the text $1 as typed, then "enis": the replacement is not read as a group
  // reference either.
  EXPECT_EQ(cells[0]["values"][0], "Sain$1enis");
  EXPECT_EQ(cells[1]["values"][0], "SaintxDenis");

  // With wholeCell the entire text must match, and "Lyon 3" is more than "Lyon".
  EXPECT_EQ(ok("rows_replace", {{"target", all}, {"spec", spec("Lyon", "Paris", true)}, {"apply", false}})["report"]["cells"], 0);
  // An empty search text is refused even for a preview.
  EXPECT_EQ(error("rows_replace", {{"target", all}, {"spec", spec("", "x", false)}, {"apply", false}}),
            "Indiquez le texte à rechercher.");
}

TEST_F(RowsTest, AddressListSkipsInvalidRowsAndRepeats) {
  ok("doc_new");
  insert({"a@Ex.fr", " bad@ex.fr", "A@ex.FR", "c@other.fr"});
  EXPECT_EQ(ok("rows_emails", {{"target", all}, {"domains", false}}), json({"a@Ex.fr", "c@other.fr"}));
  // Domains come in lower case with "*@" in front, each once, in the order they are first met.
  EXPECT_EQ(ok("rows_emails", {{"target", all}, {"domains", true}}), json({"*@ex.fr", "*@other.fr"}));
}

}  // namespace
}  // namespace ruvarivedo::testing
