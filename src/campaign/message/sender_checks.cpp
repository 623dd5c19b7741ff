/*
 * Tests addresses against the account's lists of senders and words the refusals shown to the user.
 * sender_status folds the address and takes its domain, then asks the OK list before the PENDING
 * list through listed and sender_list_matches; check_reply_to_authorized turns the status into a
 * message. JSON of an unexpected shape matches nothing instead of raising an error.
 */
#include "campaign/message/sender_checks.hpp"

#include <nlohmann/json.hpp>

#include "base/unicode_text.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::message {
namespace {

using json = nlohmann::json;

std::string folded(std::string_view s) { return store::unicode_lower(base::trim_unicode_space(s)); }

bool listed(const json& senders, const char* member, std::string_view address, std::string_view domain) {
  if (!senders.is_object()) return false;
  auto it = senders.find(member);
  return it != senders.end() && it->is_array() && sender_list_matches(address, domain, *it);
}

}  // namespace

// Only the entries are folded here, so the caller has to pass address and domain already trimmed
// and in lower case, as sender_status does. The entry "*@Example.com" becomes "*@example.com" and
// then matches when the domain passed is example.com.
bool sender_list_matches(std::string_view address, std::string_view domain, const json& list) {
  if (!list.is_array()) return false;
  const std::string whole_domain = "*@" + std::string(domain);
  for (const auto& e : list) {
    if (!e.is_string()) continue;
    auto v = folded(e.get_ref<const std::string&>());
    if (v == address || v == whole_domain) return true;
  }
  return false;
}

SenderStatus sender_status(const json& senders, std::string_view address) {
  const std::string a = folded(address);
  // The last @ counts, since a quoted local part may hold one itself. Without an @ the domain
  // stays empty.
  auto at = a.rfind('@');
  const std::string domain = at == std::string::npos ? std::string() : folded(std::string_view(a).substr(at + 1));
  // An address found in both lists is validated, because OK is read first.
  if (listed(senders, "OK", a, domain)) return SenderStatus::validated;
  if (listed(senders, "PENDING", a, domain)) return SenderStatus::pending;
  return SenderStatus::absent;
}

std::optional<std::string> check_reply_to_authorized(const json& senders, std::string_view reply_to) {
  const auto status = sender_status(senders, reply_to);
  if (status == SenderStatus::validated) return std::nullopt;
  i18n::Placeholders args{{"reply_to", std::string(reply_to)}};
  if (status == SenderStatus::pending)
    return i18n::user_message(
        "L'adresse de réponse « {reply_to} » attend sa validation : cliquez sur le lien reçu dans cette boîte "
        "(« Gérer mes expéditeurs » pour le renvoyer).",
        args);
  return i18n::user_message(
      "L'adresse de réponse « {reply_to} » n'est pas un expéditeur autorisé : ajoutez-la (« Gérer mes expéditeurs »), "
      "ou retirez-la des « Options du message » (les réponses iront à l'expéditeur).",
      args);
}

std::string api_refusal_text(std::string_view code) {
  std::string_view french;
  if (code.empty()) french = "refusé par l'API";
  else if (code == "NOT_ENOUGH_CREDIT") french = "crédit insuffisant à cette date";
  else if (code == "TOO_FAR_IN_FUTURE") french = "date à plus de 90 jours";
  else if (code == "NOT_ENOUGH_CREDIT_DAY") french = "au-delà du quota journalier de ce jour";
  else if (code == "NOT_ENOUGH_CREDIT_SEND") french = "au-delà du nombre maximal d'e-mails par envoi";
  else if (code == "SENDING_SERVICE_INACTIVE") french = "service d'envoi désactivé sur ce compte";
  else return std::string(code);
  // Only the texts chosen above reach the translation; an unknown code has already returned.
  return i18n::nobreak_email_hyphen(i18n::translate(french));
}

}  // namespace ruvarivedo::message
