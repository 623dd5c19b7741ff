/*
 * Turns the text of a successful answer into an analysis, and the status and reason code of a
 * failed one into a user message.
 */
#include "campaign/message/antispam_reply.hpp"

#include "base/record_codec.hpp"
#include "base/outside_json.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::message {

std::expected<records::antispam::Analysis, std::string> read_antispam_answer(std::string_view body) {
  auto parsed = base::read_outside_json(body, {.refuse_repeated_keys = true});
  // Just the repeated-key error is returned as it stands, recognised by how its text begins. Any
  // other parse failure becomes null and is left for read_value to judge.
  if (!parsed && parsed.error().starts_with("duplicate field")) return std::unexpected(std::move(parsed.error()));
  nlohmann::json value = parsed ? std::move(*parsed) : nlohmann::json(nullptr);
  return read_value<records::antispam::Analysis>(std::move(value));
}

std::string antispam_error_message(long status, const std::optional<std::string>& reason) {
  // Reason codes come before the status, so a 404 carrying INCOMPLETE gets the INCOMPLETE text. An
  // empty reason equals none of them and falls through to the status.
  if (reason == "TOO_LARGE") return i18n::user_message("Message trop lourd pour être analysé (plus de 5 Mo).");
  if (reason == "INCOMPLETE")
    return i18n::user_message("Analyse impossible : choisissez un expéditeur et créez le message.");
  if (reason == "UNAVAILABLE")
    return i18n::user_message("Le service d'analyse antispam est momentanément indisponible.");
  if (reason == "INVALID_SENDER")
    return i18n::user_message("Analyse impossible : l'adresse de l'expéditeur est invalide.");
  if (status == 404) return i18n::user_message("Ce serveur de l'éditeur ne propose pas encore l'analyse antispam.");
  return i18n::user_message("L'analyse antispam a échoué (HTTP {status}).", {{"status", std::to_string(status)}});
}

}  // namespace ruvarivedo::message
