/*
 * Recognises the tracking-consent column of an import and reads its cells, in both cases by
 * normalising the text and looking for an exact match in a fixed list.
 */
#include "campaign/store/recipients/consent.hpp"

#include <array>
#include <string>

#include "campaign/store/recipients/merge_keys.hpp"
#include "campaign/store/file/unicode_case.hpp"

namespace ruvarivedo::store {

bool is_consent_column_name(std::string_view header) {
  static constexpr std::array<std::string_view, 7> names = {
      "trackingconsent",       "tracking_consent",      "consentement_rgpd",
      "consentement_suivi",    "consentement_au_suivi", "consentement_tracking",
      "consentement_au_suivi_des_ouvertures"};
  // The header is compared as a merge key, so a name added to the list must be written in that
  // form to match.
  auto key = to_merge_key(header);
  for (auto n : names)
    if (key == n) return true;
  return false;
}

ConsentValue parse_consent_value(std::string_view cell) {
  static constexpr std::array<std::string_view, 12> yes = {
      "1", "o", "x", "y", "on", "ok", "yes", "oui", "\u2713", "\u2714", "true", "vrai"};
  static constexpr std::array<std::string_view, 7> no = {"0", "n", "no", "off", "non", "faux", "false"};
  // " OUI " becomes "oui" and counts as yes; list entries must therefore be lower case.
  std::string v = unicode_lower(trim_unicode_space(cell));
  if (v.empty()) return ConsentValue::unknown;
  for (auto y : yes)
    if (v == y) return ConsentValue::yes;
  for (auto n : no)
    if (v == n) return ConsentValue::no;
  // An unlisted text such as "maybe" is not taken as a refusal.
  return ConsentValue::unknown;
}

}  // namespace ruvarivedo::store
