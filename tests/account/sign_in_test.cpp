// Sign-in, restore, refresh and sign-out against the sandbox service, with a stand-in browser
// that fetches the authorization address and follows its redirect.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sqlite3.h>

#include <fstream>
#include <future>
#include <thread>

#include "account/access_token.hpp"
#include "account/api_client.hpp"
#include "account/callback_server.hpp"
#include "account/sign_in.hpp"
#include "app/app.hpp"
#include "app/app_commands.hpp"
#include "options/options.hpp"
#include "sandbox_process.hpp"
#include "support/temp_home.hpp"
#include "test_keys.hpp"
#include "support/waiting.hpp"

namespace ruvarivedo::account {
namespace {

using json = nlohmann::json;

// The listener lives just for this call: the system picks a port, and the port is released again
// on return so that the sign-in can take it. Gives 0 if no port could be opened.
std::uint16_t free_port() {
  auto l = listen_loopback(0);
  return l ? l->port() : 0;
}

// Fetches a URL on 127.0.0.1 and follows redirects, like a browser that is already signed in.
httplib::Result fetch(const std::string& url, bool follow = true) {
  auto slash = url.find('/', std::string("http://").size());
  httplib::Client client(url.substr(0, slash));
  client.set_follow_location(follow);
  client.set_read_timeout(10, 0);
  return client.Get(url.substr(slash));
}

class SignIn : public ::testing::Test {
 protected:
  testing::TempHome home;
  std::unique_ptr<testing::SandboxProcess> sandbox;
  AuthState state;
  OAuthConfig config;
  std::vector<std::thread> browsers;
  std::vector<std::string> opened;
  std::mutex opened_mutex;

  // A test may call this again to get other flags. The new service starts before the old one is
  // stopped, on the same state file, and config then points at the new port.
  void start(std::vector<std::string> flags = {"--auto", "approve"}) {
    sandbox = std::make_unique<testing::SandboxProcess>(home.root / "sandbox.db", flags);
    ASSERT_NE(sandbox->port, 0);
    // The slash at the end is deliberate input: the sign-in must not produce a double slash from
    // it, which the check of the opened address relies on.
    config = OAuthConfig{sandbox->issuer() + "/", "ruvarivedo-desktop", free_port()};
  }
  void SetUp() override {
    // Removes what an earlier test may have stored, so that each test starts signed out.
    delete_session();
    start();
  }
  void TearDown() override {
    // The threads must be joined before the fixture is destroyed, since destroying a joinable
    // thread ends the program.
    for (auto& b : browsers) b.join();
    delete_session();
  }

  // The opener of the tests: a stand-in browser on its own thread.
  SignInHooks browser(std::function<void(const std::string&)> visit = {}) {
    SignInHooks h;
    // The visit needs its own thread. The fetch ends when the callback is answered, and the answer
    // comes from the sign-in, which starts waiting after this function has returned.
    h.open_browser = [this, visit](const std::string& url) -> std::expected<void, std::string> {
      {
        // auth_login, and so this function, may run on a thread other than the test's.
        std::lock_guard lock(opened_mutex);
        opened.push_back(url);
      }
      // The address is copied into the thread, because the reference is valid just during the
      // call.
      browsers.emplace_back([url, visit] {
        if (visit) visit(url);
        else fetch(url);
      });
      return {};
    };
    return h;
  }
};

TEST_F(SignIn, BrowserSignInThenRestoreAfterARestart) {
  // With the diagnostic log on, so that the check of the files below covers the log lines too.
  options::load_options(home.root / "config", home.root / "logs");
  // The options are shared by the process, so the log is switched off again further down.
  auto opts = options::current_options();
  opts.diagnosticLog = true;
  ASSERT_TRUE(options::save_options(opts, std::nullopt));
  bool forward = false;
  auto hooks = browser();
  hooks.bring_main_forward = [&] { forward = true; };
  auto profile = auth_login(state, config, hooks);
  ASSERT_TRUE(profile) << profile.error().message;
  EXPECT_EQ(profile->email, "demo@rovure.example");
  EXPECT_EQ(profile->technicalId, "TECH-DEMO");
  EXPECT_TRUE(forward);
  ASSERT_EQ(opened.size(), 1u);
  // Compares the start of the address, up to the port, which differs from run to run. The colon
  // and slashes of redirect_uri are percent-encoded, and the spaces of scope are written as plus
  // signs.
  EXPECT_TRUE(opened[0].starts_with(sandbox->issuer() + "/authorize?client_id=ruvarivedo-desktop&response_type=code"
                                    "&scope=openid+email+ruvarivedo.api&redirect_uri=http%3A%2F%2F127.0.0.1%3A"))
      << opened[0];

  auto stored = load_session();
  ASSERT_TRUE(stored && stored->refreshToken && stored->profile);
  EXPECT_EQ(*stored->profile, *profile);
  // The result has two layers: the outer one carries an error, the inner one is empty when nobody
  // is signed in. Two stars therefore reach the token itself.
  auto token = access_token(state, false);
  ASSERT_TRUE(token && *token);
  auto user = api_get(ApiAccess{sandbox->api(), **token}, "/user");
  ASSERT_TRUE(user) << user.error().message;
  EXPECT_EQ((*user)["email"], "demo@rovure.example");
  EXPECT_EQ(*account_technical_id(ApiAccess{sandbox->api(), **token}), "TECH-DEMO");

  // A new process: signed out until the front end restores the stored session.
  AuthState restarted;
  // Being signed out is a success with an empty value, not an error.
  EXPECT_EQ(*access_token(restarted, false), std::nullopt);
  auto restored = auth_restore(restarted, config);
  ASSERT_TRUE(restored && *restored) << (restored ? "null" : restored.error().message);
  EXPECT_EQ(**restored, *profile);
  EXPECT_TRUE(*access_token(restarted, false));
  EXPECT_NE(load_session()->refreshToken, stored->refreshToken);  // rotated by the restore

  // No token reaches a file: neither the application's folders nor the service's state.
  auto restored_token = **access_token(restarted, false);
  // The root holds the configuration, the log and the service's state file, so one walk covers
  // them together.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // The access and refresh tokens from before and after the restore, four in all.
    for (const std::string& secret : {**token, restored_token, *stored->refreshToken, *load_session()->refreshToken})
      EXPECT_EQ(bytes.find(secret), std::string::npos) << entry.path();
  }

  std::ifstream log(*options::log_file_path());
  std::string log_text((std::istreambuf_iterator<char>(log)), {});
  // Shows that the log really received lines, without which the search for tokens above would
  // prove little about it.
  EXPECT_NE(log_text.find(" API GET /user : OK ("), std::string::npos) << log_text;
  opts.diagnosticLog = false;
  ASSERT_TRUE(options::save_options(opts, std::nullopt));

  auth_logout(restarted);
  EXPECT_FALSE(load_session());
  EXPECT_EQ(*access_token(restarted, false), std::nullopt);
  // With the entry deleted, a restore answers with an empty value and no error.
  EXPECT_EQ(*auth_restore(restarted, config), std::nullopt);
}

// Without automatic answers the service shows its form; the stand-in submits it like a user.
TEST_F(SignIn, SignInThroughTheServiceForm) {
  // Replaces the service that SetUp started with automatic approval by one that waits for a
  // person.
  start({});
  auto hooks = browser([](const std::string& url) {
    // Redirects are not followed here, because the form page itself is wanted.
    auto page = fetch(url, false);
    ASSERT_TRUE(page && page->status == 200);
    httplib::Params form;
    std::string_view html = page->body;
    for (auto at = html.find("type=\"hidden\" name=\""); at != std::string_view::npos;
         at = html.find("type=\"hidden\" name=\"", at + 1)) {
      // 20 is the length of the searched text up to and including the opening quote of the name.
      auto name_at = at + 20, name_end = html.find('"', name_at);
      // 7 is the length of value=" with its quote. For a field named "state" with value "abc" the
      // pair added to the form is state and abc. The hidden fields have to be sent back for the
      // service to recognise the request.
      auto value_at = html.find("value=\"", name_end) + 7, value_end = html.find('"', value_at);
      form.emplace(std::string(html.substr(name_at, name_end - name_at)),
                   std::string(html.substr(value_at, value_end - value_at)));
    }
    form.emplace("email", "nouvelle@rovure.example");
    form.emplace("decision", "allow");
    auto slash = url.find('/', 7);
    httplib::Client client(url.substr(0, slash));
    client.set_follow_location(true);
    auto answer = client.Post("/authorize", form);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    // The post is redirected to the callback address, so the body read here is the page of the
    // sign-in's own loopback server, not one from the service.
    EXPECT_NE(answer->body.find("Connexion réussie"), std::string::npos) << answer->body;
  });
  auto profile = auth_login(state, config, hooks);
  ASSERT_TRUE(profile) << profile.error().message;
  EXPECT_EQ(profile->email, "nouvelle@rovure.example");
}

TEST_F(SignIn, StaleCallbackKeepsTheWaitGoing) {
  auto hooks = browser([](const std::string& url) {
    auto port_at = url.find("127.0.0.1%3A") + 12;
    std::string port = url.substr(port_at, url.find("%2F", port_at) - port_at);
    auto stale = fetch("http://127.0.0.1:" + port + "/callback?code=old&state=left-over");
    EXPECT_TRUE(stale && stale->status == 400);
    // Comes after the stale request, because the real answer ends the wait and the port would no
    // longer be served.
    fetch(url);
  });
  auto profile = auth_login(state, config, hooks);
  ASSERT_TRUE(profile) << profile.error().message;
}

// No browser opens on this machine: the address shown is opened by the user and the sign-in ends
// as usual. Without a place to show it, the opener's failure ends the sign-in.
TEST_F(SignIn, NoBrowserKeepsTheShownAddressUsable) {
  SignInHooks h;
  h.open_browser = [](const std::string&) -> std::expected<void, std::string> {
    return std::unexpected(std::string("Operation not supported"));
  };
  std::string failure;
  h.browser_failed = [&](const std::string& why) { failure = why; };
  // Plays the user who copies the address by hand. It runs on its own thread for the same reason
  // as the opener.
  h.show_address = [&](const std::string& url) { browsers.emplace_back([url] { fetch(url); }); };
  auto profile = auth_login(state, config, h);
  ASSERT_TRUE(profile) << profile.error().message;
  EXPECT_EQ(profile->email, "demo@rovure.example");
  EXPECT_EQ(failure, "Operation not supported");

  // An empty function means that there is no place to show the address.
  h.show_address = nullptr;
  auto r = auth_login(state, config, h);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Impossible d'ouvrir le navigateur : Operation not supported");
  // The failed sign-in has released its port, so the user can try again at once.
  EXPECT_TRUE(listen_loopback(config.redirectPort));
}

TEST_F(SignIn, RefusedInTheBrowser) {
  // The denial arrives as an ordinary callback with an error, so the sign-in ends by itself
  // without waiting for the deadline.
  start({"--auto", "deny"});
  auto r = auth_login(state, config, browser());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Connexion refusée dans le navigateur.");
  EXPECT_FALSE(load_session());
}

TEST_F(SignIn, CancelFreesThePortAtOnce) {
  // A visitor that does nothing still replaces the default fetch, so no callback arrives.
  auto hooks = browser([](const std::string&) {});  // the user never answers
  std::thread canceller([&] {
    // Cancelled past the deadline too: the sign-in then fails its checks instead of hanging.
    EXPECT_TRUE(ruvarivedo::testing::wait_until([&] { return bool(state.login_cancel); })) << "the sign-in never waited";
    auth_cancel(state);
  });
  auto r = auth_login(state, config, hooks);
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Connexion annulée.");
  // Tried straight after the return: the port must not stay taken once the sign-in has been
  // cancelled.
  EXPECT_TRUE(listen_loopback(config.redirectPort));
  auth_cancel(state);  // nothing in progress: no effect
}

TEST_F(SignIn, TimesOutOnTheInjectedClock) {
  auto hooks = browser([](const std::string&) {});
  std::atomic<int> calls{0};
  auto base = std::chrono::steady_clock::now();
  // Each reading moves the clock on by 100 s, giving 0, 100, 200, 300 and so on after base.
  hooks.monotonic_now = [&] { return base + std::chrono::seconds(100 * calls++); };  // 300 s pass in a few slices
  auto r = auth_login(state, config, hooks);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Délai dépassé : la connexion n'a pas été terminée dans le navigateur.");
}

TEST_F(SignIn, RefusedBeforeTheBrowserOpens) {
  // Held until the end of the test, so the port is taken during the checks of the address below as
  // well.
  auto held = listen_loopback(config.redirectPort);
  ASSERT_TRUE(held);
  auto r = auth_login(state, config, browser());
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with(fmt::format("Le port {} est déjà utilisé sur ce poste (", config.redirectPort)))
      << r.error().message;
  auto plain = config;
  plain.issuerUrl = "http://account.example";
  EXPECT_EQ(auth_login(state, plain, browser()).error().message,
            "L'adresse du serveur de connexion doit commencer par https:// (elle reçoit vos identifiants).");
  EXPECT_EQ(auth_restore(state, plain).error().message,
            "L'adresse du serveur de connexion doit commencer par https:// (elle reçoit vos identifiants).");
  // The opener records every address it is given, so an empty list proves that no refusal came
  // after the browser.
  EXPECT_TRUE(opened.empty());
}

// Whatever another program holds the port with, the sign-in refuses it before the browser opens:
// listening or only bound, with the address-reuse option or without, or an outgoing connection
// from that port.
TEST_F(SignIn, RefusedWhateverHoldsThePort) {
  // Something for the outgoing connection of the last case to reach. It has its own port, which is
  // not the one under test.
  auto peer = listen_loopback(0);
  ASSERT_TRUE(peer);
  struct Case {
    const char* holder;
    bool reuse;
    enum { Listen, Bind, Connect } mode;
  } cases[] = {
      {"listening", false, Case::Listen}, {"listening with reuse", true, Case::Listen},
      {"bound", false, Case::Bind},       {"bound with reuse", true, Case::Bind},
      {"connected with reuse", true, Case::Connect},
  };
  for (const auto& c : cases) {
    // A new port for every case, so that nothing left by the case before can decide the result.
    config.redirectPort = free_port();
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    if (c.reuse) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(config.redirectPort);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << c.holder;
    if (c.mode == Case::Listen) {
      ASSERT_EQ(::listen(fd, 1), 0);
    }
    if (c.mode == Case::Connect) {
      // The same structure now names the destination. The socket keeps the port it was bound to as
      // the source of the connection, and that is the port the sign-in will ask for.
      a.sin_port = htons(peer->port());
      ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << c.holder;
    }
    // The holder stays open during the whole call and is closed just after it.
    auto r = auth_login(state, config, browser());
    ::close(fd);
    ASSERT_FALSE(r) << c.holder;
    // The system's own reason must be the address in use, so that a failure for another cause does
    // not pass.
    EXPECT_TRUE(r.error().message.starts_with(
        fmt::format("Le port {} est déjà utilisé sur ce poste (Address already in use", config.redirectPort)))
        << c.holder << ": " << r.error().message;
  }
  EXPECT_TRUE(opened.empty());
}

TEST_F(SignIn, ReuseForSixtySecondsThenRefreshWithRotation) {
  // Tokens from this service live for 61 s, one more than the 60 s that must remain for a token to
  // be reused.
  start({"--auto", "approve", "--token-lifetime", "61"});
  std::atomic<std::uint64_t> now{1'000};
  // The clock stands still unless the test moves it. Signed in at 1000, the token ends at 1061.
  state.unix_now = [&] { return now.load(); };
  ASSERT_TRUE(auth_login(state, config, browser()));
  auto first = *access_token(state, false);
  auto first_refresh = load_session()->refreshToken;
  EXPECT_EQ(*access_token(state, false), first);  // 61 s left: reused
  now += 1;                                       // exactly 60 s left: renewed
  // At 1001 there are 60 s left of the first token, which no longer counts as enough.
  auto second = *access_token(state, false);
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  auto rotated = load_session();
  // The service hands out a new refresh token with each renewal, and the stored one must follow or
  // the next renewal would present the old one.
  EXPECT_NE(rotated->refreshToken, first_refresh);
  EXPECT_TRUE(rotated->profile);  // the profile stays with the new refresh token
  // The second token, issued at 1001, still has its 61 s, so without force it would have been
  // reused.
  EXPECT_NE(*access_token(state, true), second);  // force renews even a fresh token
}

TEST_F(SignIn, RefusedRefreshDeletesTheStoredSession) {
  ASSERT_TRUE(auth_login(state, config, browser()));
  auto stored = *load_session();
  // Changes the keyring alone. The access token in memory stays as it was, so the forced renewal
  // is what brings the refusal to light.
  stored.refreshToken = "revoked-or-unknown";
  ASSERT_TRUE(save_session(stored));
  auto r = access_token(state, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "Votre session a expiré : reconnectez-vous.");
  // A refresh token the service refuses is of no further use, so the entry goes. A locked keyring,
  // by contrast, deletes nothing.
  EXPECT_FALSE(load_session());
  // Still signed in, so every later call says the same until the user signs in again.
  EXPECT_EQ(access_token(state, true).error().message, "Votre session a expiré : reconnectez-vous.");
}

TEST_F(SignIn, SandboxRefusalForms) {
  ASSERT_TRUE(auth_login(state, config, browser()));
  ApiAccess api{sandbox->api(), **access_token(state, false)};
  // Registers one refusal in the service: the next call to that path gets this status and body
  // instead of the real answer. The test must queue before it calls.
  auto queue = [&](int status, json body, std::string path = "/user") {
    httplib::Client c(sandbox->issuer());
    auto r = c.Post("/sandbox/refusals", json{{"path", path}, {"status", status}, {"body", body}}.dump(),
                    "application/json");
    ASSERT_TRUE(r && r->status == 204);
  };
  // A 401 without a reason means a token problem and is marked for a retry. With a known reason,
  // as in the next case, it becomes a message for the user.
  queue(401, nullptr);
  EXPECT_TRUE(is_auth_retry(api_get(api, "/user").error()));
  queue(401, {{"Reason", "ACCOUNT_NOT_FOUND"}});
  EXPECT_EQ(api_get(api, "/user").error().message,
            "Le compte ouvert n'est pas connu d'Ruvarivedo. Contactez le support (Assistance, Support).");
  // No special text exists for this reason, so the general message is used with the path, the
  // status and the text from the service.
  queue(429, {{"Reason", "SLOW"}, {"Message", "Trop de requêtes"}});
  EXPECT_EQ(api_get(api, "/user").error().message, "L'API a refusé la demande /user (HTTP 429) : Trop de requêtes");
  EXPECT_TRUE(api_get(api, "/user"));  // each queued refusal answers once
  // Details is a list of objects, and each Field in it appears in the message between double
  // braces.
  queue(400, {{"Reason", "UNKNOWN_MERGE_FIELDS"}, {"Details", {{{"Field", "Civilité"}}, {{"Field", "Ville"}}}}},
        "/send/check");
  EXPECT_EQ(api_post_json(api, "/send/check", json::object()).error().message,
            "L'API refuse l'envoi : champs de fusion inconnus {{Civilité}}, {{Ville}}.");
  // The same status 429 as for /user above, but on this path it has a text of its own, so the path
  // takes part in choosing the message.
  queue(429, nullptr, "/redlists/check");
  EXPECT_EQ(api_post_json(api, "/redlists/check", json::array()).error().message, std::string(check_quota_text));
  queue(400, {{"Reason", "DATA_QUALITY"}, {"Message", "12 % à risque"}}, "/send");
  EXPECT_EQ(api_post_json(api, "/send", json::object()).error().message,
            "L'API refuse cette population : trop d'adresses invalides ou à risque. Nettoyez la liste puis réessayez. "
            "(12 % à risque)");
  // Nothing is queued here: the service itself refuses the token, in the form that is marked for a
  // retry.
  EXPECT_TRUE(is_auth_retry(api_get(ApiAccess{sandbox->api(), std::string("forged")}, "/user").error()));
}

TEST_F(SignIn, SecondSignInOnTheSamePortLeavesTheFirstWaiting) {
  // The first sign-in runs on another thread with a browser that gives no answer, so it stays
  // waiting until it is cancelled.
  auto first = std::async(std::launch::async, [&] { return auth_login(state, config, browser([](const std::string&) {})); });
  if (!ruvarivedo::testing::wait_until([&] { return bool(state.login_cancel); })) {
    // Needed before FAIL returns: the destructor of the future blocks until the sign-in ends, so
    // one that began late would hold up the test.
    auth_cancel(state);
    FAIL() << "the first sign-in never waited";
  }
  auto second = auth_login(state, config, browser());
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().message.starts_with(fmt::format("Le port {} est déjà utilisé sur ce poste (", config.redirectPort)))
      << second.error().message;
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);  // still waiting
  // Still reaches the first sign-in, which shows that the refused second one did not replace the
  // cancel handle in the shared state.
  auth_cancel(state);
  EXPECT_EQ(first.get().error().message, "Connexion annulée.");
}

// A token answer without identity token: the sign-in fails and stores nothing.
TEST_F(SignIn, TokenAnswerWithoutIdentityToken) {
  // A minimal account service that knows nothing but the token address. Its answer has an access
  // token and no identity token.
  httplib::Server account;
  account.Post("/token", [](const auto&, auto& res) { res.set_content(R"({"access_token":"A"})", "application/json"); });
  // Bound first, so that the port is known before the serving thread starts.
  int port = account.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { account.listen_after_bind(); });
  ASSERT_TRUE(ruvarivedo::testing::wait_until([&] { return account.is_running(); })) << "the account double never started";
  config.issuerUrl = fmt::format("http://127.0.0.1:{}", port);
  auto hooks = browser([port = config.redirectPort](const std::string& url) {
    // 7 is the length of "&state=". The state is taken from the address and sent straight to the
    // callback, because this service has no authorization page to redirect from.
    auto state_at = url.find("&state=") + 7;
    auto state = url.substr(state_at, url.find('&', state_at) - state_at);
    fetch(fmt::format("http://127.0.0.1:{}/callback?code=c&state={}", port, state));
  });
  auto r = auth_login(state, config, hooks);
  // Stopped and joined before the assertions, since an early return with a running thread would
  // end the whole program.
  account.stop();
  serving.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "ID token manquant dans la réponse d'account.");
  EXPECT_FALSE(load_session());
  // The session in memory must stay empty as well, not just the keyring.
  EXPECT_FALSE(state.session.config);
}

// The service keeps everything in its one state file: no journal or side file stays beside it.
TEST_F(SignIn, SandboxStateIsOneFile) {
  ASSERT_TRUE(auth_login(state, config, browser()));
  // The forced renewal makes the service work on its state again after the sign-in.
  ASSERT_TRUE(access_token(state, true));
  std::vector<std::string> beside;
  for (const auto& entry : std::filesystem::directory_iterator(home.root))
    if (entry.path().filename().string().starts_with("sandbox")) beside.push_back(entry.path().filename().string());
  // The prefix would also match names such as "sandbox.db-journal" or "sandbox.db-wal", which
  // SQLite can place beside a database.
  EXPECT_EQ(beside, std::vector<std::string>{"sandbox.db"});
}

// The app commands as the page calls them: their arguments, and the profile record they answer.
TEST_F(SignIn, AppCommands) {
  app::App app;
  // The page sends more than these commands need; the unknown key apiUrl must not be an error.
  json cfg = {{"config", {{"issuerUrl", config.issuerUrl}, {"clientId", config.clientId},
                          {"redirectPort", config.redirectPort}, {"apiUrl", "ignored"}}}};
  EXPECT_EQ(*app::run_app_command(app, "auth_cancel", json::object()), json(nullptr));  // nothing in progress
  EXPECT_EQ(*app::run_app_command(app, "auth_restore", cfg), json(nullptr));            // nothing stored
  EXPECT_EQ(*app::run_app_command(app, "auth_logout", json::object()), json(nullptr));  // nobody signed in
  // No config at all, a port above the limit of 65535, and a missing issuerUrl. Each is refused
  // with a message that names config.
  for (const json& bad : {json::object(), json{{"config", {{"issuerUrl", "x"}, {"clientId", "c"}, {"redirectPort", 70000}}}},
                          json{{"config", {{"clientId", "c"}, {"redirectPort", 1}}}}}) {
    auto r = app::run_app_command(app, "auth_restore", bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_NE(r.error().message.find("config"), std::string::npos) << r.error().message;
  }

  // Signs in through the function rather than the command, so that the test's browser hooks can be
  // passed. The session lands in the state of this App and in the keyring.
  ASSERT_TRUE(auth_login(app.auth, config, browser()));
  // Has no session in memory, so what the command answers comes from the stored one.
  app::App restarted;
  auto restored = app::run_app_command(restarted, "auth_restore", cfg);
  ASSERT_TRUE(restored) << restored.error().message;
  std::vector<std::string> keys;
  for (const auto& [k, v] : restored->items()) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"accountName", "email", "isAdmin", "locale", "onBehalfOf", "technicalId",
                                            "timezone", "userUuid"}));
  EXPECT_EQ((*restored)["email"], "demo@rovure.example");
  EXPECT_EQ((*restored)["onBehalfOf"], nullptr);
  // The bytes the page receives (the service draws a new user id for each state file).
  std::string uuid = (*restored)["userUuid"].get<std::string>();
  // Here the keys are in alphabetical order, unlike the stored form, which keeps the order of the
  // fields. Accented letters stay as UTF-8 and are not escaped.
  EXPECT_EQ(restored->dump(), R"({"accountName":"Compte démo","email":"demo@rovure.example","isAdmin":true,"locale":"fr",)"
                              R"("onBehalfOf":null,"technicalId":"TECH-DEMO","timezone":"Europe/Paris","userUuid":")" +
                                  uuid + R"("})");
  EXPECT_EQ(*app::run_app_command(restarted, "auth_logout", json::object()), json(nullptr));
  EXPECT_FALSE(load_session());
  // The logout has to clear this App's memory as well as the keyring.
  EXPECT_EQ(*restarted.access_token(false), std::nullopt);
}

// Identity tokens checked against the key set the service publishes; the good ones are signed with
// the service's own key, read from its state file.
TEST_F(SignIn, IdentityTokensAgainstTheServiceKeySet) {
  std::string pem, kid;
  {
    sqlite3* db = nullptr;
    // Opened read-only, because the service is still running on the same file.
    ASSERT_EQ(sqlite3_open_v2((home.root / "sandbox.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT key, value FROM meta WHERE key IN ('signing_key', 'signing_kid')", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      // The two rows may come in any order, so the name in the first column decides which string
      // is filled.
      std::string k = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      (k == "signing_key" ? pem : kid) = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
  }
  ASSERT_FALSE(pem.empty());
  // service signs with the published key under its real identifier; stranger has a key of its own
  // that the service does not publish.
  testing::TestKey service(pem, kid), stranger("stranger");
  // Passed to the check as the current time, so the results do not depend on the clock of the
  // machine.
  const std::uint64_t now = 2'000'000'000;
  // The issuer has no slash at the end while the one in config has, and the token must still be
  // accepted.
  auto claims = [&](std::int64_t exp_offset = 600, std::string aud = "ruvarivedo-desktop") {
    return json{{"iss", sandbox->issuer()}, {"aud", aud}, {"exp", std::int64_t(now) + exp_offset},
                {"user_uuid", "u-1"},       {"email", "a@b.fr"}, {"technical_id", "T-1"}};
  };
  // Gives one text for both results, so that each case below is a single comparison.
  auto check = [&](const std::string& token) {
    auto r = verify_id_token(config, token, now);
    return r ? "OK " + r->email : r.error().message;
  };
  const std::string clock =
      "L'horloge de cet ordinateur n'est pas à l'heure (écart de plus de 5 minutes) : la connexion est refusée. "
      "Activez la mise à l'heure automatique dans les réglages de date et d'heure, puis reconnectez-vous.";
  EXPECT_EQ(check(service.sign(claims())), "OK a@b.fr");
  EXPECT_EQ(check(service.sign(claims(-240))), "OK a@b.fr");  // within the leeway
  // Expired 360 s ago, beyond the 5 minutes allowed, while the 240 s above are within them. The
  // message blames the clock of the computer.
  EXPECT_EQ(check(service.sign(claims(-360))), clock);
  EXPECT_EQ(check(service.sign(claims(600, "another-client"))), "id_token refusé : InvalidAudience");
  EXPECT_EQ(check(stranger.sign(claims())), "id_token : aucune clé de signature correspondante publiée par account.");
  // The identifier now matches a published key, so the lookup succeeds and it is the signature
  // that fails. In the line above the identifier was unknown, and no key was found.
  EXPECT_EQ(check(stranger.sign(claims(), {{"alg", "RS256"}, {"kid", kid}})), "id_token refusé : InvalidSignature");
  // HS256 keyed with the published modulus: the algorithm itself is refused.
  EXPECT_EQ(check(testing::sign_hs256(claims(), service.jwk()["n"].get<std::string>(), kid)),
            "id_token refusé : InvalidAlgorithm");
}

}  // namespace
}  // namespace ruvarivedo::account
