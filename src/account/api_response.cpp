/*
 * Turns the outcome of one HTTP exchange into a JSON value or an error for the user.
 * read_api_response passes the outcome to read_answer, which first settles a missing answer, then
 * a broken body, then success, and hands what is left to refusal. That function picks the message
 * from the status, the body's "Reason" and "Message" and the path of the call. Errors get their
 * secrets masked on the way out, and nothing is kept between calls.
 */
#include "account/api_response.hpp"

#include <cstdint>

#include "base/outside_json.hpp"
#include "base/unicode_text.hpp"
#include "i18n/text.hpp"
#include "options/secret_mask.hpp"

namespace ruvarivedo::account {
namespace {

using json = nlohmann::json;


std::string text_member(const json& body, const char* key) {
  if (!body.is_object()) return {};
  auto it = body.find(key);
  return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// An absent or non-text reason stays distinct from an empty one; refusal relies on that for its
// 429 case.
std::optional<std::string> reason_of(const json& body) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find("Reason");
  if (it == body.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Details holding the Fields "city" and "zip" give "{{city}}, {{zip}}". Entries of another shape
// are skipped, and with none usable the server's message stands in.
std::string merge_fields(const json& body, const std::string& message) {
  std::string out;
  if (body.is_object()) {
    auto d = body.find("Details");
    if (d != body.end() && d->is_array()) {
      for (const auto& el : *d) {
        if (!el.is_object()) continue;
        auto f = el.find("Field");
        if (f == el.end() || !f->is_string()) continue;
        if (!out.empty()) out += ", ";
        out += "{{" + f->get<std::string>() + "}}";
      }
    }
  }
  return out.empty() ? message : out;
}

// The first match wins, so the order matters: reasons named by the service come before guesses
// from path and status, and the generic text is last.
CmdError refusal(long status, const json& body, std::string_view path) {
  auto reason = reason_of(body);
  std::string message = text_member(body, "Message");
  // Must precede the plain 401 test, which would otherwise answer with the sign-in error.
  if (status == 401 && reason == "ACCOUNT_NOT_FOUND")
    return cmd_error("Le compte ouvert n'est pas connu d'Ruvarivedo. Contactez le support (Assistance, Support).");
  if (status == 401) return auth_retry_error();
  if (reason == "CHECK_QUOTA") return check_quota_error();
  if (reason == "DATA_QUALITY")
    return cmd_error(
        "L'API refuse cette population : trop d'adresses invalides ou à risque. Nettoyez la liste puis réessayez. "
        "({message})",
        {{"message", message}});
  if (reason == "NOT_ENOUGH_CREDIT") return cmd_error("Crédit insuffisant pour cet envoi.");
  if (reason == "UNKNOWN_MERGE_FIELDS")
    return cmd_error("L'API refuse l'envoi : champs de fusion inconnus {fields}.",
                     {{"fields", merge_fields(body, message)}});
  // Only a 429 without a reason counts as the quota here; one with an unlisted reason falls
  // through to the rules below. The comparison is exact, so the path must come without its query.
  if (!reason && status == 429 && path == "/redlists/check") return check_quota_error();
  // The server's own text is shown as it is. A 5xx or an empty message falls through to the
  // generic wording.
  if ((path.starts_with("/senders") || path.starts_with("/domains")) && status <= 499 && !message.empty())
    return CmdError{message};
  if (path.starts_with("/lists") && status == 404)
    return cmd_error("Cette liste n'existe plus dans « Mes listes » (supprimée depuis l'import ?).");
  if (path.starts_with("/lists") && (status == 502 || status == 503))
    return cmd_error(
        "« Mes listes » est momentanément inaccessible. Réessayez dans quelques minutes ; si cela dure, contactez "
        "le support.");
  if (status == 403 && message.find("Sender") != std::string::npos)
    return cmd_error("L'expéditeur choisi n'est pas validé sur votre compte (voir Compte > Expéditeurs).");
  i18n::Placeholders args{{"path", std::string(path)}, {"status", std::to_string(status)}, {"message", message}};
  if (!message.empty()) return cmd_error("L'API a refusé la demande {path} (HTTP {status}) : {message}", args);
  return cmd_error("L'API a refusé la demande {path} (HTTP {status})", args);
}

// What the server wrote (its Message, a proxy's page, the client's description of a failure)
// may quote the request, bearer token included.
CmdError cleaned(CmdError e) {
  e.message = options::mask_secrets(e.message);
  return e;
}

// Declared early because read_api_response, outside the unnamed namespace, uses it before its
// definition.
Result<json> read_answer(const ApiOutcome& outcome, std::string_view path);

}  // namespace

CmdError transport_error_message(const HttpFailure& failure) {
  if (failure.timed_out) return cmd_error("L'API Ruvarivedo ne répond pas (délai dépassé).");
  // Masked here as well, since this function can be called without going through
  // read_api_response.
  return cleaned(cmd_error("API Ruvarivedo injoignable : {e}", {{"e", failure.description}}));
}

Result<json> read_api_response(const ApiOutcome& outcome, std::string_view path) {
  auto r = read_answer(outcome, path);
  if (!r) return std::unexpected(cleaned(std::move(r.error())));
  return r;
}

namespace {

Result<json> read_answer(const ApiOutcome& outcome, std::string_view path) {
  if (outcome.transport) return std::unexpected(transport_error_message(*outcome.transport));
  // A 204 has no body by definition, so this comes before the body checks and a null value means
  // success.
  if (outcome.status == 204) return json(nullptr);
  if (outcome.body_failure) {
    if (outcome.body_failure->timed_out)
      return std::unexpected(
          cmd_error("L'API Ruvarivedo ne répond plus (délai dépassé pendant la lecture de la réponse)."));
    return std::unexpected(
        cmd_error("Réponse de l'API Ruvarivedo interrompue : {e}", {{"e", outcome.body_failure->description}}));
  }
  if (outcome.status >= 200 && outcome.status <= 299) {
    // An empty 2xx body is a success too; the caller receives the same null as for a 204.
    if (base::trim_unicode_space(outcome.body).empty()) return json(nullptr);
    auto value = base::read_outside_json(outcome.body);
    if (!value)
      return std::unexpected(cmd_error(
          "Réponse inattendue de l'API Ruvarivedo (pas du JSON) : un proxy ou un portail réseau s'interpose "
          "peut-être."));
    return std::move(*value);
  }
  // A body that isn't JSON, such as a proxy's HTML page, becomes null and the lookups in refusal
  // find nothing in it. A 500 with such a page thus yields the generic text with path and status
  // only.
  json body = base::read_outside_json(outcome.body).value_or(json(nullptr));
  return std::unexpected(refusal(outcome.status, body, path));
}

}  // namespace

}  // namespace ruvarivedo::account
