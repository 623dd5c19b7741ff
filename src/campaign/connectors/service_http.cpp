/*
 * Sends the connectors' requests and turns the answers into JSON or a translated message.
 * service_get_json goes through send_connector_request, which limits the size of the request's
 * head and follows redirects itself, one checked step at a time. Addresses are split, compared and
 * resolved by libcurl's URL parser, and a text it refuses gives no value. The remaining functions
 * build queries and a Basic header, and read a page count from a header.
 */
#include "campaign/connectors/service_http.hpp"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <memory>

#include "base/ascii_case.hpp"
#include "base/outside_json.hpp"
#include "base/percent_codec.hpp"
#include "i18n/text.hpp"
#include "options/options.hpp"
#include "options/secret_mask.hpp"

namespace ruvarivedo::connectors {
namespace {

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

// libcurl allocates the text it returns, so it is copied and then released with curl_free. A part
// the address lacks gives no value.
std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* out = nullptr;
  if (curl_url_get(u, which, &out, flags) != CURLUE_OK || !out) return std::nullopt;
  std::string s(out);
  curl_free(out);
  return s;
}

// With no flags set, libcurl refuses a text without a scheme, so "shop/x" gives null.
Url parsed(std::string_view text) {
  Url u(curl_url());
  std::string s(text);
  if (!u || curl_url_set(u.get(), CURLUPART_URL, s.c_str(), 0) != CURLUE_OK) return nullptr;
  return u;
}

bool is_redirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

// Every place the address may show in a library's text: whole, and without its query.
std::string without_address(std::string text, std::string_view url) {
  auto erase_all = [&](std::string_view what) {
    // An empty text is found at every position and erasing it removes nothing: the loop below
    // would never end.
    if (what.empty()) return;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
  };
  erase_all(url);
  if (auto q = url.find('?'); q != std::string_view::npos) {
    erase_all(url.substr(q));
    erase_all(url.substr(0, q));
  }
  return text;
}

}  // namespace

std::expected<options::HttpClient, std::string> connector_http_client(long timeout_s) {
  auto client = options::blocking_client_builder_with(options::current_options().proxy, timeout_s);
  if (!client) return client;
  return options::keeping_connection(std::move(*client));
}

std::expected<options::HttpResponse, RequestFailure> send_connector_request(const options::HttpClient& client,
                                                                            options::HttpRequest request) {
  // The client must not follow redirects by itself: the headers may carry a key, and each new
  // address is checked below before they are sent to it.
  request.follow_redirects = false;
  if (!request.max_body_bytes) request.max_body_bytes = connector_answer_bytes;
  // The first address counts: five redirects at most in a row.
  for (int visited = 1;; ++visited) {
    // Counted again at each step, since a redirect changes the address. The 4 stands for the ": "
    // and the line end of a header: a 6-byte name with a 32-byte value counts for 42.
    std::size_t head = request.url.size() + request.method.size();
    for (const auto& [name, value] : request.headers) head += name.size() + value.size() + 4;
    if (head > connector_request_head_bytes) return std::unexpected(RequestFailure{{}, head});
    auto r = client.send(request);
    if (!r) return std::unexpected(RequestFailure{std::move(r.error())});
    // `visited` is 1 for the first request, so the sixth answer is returned even if it is another
    // redirect.
    if (!is_redirect(r->status) || visited >= 6) return std::move(*r);
    auto location = r->header("Location");
    if (!location) return std::move(*r);
    auto from = url_origin(request.url);
    auto target_url = resolve_url(request.url, *location);
    auto to = target_url ? url_origin(*target_url) : std::nullopt;
    // Only the same host and port are followed, and never from https to another scheme. A move
    // from http to https on default ports is not followed either, as 80 and 443 differ. The caller
    // then gets the redirect itself as the answer.
    if (!from || !to || from->host != to->host || from->port != to->port || (from->scheme == "https" && to->scheme != "https"))
      return std::move(*r);
    request.url = std::move(*target_url);
    // A 303 asks for the result to be fetched with GET; the other redirects repeat the method and
    // body unchanged.
    if (r->status == 303) {
      request.method = "GET";
      request.body.clear();
    }
  }
}

std::string request_too_long(std::string_view service, std::size_t head_bytes) {
  const i18n::Placeholders params = {{"n", i18n::format_thousands(std::int64_t(head_bytes))},
                               {"max", i18n::format_thousands(std::int64_t(connector_request_head_bytes))},
                               {"service", std::string(service)}};
  if (service == "Site")  // a shop named by its address
    return i18n::user_message(
        "Demande non envoyée au site : une valeur donnée est trop longue ({n} octets dans l'adresse et les en-têtes de la "
        "demande, {max} au plus).",
        params);
  return i18n::user_message(
      "Demande non envoyée à {service} : une valeur donnée est trop longue ({n} octets dans l'adresse et les en-têtes de la "
      "demande, {max} au plus).",
      params);
}

std::string out_of_memory_message(std::string_view service) {
  return i18n::user_message("Mémoire insuffisante pour lire la réponse de {service} : lecture arrêtée.",
                            {{"service", std::string(service)}});
}

std::string service_unreachable(std::string_view service, const RequestFailure& failure, std::string_view url) {
  // Tested first: a head size is set only when the request was refused before sending, and the
  // transport error is then blank.
  if (failure.head_bytes) return request_too_long(service, failure.head_bytes);
  const options::TransportError& e = failure.transport;
  if (e.kind == options::TransportErrorKind::TooLarge)
    return i18n::user_message("{service} a renvoyé une réponse trop volumineuse (plus de {n} Mo) : lecture arrêtée.",
                              {{"service", std::string(service)}, {"n", std::to_string(connector_answer_bytes >> 20)}});
  // The address is removed before the masking, which could alter a key inside it so that it no
  // longer matched.
  std::string detail = options::mask_secrets(without_address(options::transport_error_text(e), url));
  return i18n::user_message("{service} injoignable : {e}", {{"service", std::string(service)}, {"e", std::move(detail)}});
}

std::expected<json, std::string> service_get_json(const options::HttpClient& client, options::HttpRequest request,
                                                  std::string_view service) {
  request.method = "GET";
  request.headers.emplace_back("Accept", "application/json");
  // Copied because `request` is moved away on the next line, and a failure message needs the
  // address to remove it.
  const std::string url = request.url;
  auto r = send_connector_request(client, std::move(request));
  if (!r) return std::unexpected(service_unreachable(service, r.error(), url));
  const std::string name(service);
  if (r->status == 401 || r->status == 403)
    return std::unexpected(i18n::user_message("{service} refuse l'accès : vérifiez les identifiants de l'API.", {{"service", name}}));
  // A redirect that was not followed ends here too, reported with its own status such as 302.
  if (r->status < 200 || r->status > 299)
    return std::unexpected(i18n::user_message("{service} a répondu par une erreur (HTTP {status}).",
                                              {{"service", name}, {"status", std::to_string(r->status)}}));
  json body = parse_service_json(r->body);
  // Only unreadable text fails; a valid answer of any JSON type, even null, is passed on.
  if (body.is_discarded()) return std::unexpected(i18n::user_message("Réponse de {service} illisible.", {{"service", name}}));
  return body;
}

json parse_service_json(std::string_view text, const std::function<bool(std::size_t, std::string_view)>& keep) {
  auto parsed = base::read_outside_json(text, {.keep = keep});
  // Lack of memory is thrown rather than returned as a discarded value, which callers would take
  // for a malformed answer.
  if (!parsed && parsed.error() == base::outside_json_out_of_memory) throw std::bad_alloc();
  return parsed ? std::move(*parsed) : json(json::value_t::discarded);
}

std::optional<UrlOrigin> url_origin(std::string_view url) {
  auto u = parsed(url);
  if (!u) return std::nullopt;
  auto scheme = part(u.get(), CURLUPART_SCHEME);
  auto host = part(u.get(), CURLUPART_HOST);
  auto port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme) return std::nullopt;
  UrlOrigin out{base::lower_ascii(*scheme), base::lower_ascii(host.value_or("")), 0};
  if (port) out.port = std::strtol(port->c_str(), nullptr, 10);
  return out;
}

std::optional<std::string> parse_absolute_url(std::string_view text) {
  auto u = parsed(text);
  if (!u) return std::nullopt;
  return part(u.get(), CURLUPART_URL);
}

std::optional<std::string> resolve_url(std::string_view base, std::string_view reference) {
  auto u = parsed(base);
  if (!u) return std::nullopt;
  std::string ref(reference);
  if (curl_url_set(u.get(), CURLUPART_URL, ref.c_str(), 0) != CURLUE_OK) return std::nullopt;
  return part(u.get(), CURLUPART_URL);
}

std::string with_query(std::string_view url, const QueryPairs& pairs) {
  std::string out(url);
  // Tells whether the first pair needs "?" or "&": an address ending in "?a=1" goes on with
  // "&b=2".
  bool has_query = out.find('?') != std::string::npos;
  for (const auto& [name, value] : pairs) {
    out += has_query ? '&' : '?';
    has_query = true;
    out += percent_encode(name);
    out += '=';
    out += percent_encode(value);
  }
  return out;
}

std::string basic_authorization(std::string_view user, std::string_view password) {
  std::string plain = std::string(user) + ":" + std::string(password);
  // Four characters for each group of three bytes, even a partial one, plus the zero byte
  // EVP_EncodeBlock writes at the end. The 5 bytes of "ab:cd" need 9, and the resize below keeps
  // the 8 returned.
  std::string out(4 * ((plain.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size()));
  out.resize(static_cast<std::size_t>(n));
  return "Basic " + out;
}

// Accepts digits with blanks around them and one leading "+": " +12 " gives 12, while "-1", "1.5"
// and an empty value give none.
std::optional<std::uint32_t> header_page_count(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  for (unsigned char c : *value)
    if (!(c == '\t' || (c >= 0x20 && c < 0x7f))) return std::nullopt;
  std::string_view s = *value;
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  // Ten digits are enough for the largest 32-bit value and cannot overflow the 64-bit sum. Leading
  // zeros count towards the ten.
  if (s.empty() || s.size() > 10) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + std::uint64_t(c - '0');
  }
  // Ten digits can still be too many: 4294967295 is accepted and 4294967296 is refused.
  if (n > 0xffffffffull) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

}  // namespace ruvarivedo::connectors
