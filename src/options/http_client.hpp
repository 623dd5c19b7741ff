#pragma once
// Every HTTP request of the core goes through a client built here: one user agent, one proxy
// choice, certificates checked against the roots compiled into the program.
//
//   auto client = options::blocking_client_builder(120);
//   if (!client) ... "Client HTTP indisponible : {e}" with client.error()
//   auto r = client->send({.method = "POST", .url = u, .headers = {{"Content-Type", "application/json"}},
//                          .body = text});
//   if (!r) ... r.error().kind / r.error().detail
//
// A client is a plain value: copy it, share it between threads (each request uses its own handle).
// One that keeps its connection (`keeping_connection`) sends its requests, and its copies', one at
// a time over one handle, so that the pages of one reading go over one connection.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "options/options_records.hpp"

namespace ruvarivedo::options {


using Headers = std::vector<std::pair<std::string, std::string>>;

// Every field has its default: a request names only what it sets.
struct HttpRequest {
  std::string method = "GET";  // GET, HEAD, POST, PUT, PATCH, DELETE ...
  std::string url{};
  Headers headers{};           // names and values must not hold CR or LF
  std::string body{};          // sent when not empty, or always for POST/PUT/PATCH
  bool follow_redirects = false;
  // False: the request ends as soon as the status and headers are in (the body is not read).
  bool read_body = true;
  // Receives the body in pieces instead of `HttpResponse::body` (downloads); false stops the transfer.
  std::function<bool(std::string_view)> body_sink{};
  // Called once the final response's status and headers are in, before any of its body.
  std::function<void(long status, const Headers& headers)> on_head{};
  // Called as the request body goes out, with the number of its bytes sent so far.
  std::function<void(std::uint64_t sent)> on_upload{};
  std::optional<long> timeout_s{};  // replaces the client's total time-out for this request
  // Downloads that may be slow but must not hang: no total time-out, the transfer is cut only when
  // nothing arrives for this many seconds (and a connection takes no longer than that to make).
  std::optional<long> stall_timeout_s{};
  // True stops the transfer; asked about once a second, also while nothing arrives.
  std::function<bool()> cancelled{};
  // The most bytes of body taken, counted as they come out of the decoder (gzip, deflate, brotli,
  // zstd), so that a small compressed answer cannot grow past it either; past it the transfer
  // stops with TooLarge. None: the answer is taken whatever its size.
  std::optional<std::uint64_t> max_body_bytes{};
};

struct HttpResponse {
  long status = 0;
  Headers headers;  // of the final response, names as the server wrote them
  std::string body;
  // First header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

enum class TransportErrorKind {
  Timeout,      // the total time-out ran out
  Dns,          // the server's name did not resolve
  Connect,      // the connection was refused or could not be made (to the proxy when one is used)
  Certificate,  // the server's certificate was refused
  Proxy,        // the proxy's name did not resolve, or the proxy refused the tunnel or handshake
  InvalidUrl,   // the address is not an http or https URL
  TooLarge,     // the body went past the request's max_body_bytes
  Other,
};

// A request that got no response.
struct TransportError {
  TransportErrorKind kind = TransportErrorKind::Other;
  // The client's description, then " : " and the detail of the cause when there is one. Never
  // holds the proxy password.
  std::string detail;
  bool via_proxy = false;  // a manual proxy was in use
  int curl_code = 0;
  // The request began to go out: the connection (and any proxy tunnel and TLS handshake) was
  // made. False for a handshake that never completed, so the server cannot have seen it.
  bool request_sent = false;
};

// The failure in the user's language, for messages ("{e}" of the API's texts). libcurl's own
// wording ("Transferred a partial file") is kept only for failures without a name of ours.
std::string transport_error_text(const TransportError& e);

enum class ProxyUse { System, Direct, Manual };

// The handle whose open connections outlive a request; defined with the client.
struct KeptConnection;

struct HttpClient {
  std::string user_agent;
  long timeout_s = 30;
  ProxyUse proxy_use = ProxyUse::System;
  std::string proxy_url;                       // Manual only
  std::optional<std::string> proxy_username;   // Manual with authentication only
  std::optional<std::string> proxy_password;
  // Set by keeping_connection; shared by the copies.
  std::shared_ptr<KeptConnection> kept;

  std::expected<HttpResponse, TransportError> send(const HttpRequest& request) const;
};

// The client, keeping its connections open from one request to the next until its last copy is
// gone. Each request still starts from nothing but the open connection: no option, header, limit,
// time-out or failure of one request reaches the next, and a connection is used again only for the
// same host, port, proxy and certificate checks.
HttpClient keeping_connection(HttpClient client);

// From the current options.
std::expected<HttpClient, std::string> build_http_client(long timeout_s);
std::expected<HttpClient, std::string> blocking_client_builder(long timeout_s);
// From the given proxy settings (network diagnosis, connectors).
std::expected<HttpClient, std::string> blocking_client_builder_with(const Proxy& proxy, long timeout_s);

// scheme://host:port ("socks5h" for SOCKS5, so names resolve at the proxy); only in manual mode
// and when that makes a valid URL (a host that holds its own ":" does not).
std::optional<std::string> manual_proxy_url(const Proxy& proxy);

// The self-updater's proxy from the current options; nothing in the system and direct modes.
// The credentials stay apart from the URL: hand them to the transfer as separate settings.
struct UpdaterProxy {
  std::string url;
  std::optional<std::string> username;
  std::optional<std::string> password;
};
std::optional<UpdaterProxy> updater_proxy();

// Ruvarivedo/11.0.1 (linux; Desktop/11.0.1)
const std::string& user_agent();

}  // namespace ruvarivedo::options
