#pragma once
// The connectors' way to the outside services: a client with the application's proxy and user
// agent and a time-out per call, redirects followed only within the same origin, addresses
// built and compared with libcurl's URL parser, and the common answers of a JSON GET.
#include <cstdint>
#include <expected>
#include <new>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "options/http_client.hpp"

namespace ruvarivedo::connectors {

using json = nlohmann::json;
using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The most bytes one answer of a service may hold (a page, a token): a service that answers more,
// compressed or not, is cut off there.
inline constexpr std::uint64_t connector_answer_bytes = std::uint64_t(32) << 20;

// The most bytes the address and headers of one request may hold together. No service's request
// comes near it; a longer one carries a value typed or saved by mistake, and the HTTP library
// would refuse it as if it ran out of memory.
inline constexpr std::size_t connector_request_head_bytes = 64 * 1024;

// A request that got no answer: the transport's failure, or the request was not sent because its
// address and headers passed connector_request_head_bytes (`head_bytes`, their length).
struct RequestFailure {
  options::TransportError transport;
  std::size_t head_bytes = 0;
};

// The client of one connector call, its pages over one connection kept open (the service's
// answer to one page never reaches the next); the failure is the HTTP library's own text.
std::expected<options::HttpClient, std::string> connector_http_client(long timeout_s);

// Sends the request, its answer bounded by connector_answer_bytes unless it names a limit of its
// own, following at most five redirects, and only those that stay on the same
// host and port and never leave https; a redirect refused is the answer.
// A request whose address and headers are too long is not sent.
std::expected<options::HttpResponse, RequestFailure> send_connector_request(const options::HttpClient& client,
                                                                            options::HttpRequest request);

// "{service} injoignable : {e}", the request's address and remembered secrets kept out of {e};
// for an answer over its limit, "{service} a renvoyé une réponse trop volumineuse …"; for a
// request too long to send, "Demande non envoyée à {service} : une valeur donnée est trop longue …".
std::string service_unreachable(std::string_view service, const RequestFailure& e, std::string_view url);
// That last message alone ("au site" for the service "Site", a shop named by its address).
std::string request_too_long(std::string_view service, std::size_t head_bytes);

// "Mémoire insuffisante pour lire la réponse de {service} : lecture arrêtée."
std::string out_of_memory_message(std::string_view service);

// Runs a reader, its running out of memory (while reading an answer or keeping what it read)
// told as such rather than taken for an unreadable answer or an internal fault.
template <class Read>
auto memory_guarded(std::string_view service, Read&& read) -> decltype(read()) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory_message(service));
  }
}

// GET with "Accept: application/json" and the common failure messages (401 and 403 as a
// refusal of the credentials, another status, a body that is not JSON).
std::expected<json, std::string> service_get_json(const options::HttpClient& client, options::HttpRequest request,
                                                  std::string_view service);

// An answer's body read as JSON, nesting bounded (walking or writing a value recurses per level);
// discarded when it is not JSON or nests too deep; std::bad_alloc when memory runs out. `keep`, when given, names the members built
// (see base::OutsideJsonOptions): the rest of the answer is checked, never built.
json parse_service_json(std::string_view text, const std::function<bool(std::size_t depth, std::string_view key)>& keep = {});

// Scheme, host and port (the scheme's default when none is written), lower-cased.
struct UrlOrigin {
  std::string scheme, host;
  long port = 0;
  bool operator==(const UrlOrigin&) const = default;
};
std::optional<UrlOrigin> url_origin(std::string_view url);
// An absolute URL in libcurl's normal form, or nothing.
std::optional<std::string> parse_absolute_url(std::string_view text);
// `reference` resolved against `base` (an absolute address, or a path relative to base's path).
std::optional<std::string> resolve_url(std::string_view base, std::string_view reference);
// The address with the pairs appended to its query, form-encoded, in order.
std::string with_query(std::string_view url, const QueryPairs& pairs);

// "Basic " and the base64 of "user:password".
std::string basic_authorization(std::string_view user, std::string_view password);

// A page count announced in a header: visible ASCII or tabs only, trimmed, an optional "+", then
// decimal digits that fit 32 bits; nothing otherwise.
std::optional<std::uint32_t> header_page_count(const std::optional<std::string>& value);

}  // namespace ruvarivedo::connectors
