/*
 * Pins how a column label becomes a merge key and which labels are refused. Tables of labels are
 * run through the folding, the reserved-key test and the full label check, which returns either
 * the trimmed label with its key or a French error message. An accepted label must carry the same
 * key that folding it directly gives.
 */
#include "campaign/store/recipients/merge_keys.hpp"

#include <gtest/gtest.h>

namespace ruvarivedo::store {
namespace {

// In "Łódź" only ó folds to a letter; Ł and ź act as separators, and the outer underscores they
// leave are dropped, giving "od".
TEST(MergeKey, FoldsLabelsToKeys) {
  struct Case {
    std::string_view label, key;
  };
  const Case cases[] = {
      {"Prénom", "prenom"},
      {"  Société / Ville  ", "societe_ville"},
      {"Code postal (CP)", "code_postal_cp"},
      {"Straße", "strasse"},
      {"Œuvre", "oeuvre"},
      {"E-mail", "e_mail"},
      {"N°", "n"},
      {"___", "___"},                       // nothing but separators: the folded text itself
      {"€€", "€€"},
      {"", ""},
      {"\tVille\r\n", "ville"},              // tab and line breaks at the ends are ignored
      {"Code\u00A0postal", "code_postal"},   // a no-break space inside separates words
      {"\u00A0Ville\u00A0", "ville"},        // and at the ends goes with the outer underscores
      {"Łódź", "od"},                       // letters outside the table become separators
      {"Ðuro", "uro"},
      {"ÀÉÎÕÜÝÿŸ Ææ Çç Ññ Øø", "aeiouyyy_aeae_cc_nn_oo"},
      {"a__b", "a_b"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_merge_key(c.label), c.key) << c.label;
}

TEST(MergeKey, ReservedKeys) {
  for (auto t : {"email", " Email ", "EMAIL", "Unsub link", "unsub_link", "Mirrorpage link", "MIRRORPAGE-LINK"})
    EXPECT_TRUE(is_reserved_merge_key(t)) << t;
  // "E-mail" folds to "e_mail", not "email", so it stays free. "TrackingConsent" is not a reserved
  // key here, yet check_label_text refuses it with its own message.
  for (auto t : {"E-mail", "emails", "unsub", "TrackingConsent"}) EXPECT_FALSE(is_reserved_merge_key(t)) << t;
}

TEST(MergeKey, LabelTextRules) {
  struct Case {
    std::string_view label;
    std::string_view error;  // empty: accepted
  };
  const Case cases[] = {
      {"   ", "Le nom de la colonne est vide."},
      {"\u00A0\t", "Le nom de la colonne est vide."},
      {" Email ",
       "« Email » est un nom réservé (l'adresse e\u2011mail et les liens de désinscription sont gérés automatiquement)."},
      {"Unsub link",
       "« Unsub link » est un nom réservé (l'adresse e\u2011mail et les liens de désinscription sont gérés "
       "automatiquement)."},
      {"TrackingConsent",
       "« TrackingConsent » est un nom réservé : le consentement au suivi a sa propre colonne (icône en forme d'œil)."},
      {"Tracking consent", ""},
      {"E-mail", ""},
      {"___", ""},
  };
  for (const auto& c : cases) {
    auto r = check_label_text(c.label);
    if (c.error.empty()) {
      // ASSERT rather than EXPECT, because the next line dereferences the result; a failure ends
      // the whole test.
      ASSERT_TRUE(r) << c.label << ": " << r.error().message;
      EXPECT_EQ(r->merge_key, to_merge_key(r->label));
    } else {
      ASSERT_FALSE(r) << c.label;
      EXPECT_EQ(r.error().message, c.error);
    }
  }
  // Trimming covers the no-break space too, and the label keeps its capital while the key is
  // lowercased.
  EXPECT_EQ(check_label_text("  Ville \u00A0").value(), (CheckedLabel{"Ville", "ville"}));
}

}  // namespace
}  // namespace ruvarivedo::store
