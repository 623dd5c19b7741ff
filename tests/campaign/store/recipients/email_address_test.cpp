/*
 * Checks the text rules for addresses, domains and tracking consent, with no document or database
 * involved. The syntax check judges an address exactly as given and returns one fault, or nothing
 * when it is valid. The key, the domain and the domain check clean up their input first, so an
 * address refused for its spaces still has a usable key.
 */
#include "campaign/store/recipients/email_address.hpp"

#include <gtest/gtest.h>

#include "campaign/store/recipients/consent.hpp"

namespace ruvarivedo::store {
namespace {

using F = EmailFault;

// Where several faults apply, the earliest check wins: "@@example.com" also starts with "@", yet
// is reported as having several.
TEST(EmailSyntax, FaultsInCheckOrder) {
  struct Case {
    std::string address;
    std::optional<EmailFault> fault;
  };
  // Both sides of each limit: 64 characters pass before the "@" and 65 fail; a domain label may
  // have 63 but not 64.
  const std::string l64(64, 'a'), l65(65, 'a'), label63(63, 'b'), label64(64, 'b');
  // The last label may contain digits but not be all digits: "c0m" passes, "123" does not. An
  // underscore is accepted inside the part before the "@", but not as its first character nor in
  // the domain.
  const Case cases[] = {
      {"", F::empty_address},
      {"    ", F::empty_address},
      {" jean@example.com", F::surrounding_spaces},
      {"jean@example.com ", F::surrounding_spaces},
      {"\tjean@example.com", F::bad_characters},  // only U+0020 counts as a surrounding space
      {"jean dupont@example.com", F::bad_characters},
      {"jérôme@example.com", F::bad_characters},
      {"jean@exampl\u212A.com", F::bad_characters},  // KELVIN SIGN lower-cases to "k": refused all the same
      {"\u212Aevin@example.com", F::bad_characters},
      {"jean@ex\u0130mple.com", F::bad_characters},
      {"jean@ex\uFF41mple.com", F::bad_characters},  // fullwidth a
      {"jean@examp1e.com", std::nullopt},
      {"a@b.c", F::too_short},  // five bytes: too short before the "@" is looked for
      {"abcdef", F::no_at},
      {"@@example.com", F::several_at},
      {"a@b@example.com", F::several_at},
      {"@example.com", F::starts_with_at},
      {"jean@localhost", F::bad_domain},
      {"jean@example.123", F::bad_domain},
      {"jean@example..com", F::bad_domain},
      {"jean@example.com.", F::bad_domain},
      {"jean@-example.com", F::bad_domain},
      {"jean@example-.com", F::bad_domain},
      {"jean@ex_ample.com", F::bad_domain},
      {"jean@" + label64 + ".com", F::bad_domain},
      {"jean@" + label63 + ".com", std::nullopt},
      {"jean@example.c", std::nullopt},  // one-letter last label
      {"jean@example.c0m", std::nullopt},
      {l64 + "@example.com", std::nullopt},
      {l65 + "@example.com", F::bad_local_part},
      {".jean@example.com", F::bad_local_part},
      {"-jean@example.com", F::bad_local_part},
      {"_jean@example.com", F::bad_local_part},
      {"jean.@example.com", F::bad_local_part},
      {"je..an@example.com", F::bad_local_part},
      {"JEAN.Dupont@EXAMPLE.COM", std::nullopt},  // the domain is valid only once lower-cased
      {"jean+promo&x=1@example.com", std::nullopt},
      {"jean_d@mail.example.fr", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(check_email_syntax(c.address), c.fault) << c.address;
}

TEST(EmailSyntax, KeysAndDomains) {
  // The no-break space is trimmed along with ordinary ones, whereas the syntax check counts only
  // U+0020 as surrounding.
  EXPECT_EQ(email_key("  Jean.Dupont@EXAMPLE.com\u00A0"), "jean.dupont@example.com");
  EXPECT_EQ(email_key("\u212A@X.FR"), "k@x.fr");  // the key is lower-cased; the row stays invalid
  EXPECT_EQ(email_domain(" a@b@Example.COM "), "example.com");
  EXPECT_EQ(email_domain("nobody"), "");
  // Lower-casing goes beyond ASCII and keeps the accents, even though is_valid_domain refuses the
  // result below.
  EXPECT_EQ(email_domain("ÉLISE@ÉCOLE.FR"), "école.fr");

  // Spaces and capitals at this entry are cleaned before the test; a space inside the name still
  // fails.
  EXPECT_TRUE(is_valid_domain("  Example.COM "));
  for (auto d : {"exa mple.com", "a@b.com", "example", "école.fr", "example.com.", "ex_ample.com", ""})
    EXPECT_FALSE(is_valid_domain(d)) << d;
}

TEST(EmailSyntax, FaultMessages) {
  EXPECT_EQ(email_fault_message(F::empty_address), "Adresse vide");
  EXPECT_EQ(email_fault_message(F::bad_local_part), "Partie avant le @ invalide");
}

TEST(Consent, HeadersAndCells) {
  // Case, outer spaces and underscores do not matter, but one word is not enough: consent,
  // tracking or RGPD alone is refused below.
  for (auto h : {"TrackingConsent", "Tracking consent", "Consentement RGPD", "Consentement au suivi des ouvertures",
                 " consentement_tracking "})
    EXPECT_TRUE(is_consent_column_name(h)) << h;
  for (auto h : {"Consentement", "tracking", "RGPD"}) EXPECT_FALSE(is_consent_column_name(h)) << h;

  struct Case {
    std::string_view cell;
    ConsentValue v;
  };
  // The whole cell must be a known word: "vraiment" begins with "vrai" and is still unknown. Blank
  // or unlisted values give unknown, not no.
  const Case cases[] = {
      {"  OUI ", ConsentValue::yes}, {"✓", ConsentValue::yes},      {"✔", ConsentValue::yes},
      {"X", ConsentValue::yes},      {"Vrai", ConsentValue::yes},   {"1", ConsentValue::yes},
      {"Non", ConsentValue::no},     {"FALSE", ConsentValue::no},   {"off", ConsentValue::no},
      {"vraiment", ConsentValue::unknown}, {"", ConsentValue::unknown}, {"2", ConsentValue::unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_consent_value(c.cell), c.v) << c.cell;
}

}  // namespace
}  // namespace ruvarivedo::store
