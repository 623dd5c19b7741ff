// The message step's sub-commands through the doc_call front: the template link, what the
// editor saved (and for which campaign), its start data, the options and their freezing.
#include <gtest/gtest.h>

#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/message/editor_session.hpp"
#include "campaign/store/work_copy.hpp"

namespace ruvarivedo::testing {
namespace {

using json = nlohmann::json;

struct MessageCommands : BodiesFixture {
  void SetUp() override { ok("doc_new"); }
  json message() { return ok("doc_info")["message"]; }
  json stored_row() {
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
  json m = message();
  m["subject"] = "Autre";
  m["fromEmail"] = "sans-arobase";
  ok("message_set", {{"message", m}});
  EXPECT_EQ(stored_row()["ref"], "t2");
  EXPECT_EQ(message()["fromEmail"], "sans-arobase");
  m["html"] = "<p>c</p>";
  ok("message_set", {{"message", m}});
  EXPECT_EQ(stored_row(), (json{{"ref", "∅"}, {"mode", "∅"}, {"source", "∅"}}));
  EXPECT_NE(error("editor_saved", {{"templateId", nullptr}, {"html", nullptr}}).find("expected a string"), std::string::npos);
}

TEST_F(MessageCommands, SaveFromAnEditorOpenedForAnotherCampaignIsRefused) {
  auto editor = std::make_shared<message::EditorState>();
  ctx.editor = editor;
  editor->campaign = store::work_db_path_text(open_doc());
  ok("editor_saved", {{"templateId", nullptr}, {"html", "<p>mine</p>"}, {"subject", "A"}});
  ok("doc_new");  // another campaign while the editor still shows the first one's message
  EXPECT_EQ(error("editor_saved", {{"templateId", nullptr}, {"html", "<p>late</p>"}, {"subject", "B"}}),
            "Le message enregistré dans l'éditeur appartient à une autre campagne : il n'a pas été repris.");
  EXPECT_TRUE(message()["html"].is_null());
}

TEST_F(MessageCommands, EditorStartData) {
  auto init = ok("editor_init");
  EXPECT_EQ(init["campaignName"], "Sans titre");
  EXPECT_EQ(init["locale"], "fr");
  EXPECT_EQ(init["version"], 1);
  // The user columns, then the six send dates.
  ASSERT_EQ(init["mergeFields"].size(), 8u) << init["mergeFields"];
  EXPECT_EQ(init["mergeFields"][1], (json{{"key", "prenom"}, {"label", "Prénom"}}));
  EXPECT_EQ(init["mergeFields"][2], (json{{"key", "date_d_envoi"}, {"label", "Date d'envoi"}}));
  ok("setting_set", {{"key", "legacyMessage"}, {"value", {{"xml", "<old/>"}}}});
  ok("setting_set", {{"key", "legacyImages"}, {"value", {{"a.png", "x"}}}});
  init = ok("editor_init");
  EXPECT_EQ(init["legacyXml"], "<old/>");
  EXPECT_EQ(init["legacyImages"], (json{{"a.png", "x"}}));
  ok("editor_saved", {{"templateId", "t9"}, {"html", "<p>x</p>"}, {"subject", nullptr}});
  init = ok("editor_init");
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
  EXPECT_EQ(error("message_options_set", {{"options", {{"expiresAfterDays", 366}}}}),
            "L'expiration se règle entre 1 et 365 jours après l'envoi.");
  EXPECT_EQ(error("message_options_set", {{"options", {{"expiresAt", "2020-01-01T00:00:00Z"}}}}),
            "La date d'expiration doit être dans le futur.");
  ASSERT_TRUE(open_doc().conn.run(
      "INSERT INTO sendings (kind, campaign_name, status, requested_at, nb_requested) VALUES ('real', 'c', 'sent', "
      "'2026-01-01T00:00:00Z', 1)"));
  options["utm"]["source"] = "changed";
  options["expiresAfterDays"] = 10;
  ok("message_options_set", {{"options", options}});
  got = ok("message_options_get");
  EXPECT_EQ(got["utmLocked"], true);
  EXPECT_EQ(got["options"]["utm"]["source"], "news");
  EXPECT_EQ(got["options"]["expiresAfterDays"], 10);
  // A setting that does not read gives the defaults.
  ok("setting_set", {{"key", "messageOptions"}, {"value", "texte"}});
  EXPECT_EQ(ok("message_options_get")["options"]["utm"]["enabled"], false);
}

}  // namespace
}  // namespace ruvarivedo::testing
