/*
 * Carries the calls to the API, from the bearer token to a decoded result or a worded error. The
 * JSON calls go through request, which prepares a client, sends with exchange, decodes the answer,
 * checks its shape and logs the outcome. Uploads and downloads have their own paths because they
 * report progress and use a longer-lived transfer timeout constant. The reauth variant may post a
 * second time with a renewed token. Each of these paths starts with prepare, which refuses a
 * caller without a token before anything is sent.
 */
#include "account/api_client.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <new>
#include <fmt/format.h>

#include "account/access_token.hpp"
#include "account/answer_shape.hpp"
#include "account/crypto.hpp"
#include "account/tokens.hpp"
#include "base/outside_json.hpp"
#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "i18n/text.hpp"
#include "options/http_client.hpp"
#include "options/log.hpp"
#include "options/secret_mask.hpp"

namespace ruvarivedo::account {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

CmdError demo_mode() {
  return cmd_error(
      "Mode démo : pas de connexion à l'API Ruvarivedo. Connectez-vous avec votre compte Rovure.");
}

// Holds its own copy of the token, which the reauth loop replaces between two attempts while
// keeping the same client.
struct Prepared {
  options::HttpClient client;
  std::string token;
};

// Zero or less leaves the caller's timeout alone; a positive value replaces it, even if it is
// longer. Atomic, so that it can be set while other threads make calls.
std::atomic<long> g_test_timeout_s{0};

// The token is registered with remember_secret before any request exists, so that mask_secrets
// already knows it when an error text is built.
Result<Prepared> prepare(const ApiAccess& api, long timeout_s) {
  if (!api.token) return std::unexpected(demo_mode());
  if (long shorter = g_test_timeout_s.load(); shorter > 0) timeout_s = shorter;
  auto client = options::blocking_client_builder(timeout_s);
  if (!client) return std::unexpected(cmd_error("Client HTTP indisponible : {e}", {{"e", client.error()}}));
  options::remember_secret(*api.token);
  return Prepared{std::move(*client), *api.token};
}

// A path may already carry a query: "/bounces?a=1" with the pair b=2 becomes "/bounces?a=1&b=2",
// and without the first query it becomes "/bounces?b=2".
std::string with_query(std::string url, const Pairs& query) {
  if (query.empty()) return url;
  return url + (url.find('?') == std::string::npos ? "?" : "&") + form_body(query);
}

// The initializer is positional, so its order must follow HttpFailure's members. Connect, Dns,
// Proxy and Certificate are folded into one flag; a timeout and an invalid URL each keep their
// own.
HttpFailure failure_of(const options::TransportError& e) {
  using K = options::TransportErrorKind;
  return HttpFailure{options::transport_error_text(e), e.kind == K::Timeout,
                     e.kind == K::Connect || e.kind == K::Dns || e.kind == K::Proxy || e.kind == K::Certificate,
                     e.kind == K::InvalidUrl, e.request_sent};
}

// Sends the request and gathers what came back. A failure once the answer's head is in is a
// broken body rather than no answer.
ApiOutcome exchange(const Prepared& p, options::HttpRequest req) {
  // The token is added here, so callers of exchange must not set an Authorization header
  // themselves.
  req.headers.insert(req.headers.begin(), {"Authorization", "Bearer " + p.token});
  req.follow_redirects = false;  // the bearer token never goes to another host
  std::string body;
  std::optional<long> head_status;
  // The callbacks refer to locals of this function, which works because send returns only when the
  // transfer is over.
  req.on_head = [&](long status, const options::Headers&) { head_status = status; };
  req.body_sink = [&](std::string_view chunk) {
    body.append(chunk);
    return true;
  };
  auto r = p.client.send(req);
  ApiOutcome out;
  if (!r) {
    // head_status separates the two failures: set, the server answered and its status is kept;
    // unset, there was no answer at all. The partial body is dropped in both cases.
    if (head_status) {
      out.status = *head_status;
      out.body_failure = failure_of(r.error());
    } else {
      out.transport = failure_of(r.error());
    }
    return out;
  }
  out.status = r->status;
  out.body = std::move(body);
  return out;
}

long elapsed_ms(Clock::time_point start) {
  return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

void log_call(std::string_view method, std::string_view path, const std::string& result, Clock::time_point start) {
  path = path.substr(0, path.find('?'));  // a query written into the path stays out of the log too
  options::log_line(fmt::format("API {} {} : {} ({} ms)", method, path, result, elapsed_ms(start)));
}

// A null pointer means the call succeeded.
std::string result_text(const CmdError* error) {
  if (!error) return "OK";
  if (is_auth_retry(*error)) return "401";
  return "\terreur : " + error->message;
}

// No address of the API comes near this: a longer one holds a value no field takes, and the HTTP
// client would refuse it as if it ran out of memory, which would read as an API out of reach.
constexpr std::size_t max_url_bytes = 16 * 1024;

Result<void> check_url_length(const std::string& url) {
  if (url.size() <= max_url_bytes) return {};
  return std::unexpected(cmd_error(
      "Demande non envoyée à l'API Ruvarivedo : une valeur donnée est trop longue ({n} octets dans l'adresse de la "
      "demande, {max} au plus).",
      {{"n", i18n::format_thousands(std::int64_t(url.size()))}, {"max", i18n::format_thousands(std::int64_t(max_url_bytes))}}));
}

// Only a decoded success is checked for its shape; an answer already turned into an error keeps
// that error. The early returns of prepare and of the length check leave no line in the log, since
// no call was made.
Result<json> request(const ApiAccess& api, std::string_view method, std::string_view path, const Pairs& query,
                     std::optional<std::pair<std::string, std::string>> body) {
  auto p = TRY(prepare(api, api_timeout_s));
  auto start = Clock::now();
  options::HttpRequest req;
  req.method = std::string(method);
  req.url = with_query(join_api_url(api.base, path), query);
  // Measured after the query is encoded, because escaping can make a value several times longer
  // than what was typed.
  TRY(check_url_length(req.url));
  if (body) {
    req.headers.emplace_back("Content-Type", body->first);
    req.body = std::move(body->second);
  }
  auto result = read_api_response(exchange(p, std::move(req)), path);
  if (result)
    if (auto wrong = unexpected_answer(method, path, *result)) result = std::unexpected(std::move(*wrong));
  log_call(method, path, result_text(result ? nullptr : &result.error()), start);
  return result;
}

std::pair<std::string, std::string> json_body(const json& body) { return {"application/json", body.dump()}; }

}  // namespace

void set_api_timeout_for_tests(long seconds) { g_test_timeout_s.store(seconds); }

// The base may end in any number of slashes, but the path must bring its own: "host/api//" and
// "/user" give "host/api/user".
std::string join_api_url(std::string_view base, std::string_view path) {
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base) + std::string(path);
}

Result<json> api_get(const ApiAccess& api, std::string_view path, const Pairs& query) {
  return request(api, "GET", path, query, std::nullopt);
}
// The pairs travel in the URL and so count towards its length limit; api_post_form puts them in
// the body, where that limit does not apply.
Result<json> api_post(const ApiAccess& api, std::string_view path, const Pairs& query) {
  return request(api, "POST", path, query, std::nullopt);
}
Result<json> api_post_json(const ApiAccess& api, std::string_view path, const json& body) {
  return request(api, "POST", path, {}, json_body(body));
}
Result<json> api_post_form(const ApiAccess& api, std::string_view path, const Pairs& form) {
  return request(api, "POST", path, {}, std::pair{std::string("application/x-www-form-urlencoded"), form_body(form)});
}
Result<json> api_put(const ApiAccess& api, std::string_view path, const Pairs& query, const json& body) {
  return request(api, "PUT", path, query, json_body(body));
}
Result<json> api_delete(const ApiAccess& api, std::string_view path, const Pairs& query) {
  return request(api, "DELETE", path, query, std::nullopt);
}
Result<json> api_delete_json(const ApiAccess& api, std::string_view path, const Pairs& query, const json& body) {
  return request(api, "DELETE", path, query, json_body(body));
}

namespace {

// Quoted-string form of a multipart parameter: quotes, backslashes and line breaks escaped.
std::string part_param(std::string_view s) {
  // A raw quote or line break would end the parameter or the header line early, and the rest of a
  // file name would be read as part syntax. The name a"b becomes "a%22b".
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += "%22";
    else if (c == '\r') out += "%0D";
    else if (c == '\n') out += "%0A";
    else out += c;
  }
  return out + "\"";
}

}  // namespace

// Builds the whole multipart body in memory: the file part first, then the text fields, then the
// closing boundary. Taking bytes by value lets a caller move the file in, so that it need not be
// held twice during the transfer.
Result<json> api_upload(const ApiAccess& api, std::string_view path, const Pairs& fields, const std::string& file_name,
                        std::string bytes, const Progress& progress) {
  auto p = TRY(prepare(api, transfer_timeout_s));
  auto start = Clock::now();
  std::string boundary = random_urlsafe(24);
  std::string body = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=" +
                     part_param(file_name) + "\r\n\r\n";
  // Everything up to here is part header; progress subtracts it so that only file bytes are
  // counted.
  const std::uint64_t before_file = body.size();
  const std::uint64_t total = bytes.size();
  std::string tail = "\r\n";
  for (const auto& [name, value] : fields)
    tail += "--" + boundary + "\r\nContent-Disposition: form-data; name=" + part_param(name) + "\r\n\r\n" + value + "\r\n";
  tail += "--" + boundary + "--\r\n";
  // Reserved in one go, so that appending a large file does not make the string grow and copy
  // itself again.
  body.reserve(body.size() + total + tail.size());
  body += bytes;
  bytes = std::string();  // released before the transfer
  body += tail;
  options::HttpRequest req;
  req.method = "POST";
  req.url = join_api_url(api.base, path);
  req.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
  req.body = std::move(body);
  // The progress counts the bytes of the file part handed out, against the file's length.
  std::uint64_t reported = 0;
  // With 200 bytes before a file of 1000, 150 sent reports 0, 700 sent reports 500, and 1300 sent
  // is held at 1000 because the rest is the tail.
  auto report = [&](std::uint64_t sent) {
    std::uint64_t done = sent <= before_file ? 0 : std::min<std::uint64_t>(sent - before_file, total);
    // Drops repeats while the tail goes out. A repeated 0 is still passed on.
    if (done == reported && done != 0) return;
    reported = done;
    progress(done, total);
  };
  if (progress) {
    progress(0, total);
    req.on_upload = report;
  }
  auto outcome = exchange(p, std::move(req));
  // Once the server has answered, the bar is brought to its end even if the last upload callback
  // came before the file was counted in full. An empty file is already at its end and reports
  // nothing more.
  if (progress && !outcome.transport && reported != total) progress(total, total);
  auto result = read_api_response(outcome, path);
  log_call("POST", path, result_text(result ? nullptr : &result.error()), start);
  return result;
}

namespace {

// The body's length when the answer states it exactly (no transfer coding that changes it).
std::uint64_t announced_length(const options::Headers& headers) {
  // Zero stands for an unknown length, whether the header is absent, unreadable or made useless by
  // a content encoding. Callers pass it on as the total of the progress.
  std::optional<std::uint64_t> length;
  for (const auto& [name, value] : headers) {
    // Header names compare without regard to case, but only the received name is lowered: want
    // must be written in lower case.
    auto is = [&](std::string_view want) {
      if (name.size() != want.size()) return false;
      for (std::size_t i = 0; i < want.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(name[i])) != want[i]) return false;
      return true;
    };
    // The length would count compressed bytes while the progress counts decoded ones, so the two
    // could not be compared.
    if (is("content-encoding") && value != "identity") return 0;
    if (is("content-length")) {
      std::uint64_t n = 0;
      auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      // The whole value must be a number that fits in 64 bits: "123abc" gives 0, not 123.
      if (ec != std::errc() || end != value.data() + value.size()) return 0;
      length = n;
    }
  }
  return length.value_or(0);
}

// The announced length is only the server's word, so memory set aside in advance stops at 200 MiB.
// A larger file still downloads; the string grows as the bytes arrive.
constexpr std::uint64_t reserve_cap = 200ull * 1024 * 1024;
constexpr std::size_t download_step = 64 * 1024;

}  // namespace

// Does not use exchange, which gathers the body unseen: here the sink must report progress and
// stop when memory runs out. The Authorization header and the refusal of redirects are therefore
// repeated below.
Result<std::string> api_download(const ApiAccess& api, std::string_view path, const Pairs& query,
                                 const Progress& progress) {
  auto p = TRY(prepare(api, transfer_timeout_s));
  auto start = Clock::now();
  options::HttpRequest req;
  req.url = with_query(join_api_url(api.base, path), query);
  TRY(check_url_length(req.url));
  req.headers.emplace_back("Authorization", "Bearer " + p.token);
  req.follow_redirects = false;
  std::string data;
  std::optional<long> head_status;
  std::uint64_t total = 0;
  req.on_head = [&](long status, const options::Headers& headers) {
    head_status = status;
    // A refusal's body is a short error text, so it sets no total and reserves nothing.
    if (status < 200 || status > 299) return;
    total = announced_length(headers);
    data.reserve(std::size_t(std::min(total, reserve_cap)));
  };
  bool too_large = false;
  req.body_sink = [&](std::string_view chunk) {
    // The body of a refusal is still collected, since its text words the error, but it does not
    // move the progress.
    bool success = head_status && *head_status >= 200 && *head_status <= 299;
    // Appended and reported in steps of at most 64 KiB.
    while (!chunk.empty()) {
      // A chunk of 150 KiB is reported as 64, 64 and 22 KiB.
      auto piece = chunk.substr(0, download_step);
      chunk.remove_prefix(piece.size());
      try {
        data.append(piece);
      } catch (const std::bad_alloc&) {
        too_large = true;  // stops the transfer; the bytes so far are dropped
        return false;
      }
      if (success && progress) progress(data.size(), total);
    }
    return true;
  };
  auto r = p.client.send(req);
  Result<std::string> result;
  // The order of these cases matters. Memory is tested first, because the sink also stopped the
  // transfer and the later cases would blame the network or the server. A refused status comes
  // before a broken transfer, so that the server's reason wins over the interruption.
  if (too_large) {
    data = std::string();
    result = std::unexpected(
        cmd_error("Fichier trop volumineux pour la mémoire de cet ordinateur : téléchargement abandonné."));
  } else if (!r && !head_status) {
    result = std::unexpected(transport_error_message(failure_of(r.error())));
  } else if (head_status && (*head_status < 200 || *head_status > 299)) {
    ApiOutcome o;
    o.status = *head_status;
    if (r) o.body = std::move(data);
    else o.body_failure = failure_of(r.error());
    auto mapped = read_api_response(o, path);
    // A status outside 200 to 299 must not pass as a file, even when its body was read without an
    // error; this gives it a message of its own.
    result = std::unexpected(mapped ? cmd_error("L'API a refusé la demande {path} (HTTP {status})",
                                                {{"path", std::string(path)}, {"status", std::to_string(*head_status)}})
                                    : mapped.error());
  } else if (!r) {
    result = std::unexpected(
        r.error().kind == options::TransportErrorKind::Timeout
            ? cmd_error("L'API Ruvarivedo ne répond plus (délai dépassé pendant le téléchargement).")
            : cmd_error("Téléchargement interrompu : {e}", {{"e", options::transport_error_text(r.error())}}));
  } else {
    result = std::move(data);
  }
  // Done before the log line is written, so that the log and the caller get the same masked text.
  if (!result) result.error().message = options::mask_secrets(result.error().message);
  log_call("GET", path,
           result ? fmt::format("OK, {} octet(s)", result->size()) : result_text(&result.error()), start);
  return result;
}

// Serialized once, so both attempts send the same bytes.
std::expected<json, ReauthFailure> api_post_json_reauth(const ApiAccess& api, std::string_view path, const json& body) {
  return api_post_text_reauth(api, path, body.dump());
}

namespace {

// The service words its refusals as a JSON object naming a `Reason`; a gateway or proxy in front of
// it writes a status of its own with a page of its own.
bool own_refusal_of(const ApiOutcome& outcome) {
  // Only a complete answer can qualify: after a broken body, outcome.body is empty and does not
  // parse.
  if (outcome.transport || outcome.status < 400) return false;
  auto body = base::read_outside_json(outcome.body);
  if (!body || !body->is_object()) return false;
  auto reason = body->find("Reason");
  return reason != body->end() && reason->is_string();
}

}  // namespace

// Posts at most twice: the second attempt happens only after an authentication refusal and with a
// newly renewed token. Each failure tells whether the request may have taken effect, so that the
// caller can judge whether repeating it would do the work twice.
std::expected<json, ReauthFailure> api_post_text_reauth(
    const ApiAccess& api, std::string_view path, const std::string& body,
    const std::function<bool(const std::string&, bool)>& before_repost) {
  auto p = prepare(api, api_timeout_s);
  if (!p) return std::unexpected(ReauthFailure{p.error(), false});
  bool provider_set = false;
  // The provider's token is preferred to the one in api, which may have expired since it was read.
  // Without one, the first attempt uses api's token, which prepare requires in any case.
  if (auto t = call_token_provider(false, &provider_set)) {
    options::remember_secret(*t);
    p->token = *t;
  }
  for (int attempt = 0;; ++attempt) {
    auto start = Clock::now();
    options::HttpRequest req;
    req.method = "POST";
    req.url = join_api_url(api.base, path);
    req.headers.emplace_back("Content-Type", "application/json");
    req.body = body;
    auto outcome = exchange(*p, std::move(req));
    // For example 201 and 502 count as reached, while 302, 400 and 503 do not.
    bool reached;
    // Once the answer's head is in, its status tells what the server did, even if the body breaks off.
    // Without an answer, only a request that began to go out can have had an effect: a
    // handshake that never completed (a dropped SYN, a dead proxy) sent nothing.
    if (outcome.transport) reached = outcome.transport->request_sent;
    else reached = (outcome.status >= 200 && outcome.status <= 299) || (outcome.status >= 500 && outcome.status != 503);
    auto result = read_api_response(outcome, path);
    log_call("POST", path, result_text(result ? nullptr : &result.error()), start);
    if (result) return *result;
    const long status = outcome.transport ? 0 : outcome.status;
    const bool own = own_refusal_of(outcome);
    // Attempt 1 is the second and last, so a renewed token that is refused too ends here and the
    // loop cannot go on.
    if (!is_auth_retry(result.error()) || attempt == 1)
      return std::unexpected(ReauthFailure{result.error(), reached, status, own});
    if (!provider_set) return std::unexpected(ReauthFailure{result.error(), false, 0, own});
    // Passing true asks for a renewal even if the current token still looks valid, since the
    // server has just refused it.
    auto fresh = call_token_provider(true);
    if (!fresh) return std::unexpected(ReauthFailure{result.error(), false, 0, own});
    options::remember_secret(*fresh);
    p->token = *fresh;
    // The callback runs after the renewal and before the second post. It receives the new token
    // and whether the refusal was the service's own; returning false gives up the repost.
    if (before_repost && !before_repost(*fresh, own))
      return std::unexpected(ReauthFailure{result.error(), true, status, own});
  }
}

// Reads the id from the token's payload without calling the API. A token that cannot be decoded,
// or whose technical_id is missing, not a string or blank, gives the same reconnect error.
Result<std::string> account_technical_id(const ApiAccess& api) {
  if (!api.token) return std::unexpected(demo_mode());
  const std::string& token = *api.token;
  // Tokens with this prefix are answered before the parsing, which expects dot-separated segments,
  // and share one fixed id.
  if (token.starts_with("dev-")) return std::string("TECH-DEV");
  auto unknown = [] { return std::unexpected(cmd_error("Compte inconnu : reconnectez-vous.")); };
  auto d1 = token.find('.');
  if (d1 == std::string::npos) return unknown();
  auto d2 = token.find('.', d1 + 1);
  // Takes what lies between the first two dots: in "aa.bbbb.cc", d1 is 2 and d2 is 7, so 4
  // characters are read from index 3. Without a second dot, the rest of the token is taken.
  std::string_view payload = std::string_view(token).substr(d1 + 1, d2 == std::string::npos ? std::string::npos : d2 - d1 - 1);
  while (payload.ends_with('=')) payload.remove_suffix(1);
  auto bytes = base64url_decode(payload);
  if (!bytes) return unknown();
  auto claims = json::parse(*bytes, nullptr, false);
  if (claims.is_discarded() || !claims.is_object()) return unknown();
  auto id = claims.find("technical_id");
  if (id == claims.end() || !id->is_string()) return unknown();
  const auto& text = id->get_ref<const std::string&>();
  // Trimming serves only this test; the id is returned with its spaces as received.
  if (base::trim_unicode_space(text).empty()) return unknown();
  return text;
}

}  // namespace ruvarivedo::account
