#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "base/cmd_error.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::i18n {
namespace {

// Every test leaves the process in French, as it starts.
struct InLanguage {
  explicit InLanguage(Language l) { set_ui_language(l); }
  ~InLanguage() { set_ui_language(Language::French); }
};

constexpr const char* nnbsp = "\u202f";

TEST(IsEnglishLang, Tags) {
  struct Case {
    const char* tag;
    bool english;
  };
  for (auto c : {Case{"en", true}, {"  EN ", true}, {"en-GB", true}, {"en_US", true}, {"En-au", true},
                 {"\u00a0en\t", true}, {"fr", false}, {"", false}, {"english", false}, {"e", false},
                 {"en-", true}, {"de-DE", false}, {"eng", false}, {"fr-en", false}})
    EXPECT_EQ(is_english_lang(c.tag), c.english) << "tag [" << c.tag << "]";
}

TEST(Translate, LooksUpOnlyInEnglishAndExactly) {
  EXPECT_EQ(translate("Nom"), "Nom");
  EXPECT_EQ(translate_in_context("colonne", "Nom"), "Nom");
  InLanguage en(Language::English);
  EXPECT_EQ(translate("Nom"), "Name");
  EXPECT_EQ(translate_owned("Erreur interne : {e}"), "Internal error: {e}");
  EXPECT_EQ(translate_in_context("colonne", "Nom"), "Last name");
  // Unknown context: the plain entry; unknown text: the text itself.
  EXPECT_EQ(translate_in_context("tableau", "Nom"), "Name");
  EXPECT_EQ(translate("Pas dans la table, vraiment"), "Pas dans la table, vraiment");
  // Lookup is exact: an ordinary space instead of the French one before ":" finds nothing, nor
  // does a missing full stop.
  EXPECT_EQ(translate("Aucune campagne ouverte"), "Aucune campagne ouverte");
  EXPECT_EQ(translate("Erreur interne: {e}"), "Erreur interne: {e}");
}

TEST(NobreakEmailHyphen, Cases) {
  struct Case {
    const char* in;
    const char* out;
  };
  for (auto c : {Case{"Adresse e-mail invalide", "Adresse e\u2011mail invalide"},
                 {"E-mail", "E-mail"},
                 {"e-mail", "e-mail"},
                 {"Vos e-mails partent", "Vos e\u2011mails partent"},
                 {"E-mail et e-mail", "E\u2011mail et e\u2011mail"},
                 {"E-MAIL en capitales", "E-MAIL en capitales"},
                 {"un email sans tiret", "un email sans tiret"}})
    EXPECT_EQ(nobreak_email_hyphen(c.in), c.out) << c.in;
}

TEST(FillPlaceholders, Cases) {
  struct Case {
    const char* tmpl;
    Placeholders args;
    const char* out;
  };
  const Case cases[] = {
      {"Adresse {what} invalide : {raw}", {{"what", "de l'API"}, {"raw", "x"}}, "Adresse de l'API invalide : x"},
      {"Adresse {what} invalide : {raw}", {{"what", "de l'API"}}, "Adresse de l'API invalide : {raw}"},
      // A value is never scanned again.
      {"{a} et {b}", {{"a", "{b}"}, {"b", "B"}}, "{b} et B"},
      {"fin {", {}, "fin {"},
      {"{ {n} }", {{"n", "1"}}, "{ 1 }"},
      {"{n}{n}", {{"n", "2"}}, "22"},
      // The first argument of a name wins.
      {"{n}", {{"n", "1"}, {"n", "2"}}, "1"},
      // A merge tag stays unless an argument has its exact name.
      {"Cher {{Nom}}", {{"n", "1"}}, "Cher {{Nom}}"},
      {"Cher {{Nom}}", {{"Nom", "Dupont"}}, "Cher {Dupont}"},
      {"sans accolade", {{"n", "1"}}, "sans accolade"},
  };
  for (const auto& c : cases) EXPECT_EQ(fill_placeholders(c.tmpl, c.args), c.out) << c.tmpl;
}

TEST(FormatThousands, BothLanguages) {
  struct Case {
    std::int64_t n;
    std::string fr, en;
  };
  const std::string s = nnbsp;
  const Case cases[] = {
      {0, "0", "0"},
      {100, "100", "100"},
      {999, "999", "999"},
      {1000, "1" + s + "000", "1,000"},
      {-1234, "-1" + s + "234", "-1,234"},
      {1234567, "1" + s + "234" + s + "567", "1,234,567"},
      {std::numeric_limits<std::int64_t>::min(),
       "-9" + s + "223" + s + "372" + s + "036" + s + "854" + s + "775" + s + "808", "-9,223,372,036,854,775,808"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_thousands(c.n), c.fr) << c.n;
  InLanguage en(Language::English);
  for (const auto& c : cases) EXPECT_EQ(format_thousands(c.n), c.en) << c.n;
}

TEST(IsSingular, FrenchAndEnglishRules) {
  struct Case {
    std::int64_t n;
    bool fr, en;
  };
  const Case cases[] = {{0, true, false}, {1, true, true}, {-1, true, true}, {2, false, false}, {-2, false, false}};
  for (auto c : cases) EXPECT_EQ(is_singular(c.n), c.fr) << c.n;
  InLanguage en(Language::English);
  for (auto c : cases) EXPECT_EQ(is_singular(c.n), c.en) << c.n;
}

TEST(UserMessage, TranslatesThenHyphenatesThenFills) {
  EXPECT_EQ(language_code(), "fr");
  EXPECT_EQ(user_message("Opération inconnue : {cmd}", {{"cmd", "e-mail x"}}), "Opération inconnue : e-mail x");
  InLanguage en(Language::English);
  EXPECT_EQ(language_code(), "en");
  EXPECT_EQ(user_message("Opération inconnue : {cmd}", {{"cmd", "nope"}}), "Unknown operation: nope");
  EXPECT_EQ(cmd_error("Paramètres invalides : {e}", {{"e", "missing field `path`"}}).message,
            "Invalid parameters: missing field `path`");
}

}  // namespace
}  // namespace ruvarivedo::i18n
