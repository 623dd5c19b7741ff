/*
 * Decides whether an address or a domain is acceptable, and derives the domain and the lookup key
 * from an address. The syntax check lower-cases ASCII capitals into a working copy, splits it at
 * its single "@" and hands each side to its own rule, so the two part checks expect lower-case
 * input. The key and domain functions judge nothing: they trim and lower-case invalid text too. No
 * state is kept between calls.
 */
#include "campaign/store/recipients/email_address.hpp"

#include "campaign/store/file/unicode_case.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::store {
namespace {

bool allowed_lower(char c) { return ALLOWED_EMAIL_CHARS.find(c) != std::string_view::npos; }

bool is_label_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

}  // namespace

std::optional<EmailFault> check_email_syntax(std::string_view address) {
  std::string_view t = address;
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  if (t.empty()) return EmailFault::empty_address;
  // Only the plain space is trimmed above, so a leading tab is not caught here: the character loop
  // reports it as bad_characters.
  if (t.size() != address.size()) return EmailFault::surrounding_spaces;

  // Every byte must be an allowed character or an ASCII capital; any byte of a multi-byte
  // character fails here, whatever its lower-case form.
  std::string lower;
  lower.reserve(address.size());
  for (char c : address) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (!allowed_lower(c)) return EmailFault::bad_characters;
    lower.push_back(c);
  }
  if (lower.size() < 6) return EmailFault::too_short;
  auto at = lower.find('@');
  if (at == std::string::npos) return EmailFault::no_at;
  std::string_view after = std::string_view(lower).substr(at + 1);
  if (after.find('@') != std::string_view::npos) return EmailFault::several_at;
  if (at == 0) return EmailFault::starts_with_at;
  if (!check_domain_labels(after)) return EmailFault::bad_domain;
  if (!check_local_part(std::string_view(lower).substr(0, at))) return EmailFault::bad_local_part;
  return std::nullopt;
}

bool check_domain_labels(std::string_view domain) {
  std::size_t labels = 0;
  std::string_view last;
  std::size_t start = 0;
  // "mail.example.com" is read as three labels; "example.com." ends in an empty label and is
  // refused.
  while (true) {
    auto dot = domain.find('.', start);
    std::string_view label = domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || label.size() > 63) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!is_label_char(c)) return false;
    ++labels;
    last = label;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (labels < 2) return false;
  return last.front() >= 'a' && last.front() <= 'z';
}

// An empty part passes: check_email_syntax has already answered starts_with_at for it.
bool check_local_part(std::string_view local) {
  if (local.find("..") != std::string_view::npos) return false;
  if (!local.empty() && (local.front() == '-' || local.front() == '.' || local.front() == '_')) return false;
  if (local.size() > 64) return false;
  if (!local.empty() && local.back() == '.') return false;
  return true;
}

bool is_valid_domain(std::string_view domain) {
  std::string lower = unicode_lower(trim_unicode_space(domain));
  // "@" is in the allowed set for whole addresses, so a bare domain has to exclude it.
  for (char c : lower)
    if (!allowed_lower(c) || c == '@') return false;
  return check_domain_labels(lower);
}

std::string email_domain(std::string_view address) {
  std::string_view t = trim_unicode_space(address);
  auto at = t.rfind('@');
  if (at == std::string_view::npos) return {};
  return unicode_lower(t.substr(at + 1));
}

std::string email_key(std::string_view address) { return unicode_lower(trim_unicode_space(address)); }

std::string email_fault_message(EmailFault fault) {
  std::string_view french;
  switch (fault) {
    case EmailFault::empty_address: french = "Adresse vide"; break;
    case EmailFault::surrounding_spaces: french = "Espaces au début ou à la fin de l'adresse"; break;
    case EmailFault::bad_characters: french = "Caractères non autorisés dans l'adresse"; break;
    case EmailFault::too_short: french = "Adresse trop courte (6 caractères minimum)"; break;
    case EmailFault::no_at: french = "Il manque le caractère @"; break;
    case EmailFault::several_at: french = "L'adresse contient plusieurs @"; break;
    case EmailFault::starts_with_at: french = "L'adresse commence par @"; break;
    case EmailFault::bad_domain: french = "Nom de domaine invalide"; break;
    case EmailFault::bad_local_part: french = "Partie avant le @ invalide"; break;
  }
  return i18n::translate_owned(french);
}

}  // namespace ruvarivedo::store
