#include "campaign/legacy/legacy_message.hpp"

#include <gtest/gtest.h>

namespace ruvarivedo::legacy {
namespace {

struct Case {
  const char* text;
  NamePairs columns;
  NamePairs functions;
  const char* converted;
  std::vector<std::string> unconverted;
};

const NamePairs with_nom = {{"e-mail", "email"}, {"Nom", "Nom"}};

TEST(LegacyMessage, ConvertsEachTagForm) {
  const Case cases[] = {
      // Field tags are exact, case included; the dollar form ignores ASCII case.
      {"Bonjour [Nom] [nom] [$nom$]", with_nom, {}, "Bonjour {{Nom}} [nom] {{base64:Nom}}", {}},
      {"<a href=\"mailto:[e-mail]\">", with_nom, {}, "<a href=\"mailto:{{email}}\">", {}},
      {"[%URLENCODE_UTF8_Ville]&[%URLENCODE_Ville]", {{"Ville", "Ville"}}, {}, "{{url:Ville}}&{{url:Ville}}", {}},
      // Send-date functions, unless a rename of the same name comes first.
      {"[FUNCTION_date]", {}, {}, "{{Date d'envoi}}", {}},
      {"[FUNCTION_date]", {}, {{"Date", "Date (fonction)"}}, "{{Date (fonction)}}", {}},
      {"[FUNCTION_Year]", {}, {}, "{{Année d'envoi}}", {}},
      {"[%URLENCODE_FUNCTION_Civilite]", {}, {{"Civilite", "Civilite"}}, "{{url:Civilite}}", {}},
      {"[%URLENCODE_function_Civilite]", {}, {{"Civilite", "Civilite"}}, "{{url:Civilite}}", {}},
      // Link addresses write the brackets and spaces encoded, upper-case hexadecimal only.
      {"https://x.test/?c=%5BCode%20client%5D", {{"Code client", "Code client"}}, {},
       "https://x.test/?c={{Code client}}", {}},
      {"https://x.test/?c=%5bCode%20client%5d", {{"Code client", "Code client"}}, {},
       "https://x.test/?c=%5bCode%20client%5d", {}},
      // Unknown functions and recipient ids stay and are listed once each.
      {"[FUNCTION_Inconnue] [FUNCTION_Inconnue] [__RecipientId] [*Perso*]", {}, {},
       "[FUNCTION_Inconnue] [FUNCTION_Inconnue] [__RecipientId] [*Perso*]",
       {"[*Perso*]", "[FUNCTION_Inconnue]", "[__RecipientId]"}},
      // The longest old name is replaced first.
      {"[Ville de naissance] / [Ville]", {{"Ville", "Ville"}, {"Ville de naissance", "Ville natale"}}, {},
       "{{Ville natale}} / {{Ville}}", {}},
      // A 65-character name is no dollar tag: kept, and not reported either.
      {"[$" "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" "$]", {}, {},
       "[$" "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" "$]", {}},
      // Unknown URL and dollar fields stay and are reported.
      {"[%URLENCODE_Pays] [$Pays$]", with_nom, {}, "[%URLENCODE_Pays] [$Pays$]", {"[$Pays$]", "[%URLENCODE_Pays]"}},
      {"Rien à convertir", with_nom, {}, "Rien à convertir", {}},
      {"", with_nom, {}, "", {}},
  };
  for (const auto& c : cases) {
    auto result = convert_legacy_message(c.text, c.columns, c.functions);
    EXPECT_EQ(result.text, c.converted) << c.text;
    EXPECT_EQ(result.unconverted, c.unconverted) << c.text;
  }
}

TEST(LegacyMessage, ResolvesFunctionsByRenameThenSendDate) {
  const NamePairs renames = {{"Civilite", "Civilité"}, {"civilite", "second"}};
  EXPECT_EQ(resolve_legacy_function(renames, "CIVILITE"), "Civilité");
  EXPECT_EQ(resolve_legacy_function(renames, "month"), "Mois d'envoi");
  EXPECT_EQ(resolve_legacy_function(renames, "Inconnue"), std::nullopt);
}

}  // namespace
}  // namespace ruvarivedo::legacy
