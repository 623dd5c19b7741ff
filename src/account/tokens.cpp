/*
 * Exchanges grants at the account server's token endpoint and decides whether an ID token is
 * accepted. token_request wraps token_exchange, which posts the form and reads the answer with
 * parse_token_response; the wrapper masks secrets in whatever error results. verify_id_token
 * fetches the published keys and passes them to verify_id_token_with, which does no network access
 * and gets the time as an argument. Claims become a profile in profile_from_claims only after
 * signature, expiry, issuer and audience have passed.
 */
#include "account/tokens.hpp"

#include <fmt/format.h>

#include "account/crypto.hpp"
#include "base/bounded_json.hpp"
#include "base/percent_codec.hpp"
#include "account/utf8.hpp"
#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "i18n/text.hpp"
#include "options/http_client.hpp"
#include "options/secret_mask.hpp"

namespace ruvarivedo::account {
namespace {

using json = nlohmann::json;

// Passed to each HTTP client built here, for the token request and for the key download.
constexpr long account_timeout_s = 30;

constexpr std::string_view clock_message =
    "L'horloge de cet ordinateur n'est pas à l'heure (écart de plus de 5 minutes) : la connexion est refusée. "
    "Activez la mise à l'heure automatique dans les réglages de date et d'heure, puis reconnectez-vous.";

// Returns null for a code that is not listed; status_text puts a placeholder in its place.
const char* reason_phrase(long s) {
  switch (s) {
    case 100: return "Continue"; case 101: return "Switching Protocols"; case 102: return "Processing";
    case 200: return "OK"; case 201: return "Created"; case 202: return "Accepted";
    case 203: return "Non Authoritative Information"; case 204: return "No Content"; case 205: return "Reset Content";
    case 206: return "Partial Content"; case 207: return "Multi-Status"; case 208: return "Already Reported";
    case 226: return "IM Used"; case 300: return "Multiple Choices"; case 301: return "Moved Permanently";
    case 302: return "Found"; case 303: return "See Other"; case 304: return "Not Modified"; case 305: return "Use Proxy";
    case 307: return "Temporary Redirect"; case 308: return "Permanent Redirect"; case 400: return "Bad Request";
    case 401: return "Unauthorized"; case 402: return "Payment Required"; case 403: return "Forbidden";
    case 404: return "Not Found"; case 405: return "Method Not Allowed"; case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required"; case 408: return "Request Timeout"; case 409: return "Conflict";
    case 410: return "Gone"; case 411: return "Length Required"; case 412: return "Precondition Failed";
    case 413: return "Payload Too Large"; case 414: return "URI Too Long"; case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable"; case 417: return "Expectation Failed"; case 418: return "I'm a teapot";
    case 421: return "Misdirected Request"; case 422: return "Unprocessable Entity"; case 423: return "Locked";
    case 424: return "Failed Dependency"; case 426: return "Upgrade Required"; case 428: return "Precondition Required";
    case 429: return "Too Many Requests"; case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons"; case 500: return "Internal Server Error";
    case 501: return "Not Implemented"; case 502: return "Bad Gateway"; case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout"; case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates"; case 507: return "Insufficient Storage"; case 508: return "Loop Detected";
    case 510: return "Not Extended"; case 511: return "Network Authentication Required";
    default: return nullptr;
  }
}

// The client's wording for an answer with an error status.
std::string error_status_text(long status, const std::string& url) {
  // Status 404 reads "HTTP status client error (404 Not Found) for url (...)", 503 is a "server
  // error", and a code below 400 is a plain "error".
  const char* kind = status >= 400 && status < 500 ? "client error" : status >= 500 ? "server error" : "error";
  return fmt::format("HTTP status {} ({}) for url ({})", kind, status_text(status), url);
}

// Nothing is returned both for null and for a wrong type; only the second fills `err`, so the
// caller has to look at `err` to tell them apart.
std::optional<std::string> optional_text(const json& v, const char* name, std::string& err) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_string()) err = fmt::format("invalid type for `{}`: expected a string", name);
  else return v.get<std::string>();
  return std::nullopt;
}

}  // namespace

std::string form_encode(std::string_view text) { return percent_encode(text, {}, PercentForm::form); }

// Keeps the order of the pairs: {a,1},{b,2} gives "a=1&b=2". Even an empty first pair writes "=",
// so testing `out` for emptiness is enough to place the separators.
std::string form_body(const FormPairs& pairs) {
  std::string out;
  for (const auto& [k, v] : pairs) {
    if (!out.empty()) out += '&';
    out += form_encode(k) + "=" + form_encode(v);
  }
  return out;
}

std::string trimmed_issuer(std::string_view issuer) {
  while (issuer.ends_with('/')) issuer.remove_suffix(1);
  return std::string(issuer);
}

// Gives "404 Not Found" for 404 and "599 <unknown status code>" for 599.
std::string status_text(long status) {
  const char* phrase = reason_phrase(status);
  return fmt::format("{} {}", status, phrase ? phrase : "<unknown status code>");
}

// Accepts an object with named fields or an array with the same four fields by position. Only the
// access token is required; the others may be absent or null.
std::expected<TokenResponse, std::string> parse_token_response(std::string_view text) {
  // The reader's description goes into a message: it must not quote the answer, which holds tokens.
  auto parsed = TRY(base::parse_json(text));
  json j = std::move(parsed);
  json access, refresh, id, expires;
  if (j.is_object()) {
    // An absent field becomes null, so the checks further down treat both alike. Testing contains
    // first also keeps operator[] from inserting the key.
    auto get = [&](const char* k) { return j.contains(k) ? j[k] : json(nullptr); };
    if (!j.contains("access_token")) return std::unexpected("missing field `access_token`");
    access = j["access_token"];
    refresh = get("refresh_token");
    id = get("id_token");
    expires = get("expires_in");
  } else if (j.is_array()) {
    if (j.empty()) return std::unexpected("invalid length 0, expected struct TokenResponse with 4 elements");
    if (j.size() > 4) return std::unexpected("trailing elements: expected struct TokenResponse with 4 elements");
    // The positions are access, refresh, id, expires. A shorter array leaves the rest null: a
    // one-element array sets the access token alone.
    access = j[0];
    refresh = j.size() > 1 ? j[1] : json(nullptr);
    id = j.size() > 2 ? j[2] : json(nullptr);
    expires = j.size() > 3 ? j[3] : json(nullptr);
  } else {
    return std::unexpected("invalid type: expected struct TokenResponse");
  }
  TokenResponse r;
  // This also refuses an access token that is present but null.
  if (!access.is_string()) return std::unexpected("invalid type for `access_token`: expected a string");
  r.access_token = access.get<std::string>();
  std::string err;
  r.refresh_token = optional_text(refresh, "refresh_token", err);
  // Skipped after a bad refresh token, so that the message names the first wrong field.
  if (err.empty()) r.id_token = optional_text(id, "id_token", err);
  if (!err.empty()) return std::unexpected(err);
  if (!expires.is_null()) {
    // Only a non-negative integer passes: -1, 3600.0 and the string "3600" are all refused.
    if (!expires.is_number_unsigned()) return std::unexpected("invalid value for `expires_in`: expected u64");
    r.expires_in = expires.get<std::uint64_t>();
  }
  return r;
}

CmdError unreachable_error(std::string_view e) {
  return cmd_error(
      "Serveur de connexion injoignable : vérifiez votre connexion à Internet, puis réessayez. ({e})",
      {{"e", std::string(e)}});
}

namespace {

// The flag in TokenError is true only when the server answered 400 or 401, which means it refused
// the grant. Transport failures, unreadable answers and other statuses give false, so a caller can
// tell a refusal from a passing problem.
std::expected<TokenResponse, TokenError> token_exchange(std::string_view issuer, const FormPairs& form) {
  auto client = options::build_http_client(account_timeout_s);
  if (!client)
    return std::unexpected(TokenError{cmd_error("Client HTTP indisponible : {e}", {{"e", client.error()}}), false});
  options::HttpRequest req;
  req.method = "POST";
  req.url = trimmed_issuer(issuer) + "/token";
  req.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  req.body = form_body(form);
  auto answer = client->send(req);
  if (!answer) return std::unexpected(TokenError{unreachable_error(options::transport_error_text(answer.error())), false});
  // Made valid UTF-8 first, because parts of the body can end up in a message shown to the user.
  std::string body = base::utf8_lossy(answer->body);
  long status = answer->status;
  if (status >= 200 && status <= 299) {
    auto r = parse_token_response(body);
    if (!r) return std::unexpected(TokenError{cmd_error("Réponse /token illisible : {e}", {{"e", r.error()}}), false});
    // Registered before the result leaves this function, so later messages can be masked from the
    // start.
    options::remember_secret(r->access_token);
    if (r->refresh_token) options::remember_secret(*r->refresh_token);
    return *r;
  }
  std::string detail;
  bool have = false;
  auto j = json::parse(body, nullptr, false);
  if (!j.is_discarded() && j.is_object()) {
    // "error_description" wins whenever it is present. If it is not a string, "error" is not tried
    // and the start of the body is used below.
    const json* v = j.contains("error_description") ? &j["error_description"] : j.contains("error") ? &j["error"] : nullptr;
    if (v && v->is_string()) {
      detail = v->get<std::string>();
      have = true;
    }
  }
  // The limit keeps a long answer, such as an HTML error page, from filling the message.
  if (!have) detail = first_chars(body, 200);
  // Only these two statuses show the server's own detail; the other error statuses get a general
  // request to try again.
  if (status == 400 || status == 401)
    return std::unexpected(TokenError{
        cmd_error("Connexion refusée par account (HTTP {status}) : {detail}",
                  {{"status", status_text(status)}, {"detail", detail}}),
        true});
  return std::unexpected(TokenError{
      cmd_error("Le serveur de connexion ne répond pas correctement (HTTP {status}), réessayez dans un instant.",
                {{"status", status_text(status)}}),
      false});
}

}  // namespace

std::expected<TokenResponse, TokenError> token_request(std::string_view issuer, const FormPairs& form) {
  // The account server may quote the grant it refuses in its error_description.
  for (const auto& [name, value] : form)
    if (name == "refresh_token" || name == "code" || name == "code_verifier") options::remember_secret(value);
  auto answer = token_exchange(issuer, form);
  // Every error path of token_exchange comes through here, so none of them has to mask its own
  // text.
  if (!answer) answer.error().message.message = options::mask_secrets(answer.error().message.message);
  return answer;
}

// user_uuid, email and technical_id must be present as strings, and each has its own message when
// it is not. The remaining claims are optional, and one of the wrong type counts as absent. The
// caller must have verified the token.
Result<UserProfile> profile_from_claims(const json& claims) {
  auto text = [&](const char* k) -> std::optional<std::string> {
    if (!claims.is_object()) return std::nullopt;
    auto it = claims.find(k);
    if (it == claims.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto uuid = text("user_uuid");
  if (!uuid) return std::unexpected(cmd_error("Identité SSO incomplète : user_uuid manquant."));
  auto email = text("email");
  if (!email) return std::unexpected(cmd_error("Identité SSO incomplète : email manquant."));
  auto tech = text("technical_id");
  if (!tech) return std::unexpected(cmd_error("Aucun compte Rovure n'est associé à votre profil. Contactez le support."));
  std::optional<std::string> on_behalf_of;
  // A claim that is not an object is ignored without an error.
  if (auto obo = claims.find("on_behalf_of"); obo != claims.end() && obo->is_object()) {
    // "company" is used only when "name" is absent; the presence of "name" decides, not its type.
    auto chosen = obo->contains("name") ? obo->find("name") : obo->find("company");
    if (chosen != obo->end() && chosen->is_string()) on_behalf_of = chosen->get<std::string>();
  }
  // Administrator rights need the boolean true: an absent claim, the string "true" or the number 1
  // all give false.
  auto admin = claims.find("is_admin");
  return UserProfile{.userUuid = std::move(*uuid),
                     .email = std::move(*email),
                     .technicalId = std::move(*tech),
                     .onBehalfOf = std::move(on_behalf_of),
                     .accountName = text("account_name"),
                     .isAdmin = admin != claims.end() && admin->is_boolean() && admin->get<bool>(),
                     .timezone = text("zoneinfo"),
                     .locale = text("locale")};
}

// Collects the keys that could have signed the token, then tries them in turn until one passes
// every check. A failure that another key might avoid is noted in last_err and the loop goes on;
// an expired token or an incomplete profile ends it at once.
Result<UserProfile> verify_id_token_with(const OAuthConfig& config, std::string_view id_token, const json& header,
                                         const json& jwks, std::uint64_t now) {
  if (!jwks.is_object() || !jwks.contains("keys") || !jwks["keys"].is_array())
    return std::unexpected(cmd_error("JWKS illisible : {e}", {{"e", "missing field `keys`"}}));
  // The pointers refer to elements inside `jwks`, which must not change or go away while they are
  // in use.
  std::vector<const json*> candidates;
  auto kid = header.find("kid");
  // Published keys are narrowed down first: a key whose "use" is present and not "sig" is out,
  // while one without "use" stays.
  for (const auto& key : jwks["keys"]) {
    // A key published for another use (encryption) never verifies a signature.
    if (auto use = key.is_object() ? key.find("use") : key.end(); key.is_object() && use != key.end() && *use != "sig")
      continue;
    // A token that names no key is tried against every remaining one. Entries that are not objects
    // get in this way too, and verify_rs256 then refuses them.
    if (kid == header.end()) {
      candidates.push_back(&key);
      continue;
    }
    auto k = key.is_object() ? key.find("kid") : key.end();
    // Both ids have to be strings, so a "kid" of another type in the token matches no key.
    if (key.is_object() && k != key.end() && k->is_string() && kid->is_string() && *k == *kid)
      candidates.push_back(&key);
  }
  if (candidates.empty())
    return std::unexpected(cmd_error("id_token : aucune clé de signature correspondante publiée par account."));

  // Split once, before the loop. A failure is reported through last_err, so it gets the same
  // wording as the other refusals.
  auto parts = split_jwt(id_token);
  std::string issuer = trimmed_issuer(config.issuerUrl);
  std::string last_err;
  for (const json* key : candidates) {
    if (!parts) {
      last_err = parts.error();
      continue;
    }
    auto alg = parts->header.find("alg");
    // The token's header does not get to choose the algorithm: anything other than RS256 is
    // refused before a key is used.
    if (alg == parts->header.end() || !alg->is_string() || *alg != "RS256") {
      last_err = "InvalidAlgorithm";
      continue;
    }
    // The signature comes before the claims, so nothing in the payload is acted on until a
    // published key has confirmed it.
    auto sig = verify_rs256(*key, parts->signing_input, parts->signature);
    if (!sig) {
      last_err = sig.error();
      continue;
    }
    const json& claims = parts->payload;
    auto exp = claims.find("exp");
    if (exp == claims.end() || !exp->is_number()) {
      last_err = "Missing required claim: exp";
      continue;
    }
    // Tolerates a clock up to 300 seconds ahead: with exp at 1000, now at 1300 passes and 1301 is
    // refused. It returns at once because the signature already held, and another key would not
    // change the time. Doubles also accept a fractional exp.
    if (exp->get<double>() + 300.0 < double(now)) return std::unexpected(cmd_error(clock_message));
    auto iss = claims.find("iss");
    // An exact string comparison: the configured issuer has lost its trailing slashes, while the
    // claim is taken as it stands.
    if (iss == claims.end() || !iss->is_string() || *iss != issuer) {
      last_err = "InvalidIssuer";
      continue;
    }
    auto aud = claims.find("aud");
    // The audience may be one string or a list; a single entry equal to our client id is enough.
    // An absent claim fails.
    bool aud_ok = false;
    if (aud != claims.end() && aud->is_string()) aud_ok = *aud == config.clientId;
    if (aud != claims.end() && aud->is_array())
      for (const auto& a : *aud) aud_ok = aud_ok || (a.is_string() && a == config.clientId);
    if (!aud_ok) {
      last_err = "InvalidAudience";
      continue;
    }
    return profile_from_claims(claims);
  }
  // With several candidates the message describes only the last one tried.
  return std::unexpected(cmd_error("id_token refusé : {last_err}", {{"last_err", last_err}}));
}

// Reads the header before anything is verified, only to learn the key id and to refuse a malformed
// token without a network request. The full checks follow in verify_id_token_with.
Result<UserProfile> verify_id_token(const OAuthConfig& config, std::string_view id_token, std::uint64_t now) {
  json header;
  {
    auto dot = id_token.find('.');
    // Without a dot, substr takes the whole text. The dot is tested before the decoding result, so
    // such a token is reported as "InvalidToken" and not as a base64 error.
    auto bytes = base64url_decode(id_token.substr(0, dot));
    if (dot == std::string_view::npos) return std::unexpected(cmd_error("id_token illisible : {e}", {{"e", "InvalidToken"}}));
    if (!bytes) return std::unexpected(cmd_error("id_token illisible : {e}", {{"e", "Base64 error"}}));
    header = json::parse(*bytes, nullptr, false);
    if (header.is_discarded() || !header.is_object())
      return std::unexpected(cmd_error("id_token illisible : {e}", {{"e", "JSON error: invalid header"}}));
  }
  // The keys are requested on each call and not kept here, so a newly published signing key is
  // found at the next check.
  auto client = options::build_http_client(account_timeout_s);
  if (!client) return std::unexpected(cmd_error("Client HTTP indisponible : {e}", {{"e", client.error()}}));
  options::HttpRequest req;
  req.url = trimmed_issuer(config.issuerUrl) + "/.well-known/jwks.json";
  auto answer = client->send(req);
  if (!answer) return std::unexpected(cmd_error("JWKS injoignable : {e}", {{"e", options::transport_error_text(answer.error())}}));
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected(CmdError{"JWKS : " + error_status_text(answer->status, req.url)});
  auto jwks = json::parse(answer->body, nullptr, false);
  // Only the JSON syntax is checked here; a document without a "keys" array is refused in
  // verify_id_token_with.
  if (jwks.is_discarded()) return std::unexpected(cmd_error("JWKS illisible : {e}", {{"e", "invalid JSON"}}));
  return verify_id_token_with(config, id_token, header, jwks, now);
}

}  // namespace ruvarivedo::account
