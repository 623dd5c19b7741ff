// The sandbox's link check as the checklist asks for it: the links of a message's HTML, each
// fetched when it is on this machine, with the members the checklist reads.
#include <gtest/gtest.h>

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "account/api_client.hpp"
#include "campaign/lists/sandbox_session.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::testing {
namespace {

using json = nlohmann::json;

// A small web site on loopback: a page, a missing page, and redirects to each and off the machine.
struct Site {
  // Runs the sandbox's link check end to end against real loopback sockets. Site serves the
  // reachable targets from its own thread, while a bound but silent socket supplies an address
  // that refuses connections. The test writes both into one HTML message, posts it with the
  // session's token and compares the whole JSON answer, so order, duplicates and absent members
  // all count. Site has to be built before the HTML, because its port is known only once it is
  // bound.
  httplib::Server server;
  std::thread thread;
  int port = 0;
  Site() {
    server.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("<p>ok</p>", "text/html"); });
    server.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok"); });
    server.Get("/away", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("https://example.com/"); });
    server.Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/missing"); });
    // Binding happens here rather than in the thread, so that port is set before any caller can
    // use url().
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  ~Site() {
    // stop() makes listen_after_bind() return; without it join() would wait forever, and
    // destroying a thread that is still joinable would terminate the program.
    server.stop();
    thread.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

TEST(CheckLinks, EachLinkOfTheMessageOnce) {
  TempHome home;
  SandboxSession session(home.root / "sandbox.db");
  ASSERT_FALSE(session.token.empty());
  Site site;
  // A port nobody listens on: bound and never listened on while the test runs, so that no other
  // test's server can be given it meanwhile.
  int closed_port = 0;
  // The destructor closes the descriptor on every way out, including the early return of a failed
  // ASSERT below.
  struct Socket {
    int fd;
    ~Socket() { ::close(fd); }
  } closed{::socket(AF_INET, SOCK_STREAM, 0)};
  {
    // sin_port stays zero, which asks the system for a free port; getsockname then reads back
    // which one was given.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(closed.fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::getsockname(closed.fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    closed_port = ntohs(a.sin_port);
  }
  const std::string dead = "http://127.0.0.1:" + std::to_string(closed_port) + "/x";
  // The quoting, the letter case and the missing quotes vary on purpose. Of the fourteen elements,
  // three leave no entry: the second /ok link, the mailto link and the anchor without href.
  const std::string html = "<html><body><p><a href='" + site.url("/ok") + "'>ok</a> <A HREF=\"" + site.url("/ok") +
                           "\">again</A> <a href=\"" + site.url("/missing") + "\">missing</a>" + "<a href=" +
                           site.url("/moved") + ">moved</a><a href=" + site.url("/gone") + ">gone</a><a href=" +
                           site.url("/away") + ">away</a><a href=\"" + dead + "\">dead</a>" +
                           "<a href=\"https://www.example.com/page?a=1&amp;b=2\">outside</a>"
                           "<a href=\"http://exa mple.com/\">bad</a><a href=\"mailto:x@example.com\">mail</a>"
                           "<a href=\"https://shop.example/?id={{Code}}\">tag</a><a href=\"#top\">top</a><a>none</a>"
                           "<map><area href=\"" + site.url("/ok?from=area") + "\"></map></p></body></html>";
  auto answer = account::api_post_form(session.api(), "/tools/checklinks", {{"html", html}});
  ASSERT_TRUE(answer) << answer.error().message;
  // Entries follow the order of the document. Status is the final one after local redirects (/gone
  // gives 404), 0 when the connection fails and 999 for a target off the machine, even when
  // reached by redirect. Status is absent, not null, for the malformed address, the merge tag and
  // the fragment. &amp; comes back as a plain &.
  const json expected = json::array({
      {{"Link", site.url("/ok")}, {"IsFormatValid", true}, {"IsLinkAccessible", true}, {"Status", 200}},
      {{"Link", site.url("/missing")}, {"IsFormatValid", true}, {"IsLinkAccessible", false}, {"Status", 404}},
      {{"Link", site.url("/moved")}, {"IsFormatValid", true}, {"IsLinkAccessible", true}, {"Status", 200}},
      {{"Link", site.url("/gone")}, {"IsFormatValid", true}, {"IsLinkAccessible", false}, {"Status", 404}},
      {{"Link", site.url("/away")}, {"IsFormatValid", true}, {"IsLinkAccessible", false}, {"Status", 999}},
      {{"Link", dead}, {"IsFormatValid", true}, {"IsLinkAccessible", false}, {"Status", 0}},
      {{"Link", "https://www.example.com/page?a=1&b=2"}, {"IsFormatValid", true}, {"IsLinkAccessible", false}, {"Status", 999}},
      {{"Link", "http://exa mple.com/"}, {"IsFormatValid", false}, {"IsLinkAccessible", false}},
      {{"Link", "https://shop.example/?id={{Code}}"}, {"IsFormatValid", true}, {"IsLinkAccessible", true}},
      {{"Link", "#top"}, {"IsFormatValid", true}, {"IsLinkAccessible", true}},
      {{"Link", site.url("/ok?from=area")}, {"IsFormatValid", true}, {"IsLinkAccessible", true}, {"Status", 200}},
  });
  EXPECT_EQ(*answer, expected);

  auto none = account::api_post_form(session.api(), "/tools/checklinks", {{"html", "<p>Pas de lien</p>"}});
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, json::array());
  // Same server and same HTML with a token the session did not issue, so the token alone explains
  // the refusal.
  auto stranger = account::api_post_form({session.api().base, "not-a-token"}, "/tools/checklinks", {{"html", html}});
  EXPECT_FALSE(stranger);
}

}  // namespace
}  // namespace ruvarivedo::testing
