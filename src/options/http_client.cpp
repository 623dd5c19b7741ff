/*
 * Sends HTTP requests through libcurl under one set of proxy, certificate and time-out rules. The
 * builders turn proxy settings into an HttpClient value; send picks a new or a kept easy handle
 * and gives it to perform, which sets the options, runs the transfer and builds the response or a
 * TransportError. While it runs, libcurl calls the header, body and progress callbacks, which
 * share a Transfer on perform's stack and can stop it early, leaving flags that perform reads
 * afterwards to tell a wanted stop from a failure.
 */
#include "options/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>

#include "base/ascii_case.hpp"
#include "i18n/text.hpp"
#include "options/options.hpp"
#include "options/secret_mask.hpp"

namespace ruvarivedo::embedded {
extern const std::string_view trusted_roots_pem;
}

namespace ruvarivedo::options {
namespace {

constexpr const char* app_version = "11.0.1";

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The static makes the call once, even with several threads arriving together, and its outcome is
// kept: after a failure later calls return false without trying again.
bool global_init() {
  static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ok;
}

// A CR or LF inside a header or request line would end it early and turn what follows into a line
// of its own.
bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// What one request's callbacks and perform share. libcurl passes its address back as the user
// pointer, so it has to stay in place until the transfer returns.
struct Transfer {
  const HttpRequest* request = nullptr;
  HttpResponse response;
  // This and the two flags below record why a callback stopped the transfer, which libcurl's own
  // code does not tell.
  bool stopped_after_headers = false;
  bool sink_stopped = false;
  bool too_large = false;
  std::uint64_t received = 0;  // decoded body bytes
  CURL* easy = nullptr;
  std::uint64_t uploaded = 0;
  // What a callback threw (running out of memory, a caller's callback failing): held while the
  // transfer is stopped, since it must not cross libcurl's C frames, and thrown once it returns.
  std::exception_ptr thrown;
};

// A callback's work, what it throws caught and kept for after the transfer: `stop` is the value
// that tells libcurl to abort.
template <class Work>
auto guarded(Transfer* t, decltype(std::declval<Work>()()) stop, Work&& work) noexcept -> decltype(work()) {
  try {
    return work();
  } catch (...) {
    t->thrown = std::current_exception();
    return stop;
  }
}

// libcurl hands over one line at a time: the status line, the fields, then a blank line. A return
// value other than the line's size aborts the transfer.
size_t on_header_line(Transfer* t, std::string_view line) {
  if (line.starts_with("HTTP/")) {
    // A new response (after a redirect or an interim 1xx): only the last one's headers count.
    t->response.headers.clear();
    return line.size();
  }
  if (line == "\r\n" || line == "\n") {
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    bool interim = status >= 100 && status < 200;
    bool will_follow = t->request->follow_redirects && status >= 300 && status < 400;
    if (!interim && !will_follow && t->request->on_head) t->request->on_head(status, t->response.headers);
    if (!t->request->read_body && !interim && !will_follow) {
      // Stored here because perform returns this response at once in this case, without reaching
      // its own reading of the status.
      t->response.status = status;
      t->stopped_after_headers = true;
      return 0;  // ends the transfer here: the body is not wanted
    }
    return line.size();
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return line.size();
  auto name = line.substr(0, colon);
  auto value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
  t->response.headers.emplace_back(std::string(name), std::string(value));
  return line.size();
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  return guarded(t, size_t(0), [&] { return on_header_line(t, std::string_view(data, size * count)); });
}

size_t on_body_chunk(Transfer* t, std::string_view chunk) {
  // The room left is the limit minus what came before: with a limit of 100 and 80 received, 20
  // more bytes pass and 21 are refused whole. min keeps the unsigned subtraction from wrapping.
  if (const auto& limit = t->request->max_body_bytes; limit && chunk.size() > *limit - std::min(*limit, t->received)) {
    t->too_large = true;
    return 0;
  }
  t->received += chunk.size();
  if (t->request->body_sink) {
    if (!t->request->body_sink(chunk)) {
      t->sink_stopped = true;
      return 0;
    }
    return chunk.size();
  }
  t->response.body.append(chunk);
  return chunk.size();
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  return guarded(t, size_t(0), [&] { return on_body_chunk(t, std::string_view(data, size * count)); });
}

int on_transfer_progress(Transfer* t, curl_off_t ulnow) {
  // Asked first, so a cancelled request reports no more upload progress. It shares the flag of a
  // refusing sink and ends in the same error.
  if (t->request->cancelled && t->request->cancelled()) {
    t->sink_stopped = true;
    return 1;
  }
  if (t->request->on_upload && ulnow > 0 && std::uint64_t(ulnow) != t->uploaded) {
    t->uploaded = std::uint64_t(ulnow);
    t->request->on_upload(t->uploaded);
  }
  return 0;
}

int on_transfer_info(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  return guarded(t, 1, [&] { return on_transfer_progress(t, ulnow); });
}

// Groups libcurl's codes into the kinds that a message is chosen by. A failed TLS handshake,
// CURLE_SSL_CONNECT_ERROR, falls to Other; the diagnosis then looks for the word certificate in
// its text.
TransportErrorKind classify(CURLcode code, bool via_proxy) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return TransportErrorKind::Timeout;
    case CURLE_COULDNT_RESOLVE_HOST:
      return TransportErrorKind::Dns;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
      return TransportErrorKind::Proxy;
    case CURLE_COULDNT_CONNECT:
      return TransportErrorKind::Connect;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return TransportErrorKind::Certificate;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return TransportErrorKind::InvalidUrl;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      // An HTTP proxy that closes the tunnel shows up as a receive failure.
      return via_proxy ? TransportErrorKind::Proxy : TransportErrorKind::Other;
    default:
      return TransportErrorKind::Other;
  }
}

// Copies the settings into the client, so later option changes do not affect one already built.
std::expected<HttpClient, std::string> build(const Proxy& proxy, long timeout_s) {
  if (!global_init()) return std::unexpected(std::string("libcurl initialisation failed"));
  HttpClient c;
  c.user_agent = user_agent();
  c.timeout_s = timeout_s;
  if (proxy.mode == "direct") {
    c.proxy_use = ProxyUse::Direct;
  } else if (auto url = manual_proxy_url(proxy)) {
    c.proxy_use = ProxyUse::Manual;
    c.proxy_url = *url;
    // Credentials are set only with authentication on and a user name present; a password missing
    // from the store becomes an empty one.
    if (proxy.auth && !proxy.username.empty()) {
      c.proxy_username = proxy.username;
      c.proxy_password = stored_proxy_password().value_or(std::string());
    }
  } else {
    c.proxy_use = ProxyUse::System;
  }
  return c;
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  for (auto& [n, v] : headers)
    if (base::equal_ignoring_ascii_case(n, name)) return v;
  return std::nullopt;
}

const std::string& user_agent() {
  static const std::string ua = std::string("Ruvarivedo/") + app_version + " (linux; Desktop/" + app_version + ")";
  return ua;
}

std::optional<std::string> manual_proxy_url(const Proxy& proxy) {
  if (proxy.mode != "manual") return std::nullopt;
  // socks5h leaves the resolving of target names to the proxy, where plain socks5 would resolve
  // them on this computer.
  std::string url = (proxy.kind == "socks5" ? "socks5h" : "http") + std::string("://") + proxy.host + ":" +
                    std::to_string(proxy.port);
  std::unique_ptr<CURLU, UrlDeleter> u(curl_url());
  // The flag lets the parser accept a scheme that this libcurl was built without; parsing is all
  // that is wanted here.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::nullopt;
  // What was parsed must be what was meant: the port we wrote and no path (a host holding its own
  // ":" or "/" is not a proxy address).
  bool same = false;
  char* port = nullptr;
  if (curl_url_get(u.get(), CURLUPART_PORT, &port, 0) == CURLUE_OK && port) {
    // A host of a/b with port 8080 puts the port inside the path: libcurl then finds no port, same
    // stays false and the result is none.
    same = std::to_string(proxy.port) == port;
    curl_free(port);
  }
  char* path = nullptr;
  if (curl_url_get(u.get(), CURLUPART_PATH, &path, 0) == CURLUE_OK && path) {
    same = same && (std::strcmp(path, "/") == 0 || *path == 0);
    curl_free(path);
  }
  if (!same || proxy.host.empty()) return std::nullopt;
  return url;
}

std::expected<HttpClient, std::string> build_http_client(long timeout_s) {
  return build(current_options().proxy, timeout_s);
}

std::expected<HttpClient, std::string> blocking_client_builder(long timeout_s) {
  return build(current_options().proxy, timeout_s);
}

std::expected<HttpClient, std::string> blocking_client_builder_with(const Proxy& proxy, long timeout_s) {
  return build(proxy, timeout_s);
}

// Gives none unless a manual proxy has a usable address. Unlike in build, a missing password stays
// none instead of becoming empty.
std::optional<UpdaterProxy> updater_proxy() {
  auto proxy = current_options().proxy;
  auto url = manual_proxy_url(proxy);
  if (!url) return std::nullopt;
  UpdaterProxy out{*url, std::nullopt, std::nullopt};
  if (proxy.auth && !proxy.username.empty()) {
    out.username = proxy.username;
    out.password = stored_proxy_password();
  }
  return out;
}

std::string transport_error_text(const TransportError& e) {
  const char* french = nullptr;
  switch (e.curl_code) {
    case CURLE_UNSUPPORTED_PROTOCOL: french = "adresse d'un protocole non pris en charge"; break;
    case CURLE_URL_MALFORMAT: french = "adresse invalide"; break;
    case CURLE_COULDNT_RESOLVE_PROXY: french = "nom du proxy introuvable"; break;
    case CURLE_COULDNT_RESOLVE_HOST: french = "nom du serveur introuvable"; break;
    case CURLE_COULDNT_CONNECT: french = "connexion refusée ou impossible"; break;
    case CURLE_PARTIAL_FILE: french = "la connexion a été coupée avant la fin de la réponse"; break;
    case CURLE_GOT_NOTHING: french = "le serveur a fermé la connexion sans répondre"; break;
    case CURLE_SEND_ERROR: french = "la connexion a été coupée pendant l'envoi"; break;
    case CURLE_RECV_ERROR: french = "la connexion a été coupée pendant la réception"; break;
    case CURLE_SSL_CONNECT_ERROR: french = "échec de la connexion sécurisée (TLS)"; break;
    case CURLE_PEER_FAILED_VERIFICATION: french = "certificat du serveur refusé"; break;
    case CURLE_BAD_CONTENT_ENCODING: french = "contenu compressé illisible"; break;
    case CURLE_OPERATION_TIMEDOUT: french = "délai dépassé"; break;
    default: break;
  }
  // Overrides the switch: a body over the limit carries libcurl's write error code, which has no
  // sentence above.
  if (e.kind == TransportErrorKind::TooLarge) french = "réponse trop volumineuse";
  if (!french) return e.detail;
  return i18n::translate_owned(french);
}

namespace {

TransportError failure(const HttpClient& client, TransportErrorKind kind, std::string detail, int code = 0,
                       bool sent = false) {
  return TransportError{kind, std::move(detail), client.proxy_use == ProxyUse::Manual, code, sent};
}

// One request on a handle that holds no option: what the client and the request ask, set afresh.
std::expected<HttpResponse, TransportError> perform(const HttpClient& client, CURL* h, const HttpRequest& request) {
  const auto& user_agent = client.user_agent;
  const auto timeout_s = client.timeout_s;
  const auto proxy_use = client.proxy_use;
  const auto& proxy_url = client.proxy_url;
  const auto& proxy_username = client.proxy_username;
  const auto& proxy_password = client.proxy_password;
  bool via_proxy = proxy_use == ProxyUse::Manual;
  auto fail_with = [&](TransportErrorKind kind, std::string detail, int code = 0, bool sent = false) {
    return std::unexpected(failure(client, kind, std::move(detail), code, sent));
  };

  std::unique_ptr<curl_slist, ListDeleter> list;
  auto add_header = [&](const std::string& line) {
    curl_slist* next = curl_slist_append(list.get(), line.c_str());
    // Once the list has a first entry, the returned pointer is that same head, so ownership is
    // released before reset, which would otherwise free the list just extended. On failure the old
    // list stays owned.
    if (next) {
      (void)list.release();
      list.reset(next);
    }
    return next != nullptr;
  };
  for (auto& [name, value] : request.headers) {
    if (name.empty() || has_line_break(name) || has_line_break(value))
      return fail_with(TransportErrorKind::Other, "invalid request header");
    // libcurl reads a name followed by a semicolon as a header with no value; a colon with nothing
    // after it would remove the header instead.
    if (!add_header(value.empty() ? name + ";" : name + ": " + value))
      return fail_with(TransportErrorKind::Other, "out of memory");
  }
  add_header("Expect:");  // no 100-continue round trip before bodies
  // A request without a body says nothing about a body's type: libcurl would otherwise announce
  // a form for every POST.
  bool typed = false;
  for (auto& [name, value] : request.headers) typed = typed || base::equal_ignoring_ascii_case(name, "Content-Type");
  if (request.body.empty() && !typed) add_header("Content-Type:");
  if (has_line_break(request.method) || has_line_break(request.url))
    return fail_with(TransportErrorKind::InvalidUrl, "invalid request line");

  Transfer t;
  t.request = &request;
  t.easy = h;
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  // Other schemes libcurl may know, such as file or ftp, are refused, and for redirects too by the
  // matching setting further down.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps libcurl from using signals for time-outs, which is unfit for a program that runs
  // transfers in several threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
  // A long transfer may take as long as it needs while data moves. With 30, the connection must be
  // made within 30 seconds, and a rate under 1 byte per second for 30 seconds ends the transfer.
  if (request.stall_timeout_s) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 0L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, *request.stall_timeout_s);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, *request.stall_timeout_s);
  } else {
    curl_easy_setopt(h, CURLOPT_TIMEOUT, request.timeout_s.value_or(timeout_s));
  }
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  // libcurl does not copy the list, so it must live until the transfer is over; the body given
  // further down is not copied either.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
  if (request.follow_redirects) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  }

  // Certificates: only the roots compiled into the program.
  curl_blob roots{const_cast<char*>(embedded::trusted_roots_pem.data()), embedded::trusted_roots_pem.size(),
                  CURL_BLOB_NOCOPY};
  curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &roots);
  // Null removes the certificate directory libcurl may have been built with, which would add roots
  // of its own.
  curl_easy_setopt(h, CURLOPT_CAPATH, static_cast<char*>(nullptr));
  curl_easy_setopt(h, CURLOPT_PROXY_CAINFO_BLOB, &roots);
  curl_easy_setopt(h, CURLOPT_PROXY_CAPATH, static_cast<char*>(nullptr));

  switch (proxy_use) {
    case ProxyUse::Direct:
      curl_easy_setopt(h, CURLOPT_PROXY, "");  // also ignores the proxy environment variables
      break;
    case ProxyUse::Manual:
      curl_easy_setopt(h, CURLOPT_PROXY, proxy_url.c_str());
      curl_easy_setopt(h, CURLOPT_NOPROXY, "");  // every address goes through it
      if (proxy_username) {
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxy_username->c_str());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxy_password ? proxy_password->c_str() : "");
        curl_easy_setopt(h, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
      }
      break;
    case ProxyUse::System:
      break;  // libcurl reads http_proxy, https_proxy, all_proxy and no_proxy itself
  }

  const std::string& m = request.method;
  // POST, PUT and PATCH carry a body even when it is empty, and so announce a length of 0; DELETE
  // does so only when it has content. GET and HEAD drop a body that was given.
  bool sends_body = m != "GET" && m != "HEAD" && (!request.body.empty() || m == "POST" || m == "PUT" || m == "PATCH");
  if (m == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (m == "HEAD") {
    // HEAD needs its own option: as a mere custom method libcurl would wait for a body that does
    // not come.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (m != "POST") {
    // This changes just the method's name; the POST fields below supply the body where there is
    // one. POST itself needs nothing here, as those fields already select it.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m.c_str());
  }
  if (sends_body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
  }
  if (request.on_upload || request.cancelled) {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_transfer_info);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    // libcurl skips the progress callback unless NOPROGRESS is turned off.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }

  CURLcode code = curl_easy_perform(h);
  // Order matters: a callback's exception and a wanted stop after the headers both come back as a
  // libcurl error, so they are dealt with before code is looked at.
  if (t.thrown) std::rethrow_exception(t.thrown);
  if (t.stopped_after_headers) return std::move(t.response);
  if (code != CURLE_OK) {
    // The pre-transfer time is set once everything before the request itself is done.
    curl_off_t pretransfer = 0;
    bool sent = curl_easy_getinfo(h, CURLINFO_PRETRANSFER_TIME_T, &pretransfer) == CURLE_OK && pretransfer > 0;
    std::string detail = curl_easy_strerror(code);
    std::string_view more(errbuf);
    while (!more.empty() && (more.back() == '\n' || more.back() == '\r')) more.remove_suffix(1);
    if (!more.empty() && more != detail) detail += " : " + std::string(more);
    // The flags go before classify, which would see just a write error or an abort and call them
    // Other.
    if (t.too_large) return fail_with(TransportErrorKind::TooLarge, "response body over the limit", code, sent);
    if (t.sink_stopped) return fail_with(TransportErrorKind::Other, "transfer stopped by the receiver", code, sent);
    // A proxy's own answer may quote the credentials it was given.
    return fail_with(classify(code, via_proxy), mask_secrets(detail), int(code), sent);
  }
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  t.response.status = status;
  return std::move(t.response);
}

}  // namespace

// One easy handle for the clients that share it; the mutex keeps it to one transfer at a time, as
// libcurl requires of a handle.
struct KeptConnection {
  std::mutex mutex;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy{nullptr, &curl_easy_cleanup};
};

// Copies of the returned client share the same handle, and so wait for one another's transfers.
HttpClient keeping_connection(HttpClient client) {
  client.kept = std::make_shared<KeptConnection>();
  return client;
}

std::expected<HttpResponse, TransportError> HttpClient::send(const HttpRequest& request) const {
  if (!global_init()) return std::unexpected(failure(*this, TransportErrorKind::Other, "libcurl initialisation failed"));
  if (kept) {
    // Held for the whole transfer, so a callback of this request must not call send on the same
    // client, whose mutex this thread already holds.
    std::lock_guard lock(kept->mutex);
    if (!kept->easy) kept->easy.reset(curl_easy_init());
    if (!kept->easy) return std::unexpected(failure(*this, TransportErrorKind::Other, "libcurl handle unavailable"));
    // Back to a fresh handle's options at once, also when a callback's failure is thrown on (they
    // point into this call's headers, buffers and callbacks); its open connections, name cache
    // and TLS sessions stay.
    struct Reset {
      CURL* easy;
      // Declared after the lock, so it runs before the unlock and the next sender finds the
      // options already reset.
      ~Reset() { curl_easy_reset(easy); }
    } reset{kept->easy.get()};
    return perform(*this, kept->easy.get(), request);
  }
  // A handle per call lets several threads use one client at once, at the cost of a new connection
  // each time.
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return std::unexpected(failure(*this, TransportErrorKind::Other, "libcurl handle unavailable"));
  return perform(*this, easy.get(), request);
}

}  // namespace ruvarivedo::options
