// The loopback server of the sign-in, driven by raw connections.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <future>

#include <fmt/format.h>

#include "account/callback_server.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::account {
namespace {

// The port is taken in host byte order, as port() gives it, and converted here. The empty braces
// zero the remaining bytes of the structure.
sockaddr_in loopback_address(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

// The caller owns the returned descriptor and must close it. A refused connection is recorded as a
// test failure here, and the descriptor is returned all the same.
int connect_to(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback_address(port);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// Sends the bytes as one request and reads the whole answer.
std::string round_trip(std::uint16_t port, std::string_view request) {
  int fd = connect_to(port);
  // For an empty request nothing is sent and the half-close below is the whole message.
  // MSG_NOSIGNAL turns a write to an already closed connection into an error instead of a SIGPIPE
  // that would end the test program.
  if (!request.empty()) ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  std::string out;
  char buf[4096];
  // Reads until the server closes the connection, so the end of the answer is found without
  // looking at Content-Length.
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) out.append(buf, std::size_t(n));
  ::close(fd);
  return out;
}

// The target goes in unescaped, so a test can also send one that does not begin with a slash.
std::string get(std::string_view target) { return fmt::format("GET {} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", target); }

// Runs the wait on its own thread while the test plays the client. The port is already open when
// the constructor returns, so a test can connect at once. The order of the fields matters: outcome
// is destroyed first, and a future from std::async blocks there until the wait has ended, while
// listener still exists.
struct Server {
  Listener listener;
  std::future<CallbackOutcome> outcome;
  explicit Server(std::string state = "st-1") {
    auto l = listen_loopback(0);
    EXPECT_TRUE(l) << l.error();
    listener = std::move(*l);
    outcome = std::async(std::launch::async, [this, state] {
      WaitControl c;
      // True once 20 s have passed since the wait began, so a callback that does not arrive ends
      // as a failed comparison rather than a blocked get().
      c.past_deadline = [start = std::chrono::steady_clock::now()] {
        return std::chrono::steady_clock::now() - start > std::chrono::seconds(20);
      };
      return wait_for_callback(listener, state, c);
    });
  }
  std::uint16_t port() const { return listener.port(); }
  // Looks for 50 ms: a timeout means that the wait has not produced its outcome in that time.
  bool still_waiting() { return outcome.wait_for(std::chrono::milliseconds(50)) == std::future_status::timeout; }
};

std::string status_line(const std::string& response) { return response.substr(0, response.find("\r\n")); }

// Flattens the three kinds of outcome to one text, so that a test compares a single string
// whichever kind it gets.
std::string message_of(CallbackOutcome o) {
  if (auto* e = std::get_if<CmdError>(&o)) return e->message;
  if (auto* c = std::get_if<CallbackCode>(&o)) return "code=" + c->code + " state=" + c->state;
  return "interrupted";
}

TEST(CallbackServer, ForeignRequestsAreAnsweredAndIgnored) {
  Server s;
  EXPECT_EQ(status_line(round_trip(s.port(), get("/favicon.ico"))), "HTTP/1.1 404 Not Found");
  // An empty connection counts as a request for "/".
  EXPECT_EQ(status_line(round_trip(s.port(), "")), "HTTP/1.1 404 Not Found");
  // The path and the code are right, but the state is "old" while this server waits for "st-1".
  auto stale = round_trip(s.port(), get("/callback?code=c&state=old"));
  EXPECT_EQ(status_line(stale), "HTTP/1.1 400 Bad Request");
  EXPECT_NE(stale.find("<h1>Réponse inattendue</h1><p>Cette page ne correspond pas à la connexion en cours.</p>"),
            std::string::npos);
  EXPECT_EQ(status_line(round_trip(s.port(), get("/callback?code=c"))), "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(status_line(round_trip(s.port(), get(":99999/callback"))), "HTTP/1.1 400 Bad Request");
  // Has to come before the matching callback: it shows that none of the requests above ended the
  // wait.
  EXPECT_TRUE(s.still_waiting());
  // The right state still ends the wait afterwards; any method is served, values are decoded.
  auto ok = round_trip(s.port(), "POST /callback?code=a%2Bb+c&state=st%2D1 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(status_line(ok), "HTTP/1.1 200 OK");
  // "%2B" decodes to a plus and a bare plus to a space, so "a%2Bb+c" becomes "a+b c". "st%2D1"
  // becomes "st-1" and is compared with the expected state after decoding.
  EXPECT_EQ(message_of(s.outcome.get()), "code=a+b c state=st-1");
}

// With the right state, any of these answers is final. An error wins over a code sent with it, a
// missing code is reported as incomplete with status 400, and of a repeated parameter the first
// value counts.
TEST(CallbackServer, OutcomesThatEndTheWait) {
  struct Case {
    std::string target;
    std::string status;
    std::string outcome;
  } cases[] = {
      {"/callback?state=st-1&error=access_denied&code=zzz", "200 OK", "Connexion refusée dans le navigateur."},
      {"/callback?state=st-1&error=server_error", "200 OK", "Connexion refusée : server_error"},
      {"/callback?state=st-1&error=x&error_description=tout+va+mal", "200 OK", "Connexion refusée : x tout va mal"},
      {"/callback?state=st-1", "400 Bad Request", "Réponse d'account incomplète (code ou state manquant)."},
      {"/callback?code=first&code=second&state=st-1&state=other", "200 OK", "code=first state=st-1"},
  };
  for (const auto& c : cases) {
    // A new server for each case, because a wait gives one outcome and its future can be read
    // once.
    Server s;
    EXPECT_EQ(status_line(round_trip(s.port(), get(c.target))), "HTTP/1.1 " + c.status) << c.target;
    EXPECT_EQ(message_of(s.outcome.get()), c.outcome) << c.target;
  }
}

// The page texts are passed in French, and the same French text is what the English page is looked
// up by.
TEST(CallbackServer, PagesInTheDisplayLanguageWithTheirByteLength) {
  auto response = callback_response({"200 OK", "Connexion réussie", "Vous pouvez fermer cet onglet et revenir à Ruvarivedo."});
  auto body = response.substr(response.find("\r\n\r\n") + 4);
  // Content-Length has to count bytes, not letters: "Connexion réussie" has 17 letters but 18
  // bytes in UTF-8. A count of letters would cut the page short.
  EXPECT_NE(response.find(fmt::format("Content-Length: {}\r\n", body.size())), std::string::npos);
  EXPECT_NE(body.find("<html lang=\"fr\">"), std::string::npos);
  EXPECT_EQ(body.size(), 381 - 25 + std::string("fr").size() + std::string("Connexion réussie").size() +
                             std::string("Vous pouvez fermer cet onglet et revenir à Ruvarivedo.").size());
  i18n::set_ui_language(i18n::Language::English);
  auto en = callback_response({"200 OK", "Connexion réussie", "Vous pouvez fermer cet onglet et revenir à Ruvarivedo."});
  // The display language is shared by the whole process, so French is put back at once for the
  // tests that compare French messages.
  i18n::set_ui_language(i18n::Language::French);
  EXPECT_NE(en.find("<html lang=\"en\">"), std::string::npos);
  EXPECT_NE(en.find("<h1>Signed in</h1><p>You can close this tab and return to Ruvarivedo.</p>"), std::string::npos);
}

TEST(CallbackServer, SilentConnectionIsDroppedAfterTheReadLimit) {
  auto l = listen_loopback(0);
  ASSERT_TRUE(l);
  auto port = l->port();
  auto outcome = std::async(std::launch::async, [&] {
    WaitControl c;
    // Limits how long one connection may stay silent. It is separate from the 20 s deadline below,
    // which covers the whole wait.
    c.read_limit = std::chrono::milliseconds(300);
    auto start = std::chrono::steady_clock::now();
    c.past_deadline = [start] { return std::chrono::steady_clock::now() - start > std::chrono::seconds(20); };
    return wait_for_callback(*l, "s", c);
  });
  int silent = connect_to(port);
  char buf[16];
  // Closed without an answer once the limit has passed (reset, so that nothing of it holds the
  // port afterwards), and the next connection is served.
  errno = 0;
  // Blocks until the server gives up on the connection. An orderly close would return 0; -1 with
  // ECONNRESET is the reset.
  EXPECT_EQ(::recv(silent, buf, sizeof buf, 0), -1);
  EXPECT_EQ(errno, ECONNRESET);
  ::close(silent);
  EXPECT_EQ(status_line(round_trip(port, get("/callback?state=s&code=k"))), "HTTP/1.1 200 OK");
  EXPECT_EQ(message_of(outcome.get()), "code=k state=s");
}

TEST(CallbackServer, SecondListenerOnTheSamePortIsRefused) {
  auto first = listen_loopback(0);
  ASSERT_TRUE(first);
  // first was opened with port 0, so port() gives the number the system picked.
  auto second = listen_loopback(first->port());
  EXPECT_FALSE(second);
  first->close();
  EXPECT_TRUE(listen_loopback(first->port()));
}

// After a sign-in the server's side of the answered connection lingers in TIME_WAIT (the server
// closes first); a new sign-in on the same port must still be able to listen.
TEST(CallbackServer, ListensAgainWhileTheLastConnectionLingers) {
  // Declared outside the block because the server is gone at the end of it and the port is tried
  // again afterwards.
  std::uint16_t port;
  {
    Server s("st");
    port = s.port();
    int fd = connect_to(port);
    auto request = get("/callback?state=st&code=c");
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buf[4096];
    // Drains the answer to its end before closing, so that the server closes first and this side
    // second.
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
    ::close(fd);
    EXPECT_EQ(message_of(s.outcome.get()), "code=c state=st");
  }
  // Our side keeps nothing of that connection: even a plain socket can take the port.
  int plain = ::socket(AF_INET, SOCK_STREAM, 0);
  // No SO_REUSEADDR is set on this socket, so the bind below would fail if the earlier connection
  // still held the port.
  sockaddr_in a = loopback_address(port);
  EXPECT_EQ(::bind(plain, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::close(plain);
  auto again = listen_loopback(port);
  ASSERT_TRUE(again) << again.error();
  // ... and a second listener beside it is still refused.
  EXPECT_FALSE(listen_loopback(port));
}

}  // namespace
}  // namespace ruvarivedo::account
