/*
 * Follows merge functions, texts chosen by a condition on the recipient, from saving to the value
 * a tag receives. set_functions checks and stores a list in the document's settings and
 * get_functions reads it back; check_functions and unknown_merge_fields then report what would go
 * wrong in a given text. evaluate_functions works out which recipients meet each condition, and
 * resolve_merge_tag uses those id sets to pick a text for one recipient. Each test starts from a
 * new document with two recipients.
 */
#include "campaign/store/message/merge_functions.hpp"

#include <gtest/gtest.h>

#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/editing_fixture.hpp"
#include "campaign/store/file/settings_and_message.hpp"

namespace ruvarivedo::store {
namespace {

using testing::EditingDoc;
using records::Rule;

// Columns: c1 Nom, c2 Prénom, c3 Civilité.
struct Functions : ::testing::Test {
  EditingDoc d{{"Nom", "Prénom", "Civilité"}};
  void SetUp() override {
    // The ids are left to the database; the evaluation test counts on 1 for Martin and 2 for
    // Durand.
    d.exec("INSERT INTO recipients (token, email, email_key, domain, syntax_ok, created_at, updated_at, c1, c3) VALUES "
           "('t1', 'a@x.fr', 'a@x.fr', 'x.fr', 1, 'n', 'n', 'Martin', 'M'),"
           "('t2', 'b@x.fr', 'b@x.fr', 'x.fr', 1, 'n', 'n', 'Durand', 'Mme')");
  }
  MergeFunction cher() {
    // The rule's "m" matches the stored "M" of recipient 1 but not "Mme", so equality ignores case
    // and takes the whole value. {{Inconnu}} names no column, and only the text for a false
    // condition holds it.
    return MergeFunction{"Cher", {Rule{"c3", "equals", "m"}}, false, "Cher {{Nom}}", "Chère {{ Nom }} {{Inconnu}}", {}};
  }
};

TEST_F(Functions, SavingTrimsPrunesAndRefuses) {
  MergeFunction f = cher();
  f.name = "  Cher ";
  // A comparison with a blank value is dropped on saving, whereas the "empty" rule below needs no
  // value and stays.
  f.rules.push_back(Rule{"c1", "equals", "  "});
  f.rules.push_back(Rule{"c2", "empty", ""});
  ASSERT_TRUE(set_functions(d.doc.conn, {f}));
  auto got = get_functions(d.doc.conn);
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].name, "Cher");
  EXPECT_EQ((*got)[0].rules, (std::vector<Rule>{Rule{"c3", "equals", "m"}, Rule{"c2", "empty", ""}}));
  EXPECT_FALSE((*got)[0].legacyCondition);
  auto stored = get_setting(d.doc.conn, "functions");
  // An absent legacy condition leaves its key out of the stored JSON instead of writing null.
  EXPECT_FALSE((**stored)[0].contains("legacyCondition"));

  struct Case {
    std::vector<std::string> names;
    std::string message;
  };
  // An empty message means the list is accepted. Names clash whatever their case, accents or
  // closing punctuation, so "FORMULE !" meets "Formulé" and the error cites the second one. A
  // separator inside a name does count: "E-mail" passes where "Email" is reserved.
  for (const auto& c : std::vector<Case>{
           {{""}, "Donnez un nom à chaque fonction."},
           {{"a:b"}, "« a:b » : le nom d'une fonction ne peut contenir ni accolade ni deux-points."},
           {{"E-mail"}, ""},
           {{"Email"}, "« Email » est un nom réservé."},
           {{"Tracking consent!"}, ""},
           {{"TrackingConsent"}, "« TrackingConsent » est un nom réservé."},
           {{"PRENOM"}, "La fonction « PRENOM » porte le nom de la colonne « Prénom » (majuscules, accents et "
                        "ponctuation ne comptent pas)."},
           {{"Date d'envoi"}, "« Date d'envoi » est le nom d'une date d'envoi."},
           {{"Send year"}, "« Send year » est le nom d'une date d'envoi."},
           {{"Formulé", "FORMULE !"}, "Deux fonctions s'appellent « FORMULE ! »."}}) {
    std::vector<MergeFunction> list;
    for (const auto& n : c.names) list.push_back(MergeFunction{n, {}, false, "", "", {}});
    auto r = set_functions(d.doc.conn, list);
    if (c.message.empty()) {
      EXPECT_TRUE(r) << c.names[0] << ": " << r.error().message;
    } else {
      ASSERT_FALSE(r) << c.names[0];
      EXPECT_EQ(r.error().message, c.message);
    }
  }
  auto bad = set_functions(d.doc.conn, {MergeFunction{"X", {Rule{"c99", "equals", "1"}}, false, "", "", {}}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "La condition de la fonction « X » cite un champ inconnu (c99).");
}

TEST_F(Functions, UnreadableSettingReadsEmpty) {
  // The braced pair becomes a JSON object, not an array, and reading it gives an empty list rather
  // than an error.
  ASSERT_TRUE(set_setting(d.doc.conn, "functions", nlohmann::json{{"not", "a list"}}));
  auto got = get_functions(d.doc.conn);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->empty());
  auto fields = editor_function_fields(d.doc.conn);
  ASSERT_TRUE(fields);
  EXPECT_EQ(fields->size(), 6u);
  // Array form by position.
  ASSERT_TRUE(set_setting(d.doc.conn, "functions", nlohmann::json::parse(R"([["F", [], true, "a", "b"]])")));
  got = get_functions(d.doc.conn);
  ASSERT_EQ(got->size(), 1u);
  // By position, the third element is any and the fifth ifFalse; legacyCondition may be missing at
  // the end.
  EXPECT_TRUE((*got)[0].any);
  EXPECT_EQ((*got)[0].ifFalse, "b");
}

TEST_F(Functions, ChecksOnlyTheFunctionsTheTextUses) {
  MergeFunction legacy{"Ancienne", {}, false, "x", "y", std::string("civ = 'M'")};
  ASSERT_TRUE(set_functions(d.doc.conn, {cher(), legacy}));
  // Removing column 3 blanks the rule's field but keeps the rule. Without it Cher would have no
  // rule left, and a function without rules holds for everybody.
  ASSERT_TRUE(forget_column_in_functions(d.doc.conn, 3));
  auto stored = get_functions(d.doc.conn);
  EXPECT_EQ((*stored)[0].rules[0], (Rule{"", "equals", "m"}));

  // Both stored functions need mending, yet nothing is reported because this text uses neither.
  auto none = check_functions(d.doc.conn, "Bonjour {{Nom}}");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // Tags find their function whatever the case and behind a prefix: {{cher}} leads to Cher, {{
  // url:Ancienne }} to Ancienne.
  auto msgs = check_functions(d.doc.conn, "Objet {{cher}} {{ url:Ancienne }}");
  ASSERT_TRUE(msgs);
  EXPECT_EQ(*msgs, (std::vector<std::string>{
                       "La condition de la fonction « Cher » cite une colonne supprimée : corrigez-la (Message > "
                       "Fonctions).",
                       "La condition de la fonction « Ancienne » n'a pas pu être reprise de l'ancienne version : "
                       "refaites-la (Message > Fonctions)."}));
}

TEST_F(Functions, ColumnAddedLaterWinsAndIsReported) {
  ASSERT_TRUE(set_functions(d.doc.conn, {MergeFunction{"Ville", {}, false, "Paris", "Lyon", {}}}));
  // The column must come after the function, since set_functions refuses a name that a column
  // already has.
  ASSERT_TRUE(add_column(d.doc, "ville"));
  auto msgs = check_functions(d.doc.conn, "{{Ville}}");
  ASSERT_TRUE(msgs);
  ASSERT_EQ(msgs->size(), 1u);
  EXPECT_TRUE((*msgs)[0].starts_with("La fonction « Ville » porte le nom de la colonne « ville »")) << (*msgs)[0];
  auto ev = evaluate_functions(d.doc.conn, "{{Ville}}", std::nullopt);
  ASSERT_TRUE(ev);
  // The column fills {{Ville}}, so the tag is left out of the evaluation altogether.
  EXPECT_TRUE(ev->tags.empty());
  EXPECT_TRUE(ev->functions.empty());
}

TEST_F(Functions, UnknownFields) {
  ASSERT_TRUE(set_functions(d.doc.conn, {cher()}));
  auto unknown = unknown_merge_fields(
      d.doc.conn, "{{Zed}} {{ }} {{Cher}} {{url:Nom}} {{Send date}} {{Date d'envoi}} {{unsub_link}} {{base64:Zed}} {{Zed}}");
  ASSERT_TRUE(unknown);
  // Inconnu comes from inside Cher's text, not from the text passed in. Zed is listed once though
  // used twice, base64:Zed counts as a separate name, and the empty tag is skipped.
  EXPECT_EQ(*unknown, (std::vector<std::string>{"Inconnu", "Zed", "base64:Zed"}));
}

TEST_F(Functions, EvaluationAndResolution) {
  MergeFunction tous{"Tous", {}, false, "oui {{url:Prénom}} {{Date d'envoi}}", "non", {}};
  ASSERT_TRUE(set_functions(d.doc.conn, {cher(), tous}));
  const std::string text = "{{Cher}} {{url:cher}} {{Nom}} {{Tous}} {{unsub_link}} {{Inconnu}}";

  auto all = evaluate_functions(d.doc.conn, text, std::nullopt);
  ASSERT_TRUE(all);
  // {{Nom}} is absent because a column fills it, while names that nothing resolves, such as
  // Inconnu, are still listed.
  EXPECT_EQ(all->tags, (std::vector<std::string>{"Cher", "Inconnu", "Tous", "unsub_link", "url:cher"}));
  ASSERT_EQ(all->functions.size(), 2u);
  EXPECT_EQ(all->functions[0].ids, (std::set<std::int64_t>{1}));
  EXPECT_EQ(all->functions[1].ids, (std::set<std::int64_t>{1, 2}));

  MergeValues values{{"nom", "Martin"}, {"prenom", "Jean Luc"}, {"email", "a@x.fr"}};
  MergeValues dates{{"date_d_envoi", "1 mars"}};
  ResolutionContext ctx{all->functions, 1, values, dates};
  auto v = resolve_merge_tag(ctx, "Cher");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->first, "Cher");
  EXPECT_EQ(v->second, "Cher Martin");
  // The prefix on a function's tag encodes its whole result; in Tous below, the prefix inside the
  // text encodes only the first name and leaves the other spaces alone.
  EXPECT_EQ(resolve_merge_tag(ctx, "url:cher")->second, "Cher%20Martin");
  EXPECT_EQ(resolve_merge_tag(ctx, "Tous")->second, "oui Jean%20Luc 1 mars");
  EXPECT_FALSE(resolve_merge_tag(ctx, "Inconnu"));
  EXPECT_FALSE(resolve_merge_tag(ctx, "unsub_link"));
  EXPECT_EQ(resolve_merge_tag(ctx, "base64:Nom")->second, "TWFydGlu");

  ResolutionContext other{all->functions, 2, values, dates};
  // Only the id differs from ctx, so the name stays Martin while the text becomes the one for a
  // false condition. The unknown tag is kept as written.
  EXPECT_EQ(resolve_merge_tag(other, "Cher")->second, "Chère Martin {{Inconnu}}");
  ResolutionContext nobody{all->functions, std::nullopt, values, dates};
  // With no recipient there is no id to find in the set, so even a function without rules gives
  // its false text.
  EXPECT_EQ(resolve_merge_tag(nobody, "Tous")->second, "non");

  // Given an id, evaluation covers that recipient alone: Cher's set becomes empty and Tous keeps
  // just 2.
  auto one = evaluate_functions(d.doc.conn, text, 2);
  ASSERT_TRUE(one);
  EXPECT_TRUE(one->functions[0].ids.empty());
  EXPECT_EQ(one->functions[1].ids, (std::set<std::int64_t>{2}));
}

}  // namespace
}  // namespace ruvarivedo::store
