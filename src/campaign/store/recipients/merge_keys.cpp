/*
 * Turns label text into a key for comparison and checks column labels against reserved keys. Edge
 * characters are trimmed, the rest is folded, and each run of bytes outside a-z and 0-9 becomes
 * one underscore. The reserved-name test and the label check both compare this key, so "Unsub
 * Link" is refused just as "unsub_link" is.
 */
#include "campaign/store/recipients/merge_keys.hpp"

#include <unicode/utf8.h>

#include "base/latin1_fold.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::store {
namespace {

bool is_edge_control(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0' || c == '\v'; }
bool is_key_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

std::string fold_for_key(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto len = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < len) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, len, c);
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c + 32));
    } else if (const char* plain = c >= 0 ? latin1_fold(char32_t(c)) : nullptr) {
      out += plain;
    } else {
      // Malformed UTF-8 gives a negative c and lands here too, its bytes copied unchanged; U8_NEXT
      // has already moved i forward, so the loop still ends.
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
  }
  return out;
}

}  // namespace

std::string to_merge_key(std::string_view text) {
  while (!text.empty() && is_edge_control(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_edge_control(text.back())) text.remove_suffix(1);
  std::string folded = fold_for_key(text);
  std::string key;
  key.reserve(folded.size());
  bool in_run = false;
  // Works on bytes, so a multi-byte character left unfolded adds a single underscore, not one per
  // byte. "Prix - net" gives "prix_net".
  for (char c : folded) {
    if (is_key_char(c)) {
      key.push_back(c);
      in_run = false;
    } else if (!in_run) {
      key.push_back('_');
      in_run = true;
    }
  }
  std::string_view k = key;
  while (!k.empty() && k.front() == '_') k.remove_prefix(1);
  while (!k.empty() && k.back() == '_') k.remove_suffix(1);
  if (!k.empty()) return std::string(k);
  // Text without a letter or digit would end up with an empty key, making all such labels equal;
  // its folded form is the key instead.
  return folded;
}

bool is_reserved_merge_key(std::string_view text) {
  auto key = to_merge_key(text);
  return key == "email" || key == "unsub_link" || key == "mirrorpage_link";
}

Result<CheckedLabel> check_label_text(std::string_view label) {
  std::string trimmed(trim_unicode_space(label));
  if (trimmed.empty()) return std::unexpected(cmd_error("Le nom de la colonne est vide."));
  if (is_reserved_merge_key(trimmed))
    return std::unexpected(cmd_error(
        "« {label} » est un nom réservé (l'adresse e-mail et les liens de désinscription sont gérés automatiquement).",
        {{"label", trimmed}}));
  auto key = to_merge_key(trimmed);
  if (key == "trackingconsent")
    return std::unexpected(cmd_error(
        "« {label} » est un nom réservé : le consentement au suivi a sa propre colonne (icône en forme d'œil).",
        {{"label", trimmed}}));
  // The key is made before trimmed is moved from.
  return CheckedLabel{std::move(trimmed), std::move(key)};
}

}  // namespace ruvarivedo::store
