#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdlib>

#include "options/http_client.hpp"
#include "options/net_fixtures.hpp"
#include "options/options.hpp"
#include "options/options_home.hpp"
#include "support/self_signed_cert.hpp"

namespace ruvarivedo::options {
namespace {

using testing::LoopbackServer;

// Proxy variables of the test's own environment must not leak in; each test sets what it needs.
struct ClientTest : ::testing::Test {
  void SetUp() override {
    testing::reset_options();
    for (auto v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
      ::unsetenv(v);
  }
  void TearDown() override { SetUp(); }
};

Proxy proxy_of(const char* mode, const char* host = "", std::uint16_t port = 8080, const char* kind = "http") {
  return Proxy{mode, kind, host, port, false, ""};
}

// Answers every request, absolute-form proxy requests included, with what it saw.
struct RecordingProxy : LoopbackServer<> {
  std::mutex mutex;
  std::vector<std::string> targets;
  std::string authorization;
  RecordingProxy() {
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      targets.push_back(req.target);
      authorization = req.get_header_value("Proxy-Authorization");
      res.set_content("via proxy", "text/plain");
      return httplib::Server::HandlerResponse::Handled;
    });
    start();
  }
};

TEST_F(ClientTest, SendsTheUserAgentAndReadsTheResponse) {
  EXPECT_EQ(user_agent(), "Ruvarivedo/11.0.1 (linux; Desktop/11.0.1)");
  LoopbackServer<> srv;
  srv.server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.status = 201;
    res.set_header("X-Seen-Agent", req.get_header_value("User-Agent"));
    res.set_content(req.body + "|" + req.get_header_value("Content-Type"), "text/plain");
  });
  srv.start();
  auto client = blocking_client_builder(5);
  ASSERT_TRUE(client);
  auto r = client->send({.method = "POST", .url = srv.url("/echo"), .headers = {{"Content-Type", "application/json"}},
                         .body = "{}"});
  ASSERT_TRUE(r) << r.error().detail;
  EXPECT_EQ(r->status, 201);
  EXPECT_EQ(r->header("x-seen-agent"), user_agent());
  EXPECT_EQ(r->body, "{}|application/json");
}

TEST_F(ClientTest, RefusesHeadersThatWouldSplitTheRequest) {
  auto client = blocking_client_builder(5);
  auto r = client->send({.url = "http://127.0.0.1:1/", .headers = {{"X-A", "v\r\nX-Injected: 1"}}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, TransportErrorKind::Other);
}

TEST_F(ClientTest, RedirectsAreFollowedOnlyWhenAsked) {
  LoopbackServer<> srv;
  srv.server.Get("/a", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/b"); });
  srv.server.Get("/b", [](const httplib::Request&, httplib::Response& res) { res.set_content("b", "text/plain"); });
  srv.start();
  auto client = blocking_client_builder(5);
  EXPECT_EQ(client->send({.url = srv.url("/a")})->status, 302);
  auto followed = client->send({.url = srv.url("/a"), .follow_redirects = true});
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "b");
}

TEST_F(ClientTest, DirectModeIgnoresTheProxyEnvironmentAndSystemModeUsesIt) {
  RecordingProxy proxy;
  LoopbackServer<> target;
  target.server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("direct", "text/plain"); });
  target.start();
  ::setenv("http_proxy", proxy.url().c_str(), 1);

  auto direct = blocking_client_builder_with(proxy_of("direct"), 5);
  auto r = direct->send({.url = target.url()});
  ASSERT_TRUE(r) << r.error().detail;
  EXPECT_EQ(r->body, "direct");
  EXPECT_TRUE(proxy.targets.empty());

  auto system = blocking_client_builder_with(proxy_of("system"), 5);
  auto s = system->send({.url = "http://service.invalid/x"});
  ASSERT_TRUE(s) << s.error().detail;
  EXPECT_EQ(s->body, "via proxy");
  ASSERT_EQ(proxy.targets.size(), 1u);
  EXPECT_EQ(proxy.targets[0], "http://service.invalid/x");
}

TEST_F(ClientTest, ManualProxyTakesEveryRequestWithItsCredentials) {
  RecordingProxy proxy;
  ::setenv("no_proxy", "*", 1);  // the manual proxy is not bypassed by the environment
  AppOptions o;
  o.proxy = {"manual", "http", "127.0.0.1", std::uint16_t(proxy.port), true, "bob"};
  ASSERT_TRUE(save_options(o, std::string("Zq9secretXy")));
  auto client = blocking_client_builder(5);
  ASSERT_EQ(client->proxy_use, ProxyUse::Manual);
  auto r = client->send({.url = "http://service.invalid/p"});
  ASSERT_TRUE(r) << r.error().detail;
  EXPECT_EQ(proxy.targets.at(0), "http://service.invalid/p");
  EXPECT_EQ(proxy.authorization, "Basic Ym9iOlpxOXNlY3JldFh5");  // bob:Zq9secretXy

  // A user name without a stored password sends an empty one; no user name sends nothing.
  ASSERT_TRUE(save_options(o, std::string()));
  (void)blocking_client_builder(5)->send({.url = "http://service.invalid/q"});
  EXPECT_EQ(proxy.authorization, "Basic Ym9iOg==");  // bob:
  o.proxy.username = "";
  ASSERT_TRUE(save_options(o, std::nullopt));
  (void)blocking_client_builder(5)->send({.url = "http://service.invalid/r"});
  EXPECT_EQ(proxy.authorization, "");
}

TEST_F(ClientTest, TheProxyPasswordNeverShowsInAFailure) {
  AppOptions o;
  o.proxy = {"manual", "http", "127.0.0.1", std::uint16_t(testing::closed_port()), true, "bob"};
  ASSERT_TRUE(save_options(o, std::string("Zq9secretXy")));
  auto client = blocking_client_builder(5);
  auto r = client->send({.url = "http://service.invalid/"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, TransportErrorKind::Connect);
  EXPECT_TRUE(r.error().via_proxy);
  EXPECT_EQ(r.error().detail.find("Zq9secretXy"), std::string::npos) << r.error().detail;
  EXPECT_EQ(client->proxy_url.find("Zq9secretXy"), std::string::npos);
  auto up = updater_proxy();
  ASSERT_TRUE(up);
  EXPECT_EQ(up->url.find("Zq9secretXy"), std::string::npos);
  EXPECT_EQ(up->password, "Zq9secretXy");
}

TEST_F(ClientTest, ManualProxyUrl) {
  struct Case {
    Proxy proxy;
    std::optional<std::string> url;
  };
  const Case cases[] = {
      {proxy_of("manual", "proxy.lan", 3128), "http://proxy.lan:3128"},
      {proxy_of("manual", "proxy.lan", 1080, "socks5"), "socks5h://proxy.lan:1080"},
      {proxy_of("manual", "[::1]", 3128), "http://[::1]:3128"},
      {proxy_of("manual", "proxy.lan:3128", 8080), std::nullopt},
      {proxy_of("manual", "", 8080), std::nullopt},
      {proxy_of("system", "proxy.lan", 3128), std::nullopt},
      {proxy_of("direct", "proxy.lan", 3128), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(manual_proxy_url(c.proxy), c.url) << c.proxy.host;
  // An address the proxy URL cannot be built from leaves the system settings in force.
  EXPECT_EQ(blocking_client_builder_with(proxy_of("manual", "proxy.lan:3128"), 5)->proxy_use, ProxyUse::System);
  EXPECT_EQ(updater_proxy(), std::nullopt);  // system mode
}

TEST_F(ClientTest, TransportFailuresAreClassified) {
  testing::HangingPort hanging;
  auto client = blocking_client_builder(1);
  struct Case {
    std::string url;
    TransportErrorKind kind;
  };
  const Case cases[] = {
      {hanging.url(), TransportErrorKind::Timeout},
      {"http://nosuchhost.invalid/", TransportErrorKind::Dns},
      {"http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/", TransportErrorKind::Connect},
      {"not a url", TransportErrorKind::InvalidUrl},
      {"file:///etc/passwd", TransportErrorKind::InvalidUrl},
  };
  for (const auto& c : cases) {
    auto r = client->send({.url = c.url});
    ASSERT_FALSE(r) << c.url;
    EXPECT_EQ(r.error().kind, c.kind) << c.url << ": " << r.error().detail;
    EXPECT_FALSE(r.error().detail.empty());
  }
}

TEST_F(ClientTest, ASelfSignedCertificateIsRefused) {
  testing::TempHome tmp;
  auto files = testing::write_self_signed_cert(tmp.root / "tls");
  LoopbackServer<httplib::SSLServer> srv(files.cert.c_str(), files.key.c_str());
  ASSERT_TRUE(srv.server.is_valid());
  srv.server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("secret", "text/plain"); });
  srv.start();
  // A client that keeps its connection refuses it as well, the second time too.
  auto kept = keeping_connection(*blocking_client_builder(5));
  for (const auto& client : {*blocking_client_builder(5), kept, kept}) {
    auto r = client.send({.url = srv.url()});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, TransportErrorKind::Certificate) << r.error().detail;
    EXPECT_NE(r.error().detail.find("certificate"), std::string::npos) << r.error().detail;
  }
}

TEST_F(ClientTest, HeadersOnlyRequestsStopBeforeTheBody) {
  LoopbackServer<> srv;
  srv.server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.status = 401;
    res.set_content(std::string(1 << 20, 'x'), "text/plain");
  });
  srv.start();
  auto r = blocking_client_builder(5)->send({.url = srv.url("/big"), .read_body = false});
  ASSERT_TRUE(r) << r.error().detail;
  EXPECT_EQ(r->status, 401);
  EXPECT_TRUE(r->body.empty());
}

// The limit counts the body as it comes out of the decoder: a small gzip answer that inflates
// past it stops there, as does a plain one, whether the body is kept or handed to a sink.
TEST_F(ClientTest, BodyLimitCountsDecodedBytes) {
  const std::string plain(4 << 20, 'x');
  std::string gzipped(compressBound(uLong(plain.size())) + 64, '\0');
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = uInt(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(gzipped.data());
  z.avail_out = uInt(gzipped.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  gzipped.resize(z.total_out);
  deflateEnd(&z);
  ASSERT_LT(gzipped.size(), std::size_t(64 << 10));

  LoopbackServer<> srv;
  srv.server.Get("/gzip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(gzipped, "application/octet-stream");
  });
  srv.server.Get("/plain", [&](const httplib::Request&, httplib::Response& res) { res.set_content(plain, "application/octet-stream"); });
  srv.start();
  auto fresh = blocking_client_builder(30);
  ASSERT_TRUE(fresh);
  struct Case {
    const char* path;
    std::uint64_t limit;
    bool sink;
    bool too_large;
  };
  // Also through one kept connection, case after case: a limit hit never reaches the next answer.
  for (const auto& client : {*fresh, keeping_connection(*fresh)})
  for (const auto& c : std::vector<Case>{{"/gzip", 1 << 20, false, true},
                                         {"/gzip", 1 << 20, true, true},
                                         {"/plain", 1 << 20, false, true},
                                         {"/plain", (4 << 20) - 1, true, true},
                                         {"/gzip", 4 << 20, false, false},
                                         {"/plain", 4 << 20, true, false}}) {
    std::uint64_t sunk = 0;
    HttpRequest request{.url = srv.url(c.path)};
    request.max_body_bytes = c.limit;
    if (c.sink)
      request.body_sink = [&](std::string_view piece) {
        sunk += piece.size();
        return true;
      };
    auto r = client.send(request);
    const std::string name = std::string(c.path) + " " + std::to_string(c.limit) + (c.sink ? " sink" : "") +
                             (client.kept ? " kept" : "");
    if (c.too_large) {
      ASSERT_FALSE(r) << name;
      EXPECT_EQ(r.error().kind, TransportErrorKind::TooLarge) << name;
      EXPECT_EQ(transport_error_text(r.error()), "réponse trop volumineuse") << name;
      EXPECT_LE(sunk + (r ? r->body.size() : 0), c.limit) << name;
    } else {
      ASSERT_TRUE(r) << name << " " << r.error().detail;
      EXPECT_EQ(c.sink ? sunk : r->body.size(), plain.size()) << name;
    }
  }
}

// A callback that throws (memory running out while a body is kept, a caller's callback failing)
// stops the transfer; what it threw reaches the caller once libcurl is out of the way, and the
// kept connection serves the next request as if nothing happened.
TEST_F(ClientTest, WhatACallbackThrowsReachesTheCallerAfterTheTransfer) {
  LoopbackServer<> srv;
  srv.server.Get("/a", [](const httplib::Request&, httplib::Response& res) { res.set_content(std::string(100000, 'a'), "text/plain"); });
  srv.server.Post("/a", [](const httplib::Request& req, httplib::Response& res) { res.set_content(req.body, "text/plain"); });
  srv.start();
  auto fresh = blocking_client_builder(5);
  ASSERT_TRUE(fresh);
  for (const auto& client : {*fresh, keeping_connection(*fresh)}) {
    for (int which = 0; which < 4; ++which) {
      SCOPED_TRACE(std::to_string(which) + (client.kept ? " kept" : ""));
      HttpRequest request{.url = srv.url("/a")};
      if (which == 0) request.body_sink = [](std::string_view) -> bool { throw std::bad_alloc(); };
      if (which == 1) request.on_head = [](long, const Headers&) { throw std::bad_alloc(); };
      if (which == 2) request.cancelled = [] () -> bool { throw std::bad_alloc(); };
      if (which == 3) {
        request.method = "POST";
        request.body = std::string(1 << 20, 'p');
        request.on_upload = [](std::uint64_t) { throw std::bad_alloc(); };
      }
      EXPECT_THROW((void)client.send(request), std::bad_alloc);
      auto r = client.send({.url = srv.url("/a")});
      ASSERT_TRUE(r) << r.error().detail;
      EXPECT_EQ(r->body, std::string(100000, 'a'));
    }
  }
}

// Requests one after the other on a client that keeps its connection: each goes out as it was
// asked (headers, method, body, limit, headers only) and is read whole, whatever the one before
// asked or how it ended; a connection is used again only after an answer read to its end.
TEST_F(ClientTest, AKeptConnectionCarriesNothingFromOneRequestToTheNext) {
  LoopbackServer<> srv;
  std::mutex mutex;
  std::vector<std::pair<std::string, int>> seen;  // what each request was, and its client port
  auto record = [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    std::string what = req.method + " " + req.path + " [" + req.get_header_value("X-Page") + "] [" + req.body + "]";
    seen.emplace_back(what, req.remote_port);
    res.set_content(req.path == "/big" ? std::string(100000, 'b') : what, "text/plain");
  };
  srv.server.Get(R"(/\w+)", record);
  srv.server.Post(R"(/\w+)", record);
  srv.server.set_keep_alive_max_count(100);
  srv.start();
  auto client = keeping_connection(*blocking_client_builder(5));
  const std::string refused = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/a";
  struct Step {
    HttpRequest request;
    std::string answer;  // "" for a failure
    bool same_connection;  // as the request before that reached the server
  };
  std::vector<Step> steps;
  steps.push_back({{.url = srv.url("/a"), .headers = {{"X-Page", "1"}}}, "GET /a [1] []", false});
  steps.push_back({{.url = srv.url("/a")}, "GET /a [] []", true});
  steps.push_back({{.method = "POST", .url = srv.url("/a"), .body = "x"}, "POST /a [] [x]", true});
  steps.push_back({{.url = srv.url("/a")}, "GET /a [] []", true});
  steps.push_back({{.url = srv.url("/big"), .max_body_bytes = 10}, "", true});
  steps.push_back({{.url = srv.url("/big")}, std::string(100000, 'b'), false});  // the cut one was closed
  steps.push_back({{.url = refused}, "", false});
  steps.push_back({{.url = srv.url("/a")}, "GET /a [] []", true});
  steps.push_back({{.url = srv.url("/big"), .read_body = false}, "", true});
  steps.push_back({{.url = srv.url("/a"), .timeout_s = 5}, "GET /a [] []", false});
  int last_port = 0;
  std::size_t reached = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i + 1));
    const auto& step = steps[i];
    auto r = client.send(step.request);
    if (step.request.url == refused) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, TransportErrorKind::Connect);
      continue;
    }
    if (step.request.max_body_bytes) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, TransportErrorKind::TooLarge);
    } else {
      ASSERT_TRUE(r) << r.error().detail;
      EXPECT_EQ(r->status, 200);
      EXPECT_EQ(r->body, step.answer);
    }
    std::lock_guard lock(mutex);
    ASSERT_EQ(seen.size(), ++reached);
    if (last_port) { EXPECT_EQ(seen.back().second == last_port, step.same_connection); }
    last_port = seen.back().second;
  }
}

}  // namespace
}  // namespace ruvarivedo::options
