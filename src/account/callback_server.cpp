/*
 * Receives the browser's redirect at the end of a sign-in on a loopback port. listen_loopback
 * opens the port, then wait_for_callback takes connections one at a time, reads each once and lets
 * handle_request answer it with a small page. Only a request for the callback path with the
 * expected state ends the wait with a code or an error; after other requests the loop goes on.
 * Deadline and cancellation are looked at between short polls, both while waiting for a connection
 * and while reading from one.
 */
#include "account/callback_server.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "base/percent_codec.hpp"
#include "base/text_replace.hpp"
#include "account/utf8.hpp"
#include "base/unicode_text.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::account {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view page_template =
    "<!doctype html><html lang=\"{{LANG}}\"><head><meta charset=\"utf-8\"><title>Ruvarivedo</title><style>"
    "body{font-family:system-ui,sans-serif;display:grid;place-items:center;height:100vh;margin:0;"
    "background:#f4f6f9;color:#1d2733}div{text-align:center}h1{font-size:20px;margin:0 0 8px}"
    "p{margin:0;color:#5b6675}</style></head><body><div><h1>{{TITLE}}</h1><p>{{TEXT}}</p></div></body></html>";

// An accepted connection. Without the address-reuse option a connection of ours left in TIME_WAIT
// would hold the port for a minute and refuse the next sign-in: one that the peer has not closed
// is reset once it has acknowledged everything we sent.
struct Fd {
  int fd;
  ~Fd() {
    if (fd < 0) return;
    int unsent = 0;
    // SIOCOUTQ counts the bytes the peer has not acknowledged yet. While some remain, or if the
    // call fails, the ordinary close lets the kernel go on delivering them; a reset would discard
    // them and could cost the browser its page.
    if (::ioctl(fd, SIOCOUTQ, &unsent) == 0 && unsent == 0) {
      linger reset{1, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    }
    ::close(fd);
  }
};

// application/x-www-form-urlencoded: "+" is a space, "%XX" a byte; the result is decoded leniently.
std::string form_decode(std::string_view s) { return base::utf8_lossy(percent_decode(s, true)); }

// For each name only the first pair counts.
std::map<std::string, std::string> parse_query(std::string_view q) {
  std::map<std::string, std::string> pairs;
  while (!q.empty()) {
    auto amp = q.find('&');
    auto piece = q.substr(0, amp);
    // The text is cut at "&" and "=" before decoding, so an encoded separator stays inside its
    // value: "x=a%26b&y=1" gives x as "a&b" and y as "1".
    q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
    if (piece.empty()) continue;
    auto eq = piece.find('=');
    auto name = form_decode(piece.substr(0, eq));
    // Only the first "=" separates, so later ones belong to the value; a name without "=" gets an
    // empty value.
    auto value = eq == std::string_view::npos ? std::string() : form_decode(piece.substr(eq + 1));
    pairs.emplace(std::move(name), std::move(value));
  }
  return pairs;
}

// Both parts are still percent-encoded, as curl is not asked to decode them; parse_query decodes
// after splitting.
struct Target {
  std::string path;
  std::string query;
};

std::optional<Target> parse_target(const std::string& target) {
  CURLU* u = curl_url();
  if (!u) return std::nullopt;
  std::optional<Target> out;
  // A request line carries only path and query, so a host is put in front to make a URL that curl
  // can parse.
  std::string url = "http://127.0.0.1" + target;
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* path = nullptr;
    char* query = nullptr;
    if (curl_url_get(u, CURLUPART_PATH, &path, 0) == CURLUE_OK) {
      out = Target{path, ""};
      // A target without a query makes this call fail, which is normal and leaves the query empty.
      if (curl_url_get(u, CURLUPART_QUERY, &query, 0) == CURLUE_OK && query) out->query = query;
    }
    curl_free(path);
    curl_free(query);
  }
  curl_url_cleanup(u);
  return out;
}

// Failed gives up this connection only, while Interrupted ends the whole wait.
enum class ReadEnd { Data, Failed, Interrupted };

// Waits for something to read on the connection, within the per-connection limit, and
// reads it once.
ReadEnd read_once(int conn, Clock::time_point accepted, const WaitControl& control, std::string& out,
                  Interrupted& why) {
  for (;;) {
    if (control.past_deadline && control.past_deadline()) {
      why = Interrupted::Deadline;
      return ReadEnd::Interrupted;
    }
    // The limit runs from the accept, not from the last poll. With a limit of 2 s and 1.9 s gone,
    // the poll below waits at most 100 ms, even if the slice is longer.
    auto left = control.read_limit - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - accepted);
    if (left.count() <= 0) return ReadEnd::Failed;
    pollfd fds[2] = {{conn, POLLIN, 0}, {control.cancel_fd, POLLIN, 0}};
    int n = ::poll(fds, control.cancel_fd >= 0 ? 2 : 1, int(std::min(left, control.slice).count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadEnd::Failed;
    // Looked at before the connection, so a cancellation wins when both are ready.
    if (control.cancel_fd >= 0 && (fds[1].revents & POLLIN)) {
      why = Interrupted::Cancelled;
      return ReadEnd::Interrupted;
    }
    // Any event counts, hang-up and error included, because recv then reports what happened. No
    // event means the slice ran out, and the loop checks the limits again.
    if (fds[0].revents) break;
  }
  char buf[8192];
  ssize_t got;
  do got = ::recv(conn, buf, sizeof buf, 0);
  while (got < 0 && errno == EINTR);
  if (got < 0) return ReadEnd::Failed;
  // A peer that closed without sending gives zero bytes and so an empty text, which handle_request
  // treats as a request for "/" and answers with the not-found page.
  out.assign(buf, std::size_t(got));
  return ReadEnd::Data;
}

const CallbackPage bad_request{"400 Bad Request", "Requête invalide", ""};
const CallbackPage not_found{"404 Not Found", "Introuvable", ""};
const CallbackPage unexpected_page{"400 Bad Request", "Réponse inattendue",
                                   "Cette page ne correspond pas à la connexion en cours."};
// Shown for every "error" answer, not only a refusal by the user; the exact reason reaches the
// caller in the CmdError.
const CallbackPage cancelled_page{"200 OK", "Connexion annulée", "Vous pouvez fermer cet onglet et revenir à Ruvarivedo."};
const CallbackPage incomplete_page{"400 Bad Request", "Réponse incomplète", "Code d'autorisation manquant."};
const CallbackPage success_page{"200 OK", "Connexion réussie", "Vous pouvez fermer cet onglet et revenir à Ruvarivedo."};

// One request: an outcome when it ends the wait.
std::optional<CallbackOutcome> handle_request(int conn, const std::string& raw, const std::string& expected_state) {
  std::string text = base::utf8_lossy(raw);
  std::string_view line = text;
  if (auto lf = line.find('\n'); lf != std::string_view::npos) line = line.substr(0, lf);
  if (line.ends_with('\r')) line.remove_suffix(1);
  auto words = split_words(line);
  // For "GET /callback?code=x HTTP/1.1" the second word is the target.
  std::string target = words.size() >= 2 ? std::string(words[1]) : std::string("/");

  auto url = parse_target(target);
  if (!url) return write_callback_page(conn, bad_request), std::nullopt;
  // Returning nullopt keeps the wait going, so a browser's extra request, for an icon say, does
  // not end the sign-in.
  if (url->path != "/callback") return write_callback_page(conn, not_found), std::nullopt;
  auto q = parse_query(url->query);
  auto state = q.find("state");
  // Checked before "error" and "code", so that a request without the right state can end the wait
  // neither way.
  if (state == q.end() || state->second != expected_state) return write_callback_page(conn, unexpected_page), std::nullopt;
  if (auto err = q.find("error"); err != q.end()) {
    auto desc = q.find("error_description");
    write_callback_page(conn, cancelled_page);
    if (err->second == "access_denied") return CmdError{cmd_error("Connexion refusée dans le navigateur.")};
    auto msg = cmd_error("Connexion refusée : {err} {desc}",
                         {{"err", err->second}, {"desc", desc == q.end() ? std::string() : desc->second}});
    // Without a description the pattern leaves a space at the end, which the trim removes.
    return CmdError{std::string(base::trim_unicode_space(msg.message))};
  }
  auto code = q.find("code");
  if (code == q.end()) {
    write_callback_page(conn, incomplete_page);
    return CmdError{cmd_error("Réponse d'account incomplète (code ou state manquant).")};
  }
  write_callback_page(conn, success_page);
  return CallbackCode{code->second, state->second};
}

}  // namespace

Listener& Listener::operator=(Listener&& o) noexcept {
  if (this != &o) {
    // The descriptor held so far is closed first, or it would leak; the source is then set to -1
    // so that only one object closes the new one.
    close();
    fd = o.fd;
    o.fd = -1;
  }
  return *this;
}
Listener::~Listener() { close(); }
void Listener::close() {
  if (fd >= 0) ::close(fd);
  fd = -1;
}
// Asks the kernel, so it also gives the real port after listening on port 0. A closed listener
// yields 0.
std::uint16_t Listener::port() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (fd < 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

std::expected<Listener, std::string> listen_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(std::strerror(errno));
  // Takes ownership at once, so the error return below closes the socket too.
  Listener l(fd);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0)
    return std::unexpected(std::strerror(errno));
  return l;
}

std::string callback_response(const CallbackPage& page) {
  std::string html(page_template);
  base::replace_all(html, "{{LANG}}", i18n::ui_language() == i18n::Language::English ? "en" : "fr");
  base::replace_all(html, "{{TITLE}}", i18n::user_message(page.title));
  base::replace_all(html, "{{TEXT}}", page.text.empty() ? std::string() : i18n::user_message(page.text));
  std::string out = "HTTP/1.1 " + page.status + "\r\n";
  out += "Content-Type: text/html; charset=utf-8\r\n";
  // Counted after the replacements and in bytes, as HTTP requires: an "é" in UTF-8 counts as two.
  out += "Content-Length: " + std::to_string(html.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += html;
  return out;
}

namespace {

// The browser closes first after a "Connection: close" answer; waiting for it leaves its side,
// not ours, holding the connection's TIME_WAIT.
void wait_for_peer_close(int conn) {
  // One limit for the whole wait; a peer that keeps sending cannot extend it.
  const auto until = Clock::now() + std::chrono::milliseconds(1500);
  char buf[1024];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return;
    pollfd p{conn, POLLIN, 0};
    int n = ::poll(&p, 1, int(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    // Reading also empties the receive buffer: on Linux, closing with unread data sends a reset,
    // which could cost the browser the page.
    ssize_t r = ::recv(conn, buf, sizeof buf, MSG_DONTWAIT);
    if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) return;
  }
}

}  // namespace

void write_callback_page(int conn, const CallbackPage& page) {
  std::string out = callback_response(page);
  std::size_t done = 0;
  while (done < out.size()) {
    // Without MSG_NOSIGNAL, a browser that has already closed the tab would raise SIGPIPE and by
    // default end the process.
    ssize_t n = ::send(conn, out.data() + done, out.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    // A failed send is not reported, since the outcome of the sign-in does not depend on the page.
    if (n <= 0) break;
    done += std::size_t(n);
  }
  wait_for_peer_close(conn);
}

CallbackOutcome wait_for_callback(Listener& listener, const std::string& expected_state, const WaitControl& control) {
  for (;;) {
    if (control.past_deadline && control.past_deadline()) return Interrupted::Deadline;
    pollfd fds[2] = {{listener.fd, POLLIN, 0}, {control.cancel_fd, POLLIN, 0}};
    // The slice bounds how long a passed deadline can go unnoticed here.
    int n = ::poll(fds, control.cancel_fd >= 0 ? 2 : 1, int(control.slice.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return CmdError{std::strerror(errno)};
    if (control.cancel_fd >= 0 && (fds[1].revents & POLLIN)) return Interrupted::Cancelled;
    if (!(fds[0].revents & POLLIN)) continue;
    // The listener is non-blocking, so a connection that vanished since the poll gives an error
    // from the list below instead of a hang. On Linux the accepted socket does not inherit that
    // mode.
    int c = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED) continue;
      return CmdError{std::strerror(errno)};
    }
    // Closes the connection however this pass ends, by return or continue.
    Fd conn{c};
    auto accepted = Clock::now();
    std::string raw;
    Interrupted why{};
    switch (read_once(c, accepted, control, raw, why)) {
      case ReadEnd::Interrupted: return why;
      // This continue belongs to the outer loop and moves on to the next connection.
      case ReadEnd::Failed: continue;
      case ReadEnd::Data: break;
    }
    if (auto outcome = handle_request(c, raw, expected_state)) return *outcome;
  }
}

}  // namespace ruvarivedo::account
