#include "campaign/store/document/build_doc_info.hpp"

#include <gtest/gtest.h>

#include "campaign/store/editing_fixture.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::store {
namespace {

using testing::EditingDoc;

TEST(DocInfo, FreshCampaignAndOneShotWarning) {
  EditingDoc d;
  d.doc.warning = "attention";
  auto info = build_doc_info(d.doc);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_FALSE(info->dirty);
  EXPECT_EQ(info->fileName, "Sans titre.ruvarivedo");
  EXPECT_FALSE(info->path);
  ASSERT_EQ(info->columns.size(), 2u);
  EXPECT_EQ(info->columns[1].mergeKey, "prenom");
  EXPECT_EQ(info->counts.total, 0);
  EXPECT_EQ(info->warning, "attention");
  EXPECT_FALSE(info->undo);
  EXPECT_FALSE(info->redo);
  EXPECT_FALSE(info->tracking);
  EXPECT_EQ(info->dateFields.size(), 6u);
  auto again = build_doc_info(d.doc);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->warning);
}

TEST(DocInfo, CountsLabelsTrackingAndTranslatedUndo) {
  EditingDoc d;
  d.exec("INSERT INTO recipients (token, email, email_key, domain, syntax_ok, created_at, updated_at) VALUES "
         "('t1', 'a@x.fr', 'a@x.fr', 'x.fr', 1, 'n', 'n'), ('t2', 'A@x.fr', 'a@x.fr', 'x.fr', 1, 'n', 'n'),"
         "('t3', 'bad', 'bad', '', 0, 'n', 'n')");
  d.exec("INSERT INTO highlight_labels (code, label) VALUES (3, 'VIP')");
  ASSERT_TRUE(set_setting(d.doc, "tracking", nlohmann::json{{"accountId", "acc"}, {"caption", "Compte"}}));
  ASSERT_TRUE(begin_undo_step(d.doc, "la suppression"));
  d.exec("DELETE FROM recipients WHERE id = 3");
  i18n::set_ui_language(i18n::Language::English);
  auto info = build_doc_info(d.doc);
  i18n::set_ui_language(i18n::Language::French);
  ASSERT_TRUE(info) << info.error().message;
  EXPECT_EQ(info->undo, "deleting");
  EXPECT_TRUE(info->dirty);
  EXPECT_EQ(info->counts.total, 2);
  EXPECT_EQ(info->counts.ok, 1);
  EXPECT_EQ(info->counts.duplicate, 1);
  EXPECT_EQ(info->highlightLabels, (std::map<std::int64_t, std::string>{{3, "VIP"}}));
  ASSERT_TRUE(info->tracking);
  EXPECT_EQ(info->tracking->caption, "Compte");
  auto json = nlohmann::json(*info);
  EXPECT_EQ(json["highlightLabels"], (nlohmann::json{{"3", "VIP"}}));

  // A tracking setting without an account counts as none.
  ASSERT_TRUE(set_setting(d.doc, "tracking", nlohmann::json{{"accountId", ""}}));
  EXPECT_FALSE(build_doc_info(d.doc)->tracking);
}

TEST(DocInfo, RowsReplyIndex) {
  EditingDoc d;
  d.doc.view_ids = {4, 7, 9};
  struct Case {
    std::vector<std::int64_t> ids;
    std::optional<std::uint64_t> index;
  };
  for (const auto& c : std::vector<Case>{{{7, 9}, 1}, {{12}, std::nullopt}, {{}, std::nullopt}}) {
    auto r = doc_info_with_rows(d.doc, c.ids);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->index, c.index);
    EXPECT_EQ(r->ids, c.ids);
    EXPECT_FALSE(r->info.fileName.empty());
  }
}

TEST(DocInfo, ConsentDeclarations) {
  EditingDoc d;
  ASSERT_TRUE(declare_consent(d.doc, Declaration{"", "  ", 0, "all", 0, true}, true));
  ASSERT_TRUE(declare_consent(d.doc, Declaration{"", "moi@x.fr", 7, "rows", 3, true}, std::nullopt));
  auto stored = get_setting(d.doc, "consent");
  ASSERT_TRUE(stored && *stored);
  const auto& v = **stored;
  EXPECT_EQ(v["declaredAll"], true);
  ASSERT_EQ(v["log"].size(), 2u);
  EXPECT_EQ(v["log"][0]["by"], "inconnu");
  EXPECT_EQ(v["log"][1]["textVersion"], 1);
  EXPECT_EQ(v["log"][1]["rows"], 3);
  std::string at = v["log"][0]["at"];
  EXPECT_EQ(at.size(), 20u);
  EXPECT_EQ(at[10], 'T');
  EXPECT_EQ(at.back(), 'Z');

  // A log that does not read is kept as it is and the declaration refused.
  const nlohmann::json odd = {{"declaredAll", "oui"}, {"log", 3}};
  ASSERT_TRUE(set_setting(d.doc, "consent", odd));
  auto r = declare_consent(d.doc, Declaration{"", "moi", 0, "import", 2, true}, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message,
            "Le journal des consentements de cette campagne est illisible : la déclaration n'est pas enregistrée.");
  EXPECT_EQ(**get_setting(d.doc, "consent"), odd);
}

}  // namespace
}  // namespace ruvarivedo::store
