// The editor window's session without the window: start data sent to the editor server, the
// session request and its refusals, the bridge script, origins and navigation, and the reading
// of the messages the editor page posts.
#include <gtest/gtest.h>

#include "campaign/message/editor_session.hpp"
#include "options/net_fixtures.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::message {
namespace {

using json = nlohmann::json;

// Exercises the editor session's logic without opening a window. The early tests cover what goes
// out: the payload built from the start data, the script given to the page, and the origin rules
// deciding where that page may navigate. The later ones cover what comes back: messages reshaped
// into events or refused with a French text, and the server's answer to a session request, played
// by a loopback server whose reply each step sets beforehand.
TEST(EditorPayload, ModeAndSourceFromTheStartData) {
  struct Case {
    json init;
    json message;
  };
  // The message carries these six keys in every case, null where nothing applies, so each case
  // lists only what differs.
  const json nulls = {{"templateId", nullptr}, {"mode", nullptr},     {"state", nullptr},
                      {"html", nullptr},       {"legacyXml", nullptr}, {"legacyImages", nullptr}};
  auto with = [&](json patch) {
    json m = nulls;
    m.update(patch);
    return m;
  };
  // An explicit editorMode decides the mode. Without one, non-blank html gives "html", unless
  // legacyXml is there too, which gives "blocks" and keeps the html. A blocks source is parsed
  // into state and the html is then left out; a source that does not parse leaves state null. In
  // html mode editorSource wins over html. Blank html counts as none.
  for (const auto& c : std::vector<Case>{
           {{{"templateId", "42"}, {"editorSource", R"({"rows":[1]})"}, {"editorMode", "blocks"}, {"html", "<p>x</p>"}},
            with({{"templateId", 42}, {"mode", "blocks"}, {"state", {{"rows", {1}}}}})},
           {{{"templateId", "4a2"}, {"html", "<p>x</p>"}}, with({{"mode", "html"}, {"html", "<p>x</p>"}})},
           {{{"templateId", "4a2"}, {"html", "<p>x</p>"}, {"legacyXml", "<x/>"}, {"legacyImages", {{"a", 1}}}},
            with({{"mode", "blocks"}, {"html", "<p>x</p>"}, {"legacyXml", "<x/>"}, {"legacyImages", {{"a", 1}}}})},
           {{{"editorMode", "html"}, {"editorSource", "<p>src</p>"}, {"html", "<p>out</p>"}},
            with({{"mode", "html"}, {"html", "<p>src</p>"}})},
           {{{"editorMode", "blocks"}, {"editorSource", "not json"}}, with({{"mode", "blocks"}})},
           {{{"templateId", "+7"}, {"html", "  "}}, with({{"templateId", 7}, {"mode", "blocks"}})},
           {json::object(), with({{"mode", "blocks"}})},
       }) {
    json p = editor_session_payload(c.init);
    EXPECT_EQ(p["message"], c.message) << c.init;
  }
  // A lone sign, an empty string, a JSON number instead of a string, and 9223372036854775808, one
  // above the largest signed 64-bit integer, all give null.
  for (json id : {json("+"), json("-"), json(""), json(42), json("9223372036854775808")})
    EXPECT_TRUE(editor_session_payload({{"templateId", id}})["message"]["templateId"].is_null()) << id;
  // campaignName and mergeFields travel beside the message; locale is not passed on.
  json p = editor_session_payload({{"campaignName", "Promo"}, {"mergeFields", {{{"key", "nom"}}}}, {"locale", "fr"}});
  EXPECT_EQ(p["campaignName"], "Promo");
  EXPECT_EQ(p["mergeFields"][0]["key"], "nom");
  EXPECT_FALSE(p.contains("locale"));
}

TEST(EditorBridge, ScriptKeepsTheStartDataOnGrantedPagesOnly) {
  // The input holds the real separator characters, while the raw string expected below holds their
  // backslash escapes. Older JavaScript engines take these characters for line ends, which would
  // break a string literal in the script.
  json init = {{"subject", "a\u2028b\u2029c"}};
  EXPECT_EQ(bridge_init_json(init), R"({"subject":"a\u2028b\u2029c"})");
  std::string script = editor_bridge_script(init, {"http://127.0.0.1:5000", "app://localhost"});
  // The origins are expected in sorted order, not in the order they were passed.
  EXPECT_NE(script.find(R"(["app://localhost","http://127.0.0.1:5000"].includes(window.location.origin))"),
            std::string::npos);
  EXPECT_NE(script.find("window.RuvarivedoDesktop = Object.freeze({ init: Object.freeze({\"subject\""), std::string::npos);
  // The catch keeps a rejected call from surfacing in the page as an unhandled rejection.
  EXPECT_NE(script.find("invoke('editor_message', { message: m }).catch(() => {})"), std::string::npos);
}

TEST(EditorOrigins, OriginsWaitingPageAndNavigation) {
  // Scheme and host are lowered, and the port goes because 443 is the default for https; 8080
  // below is kept.
  EXPECT_EQ(editor_origin("HTTPS://Ed.Example.com:443/a?b#c"), "https://ed.example.com");
  EXPECT_EQ(editor_origin("http://127.0.0.1:8080/x"), "http://127.0.0.1:8080");
  // Addresses without a host-based origin give the text "null", as browsers report it.
  EXPECT_EQ(editor_origin("data:text/html,x"), "null");
  EXPECT_EQ(editor_origin("file:///etc/passwd"), "null");
  // The new path replaces the base path, and the old query and fragment go with it.
  EXPECT_EQ(*with_path("https://ed.example.com/base/?q=1#f", "/desktop/editor/new"),
            "https://ed.example.com/desktop/editor/new");
  EXPECT_TRUE(is_editor_loading_page("app://localhost/editor-loading.html"));
  EXPECT_FALSE(is_editor_loading_page("https://evil.example/editor-loading.html"));
  EXPECT_FALSE(is_editor_loading_page("app://localhost/index.html"));
  const std::string granted = "http://127.0.0.1:5000";
  struct Case {
    std::string url;
    NavigationVerdict verdict;
  };
  // A different port is already another origin, so 5001 leaves the window although 5000 is
  // granted. Web and mail addresses go to the outside program; other app pages, local files and
  // scripts are opened nowhere.
  for (const auto& c : std::vector<Case>{{"http://127.0.0.1:5000/desktop/editor/1", NavigationVerdict::Allow},
                                         {"about:blank", NavigationVerdict::Allow},
                                         {"app://localhost/editor-loading.html", NavigationVerdict::Allow},
                                         {"http://127.0.0.1:5001/", NavigationVerdict::OpenOutside},
                                         {"https://docs.example/aide", NavigationVerdict::OpenOutside},
                                         {"mailto:a@x.fr", NavigationVerdict::OpenOutside},
                                         {"app://localhost/index.html", NavigationVerdict::Refuse},
                                         {"file:///etc/passwd", NavigationVerdict::Refuse},
                                         {"javascript:alert(1)", NavigationVerdict::Refuse}})
    EXPECT_EQ(editor_navigation(c.url, granted), c.verdict) << c.url;
}

TEST(EditorMessages, SavedIsCheckedAndReshaped) {
  struct Case {
    json message;
    json event;  // or the error text
  };
  std::string limit(saved_size_limit, 'x');
  // templateId becomes text: 12 gives "12", 1.5 gives null and "abc" stays. Blocks need an object
  // as state; with a string, both mode and source become null. Empty compiled HTML is accepted,
  // but null or missing is an error. The size limit is inclusive, and it covers the serialized
  // state as well: there the text of limit size plus its JSON wrapping goes over.
  for (const auto& c : std::vector<Case>{
           {{{"compiledHtml", "<p>x</p>"}, {"templateId", 12}, {"subject", "S"}, {"mode", "html"}, {"html", "<p>src</p>"}},
            {{"type", "saved"}, {"templateId", "12"}, {"html", "<p>x</p>"}, {"subject", "S"}, {"mode", "html"},
             {"source", "<p>src</p>"}}},
           {{{"compiledHtml", ""}, {"templateId", 1.5}, {"mode", "blocks"}, {"state", {{"b", 1}}}},
            {{"type", "saved"}, {"templateId", nullptr}, {"html", ""}, {"subject", nullptr}, {"mode", "blocks"},
             {"source", R"({"b":1})"}}},
           {{{"compiledHtml", "h"}, {"templateId", "abc"}, {"mode", "blocks"}, {"state", "x"}},
            {{"type", "saved"}, {"templateId", "abc"}, {"html", "h"}, {"subject", nullptr}, {"mode", nullptr},
             {"source", nullptr}}},
           {{{"compiledHtml", limit}}, {{"type", "saved"}, {"templateId", nullptr}, {"html", limit}, {"subject", nullptr},
                                        {"mode", nullptr}, {"source", nullptr}}},
           {{{"compiledHtml", limit + "x"}}, "Message trop volumineux (5 Mo au plus)."},
           {{{"compiledHtml", "h"}, {"mode", "blocks"}, {"state", {{"s", limit}}}}, "Message trop volumineux (5 Mo au plus)."},
           {{{"compiledHtml", nullptr}}, "Message « saved » sans HTML compilé."},
           {json::object(), "Message « saved » sans HTML compilé."},
       }) {
    auto r = saved_event(c.message);
    // A string in event stands for the expected error text, an object for the expected event.
    if (c.event.is_string()) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, c.event);
    } else {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(*r, c.event);
    }
  }
  EXPECT_EQ(error_event(json::object()), (json{{"type", "error"}, {"message", "Erreur de l'éditeur"}}));
  std::string long_text;
  // Each é takes two bytes in UTF-8, so this is 1200 bytes; the 1000 kept are 500 whole
  // characters, with none cut in half.
  for (int i = 0; i < 600; ++i) long_text += "é";
  EXPECT_EQ(error_event({{"message", long_text}})["message"], long_text.substr(0, 1000));
  // A message that is not an object, or whose type is not a string, has an empty kind instead of
  // raising an error.
  EXPECT_EQ(message_kind(json::array()), "");
  EXPECT_EQ(message_kind({{"type", 3}}), "");
  EXPECT_EQ(message_kind({{"type", "dirty"}}), "dirty");
}

TEST(EditorMessages, OpenInBrowserOnlyForGrantedEditorPages) {
  EditorState state;
  state.origins = {"https://ed.example.com"};
  // Returns the accepted address or the error text, so that both outcomes can be compared as
  // strings.
  auto check = [&](json m) {
    auto r = check_open_in_browser_url(m, state);
    return r ? *r : r.error().message;
  };
  EXPECT_EQ(check({{"url", "https://ed.example.com/preview/1"}}), "https://ed.example.com/preview/1");
  const std::string outside = "Seules les pages de l'éditeur s'ouvrent dans le navigateur.";
  EXPECT_EQ(check({{"url", "ftp://ed.example.com/x"}}), outside);
  EXPECT_EQ(check({{"url", "https://other.example/x"}}), outside);
  // Same host, but http instead of https makes another origin.
  EXPECT_EQ(check({{"url", "http://ed.example.com/x"}}), outside);
  // An address that cannot be read gets the same text as a missing one, unlike a readable address
  // outside the granted origins.
  EXPECT_EQ(check({{"url", "pas une adresse"}}), "Message « openInBrowser » sans adresse valide.");
  EXPECT_EQ(check(json::object()), "Message « openInBrowser » sans adresse valide.");
}

// Plays the editor server. The handler reads status and body when a request arrives, so a test
// sets them before calling open(), and it records the header and payload it saw for checking
// afterwards.
struct SessionServer : ::testing::Test {
  testing::TempHome home;
  testing::LoopbackServer<> editor;
  int status = 200;
  std::string body;
  std::string seen_auth;
  json seen_payload;
  void SetUp() override {
    editor.server.Post("/desktop/session", [this](const httplib::Request& req, httplib::Response& res) {
      seen_auth = req.get_header_value("Authorization");
      // With exceptions turned off, a malformed body gives a discarded value instead of throwing
      // inside the server's handler.
      seen_payload = json::parse(req.body, nullptr, false);
      res.status = status;
      res.set_content(body, "application/json");
    });
    editor.start();
  }
  // Flattens the three outcomes into one string: the error text, "401" for Unauthorized, or the
  // login address.
  std::string open() {
    auto r = open_editor_session("tok", editor.url("/editor/"), {{"message", 1}});
    if (!r) return r.error().message;
    if (std::holds_alternative<Unauthorized>(*r)) return "401";
    return std::get<LoginUrl>(*r).url;
  }
};

TEST_F(SessionServer, LoginUrlMustStayOnTheEditorsOrigin) {
  body = json{{"url", editor.url("/desktop/editor/9?s=abc")}}.dump();
  EXPECT_EQ(open(), editor.url("/desktop/editor/9?s=abc"));
  EXPECT_EQ(seen_auth, "Bearer tok");
  EXPECT_EQ(seen_payload, (json{{"message", 1}}));
  // The address may also come as the first item of an array.
  body = json::array({editor.url("/x")}).dump();
  EXPECT_EQ(open(), editor.url("/x"));
  const std::string elsewhere = "L'éditeur a renvoyé une URL de connexion vers un autre site : ouverture refusée.";
  // Each address differs from the editor's origin in one part: host name, port or scheme.
  // localhost is refused even though it can reach the same machine as 127.0.0.1.
  for (const auto& other : {std::string("http://localhost:") + std::to_string(editor.port) + "/x",
                            std::string("http://127.0.0.1:1/x"), std::string("https://127.0.0.1:") +
                                                                     std::to_string(editor.port) + "/x"}) {
    body = json{{"url", other}}.dump();
    EXPECT_EQ(open(), elsewhere) << other;
  }
  body = json{{"url", "/relative"}}.dump();
  EXPECT_EQ(open().substr(0, 25), "URL de connexion invalide");
  body = "{}";
  EXPECT_EQ(open(), "Réponse de l'éditeur illisible : missing field `url`");
  // body is still "{}", which gave the unreadable-answer error just above, so the status has to be
  // judged before the body.
  status = 401;
  EXPECT_EQ(open(), "401");
  status = 503;
  EXPECT_EQ(open(), "L'éditeur a refusé l'ouverture de session (HTTP 503).");
  auto unreachable = open_editor_session("t", "http://127.0.0.1:" + std::to_string(testing::closed_port()), {});
  ASSERT_FALSE(unreachable);
  // rfind from position 0 tests the prefix alone, as the rest of the text depends on the cause of
  // the failure.
  EXPECT_EQ(unreachable.error().message.rfind("Éditeur injoignable : ", 0), 0u) << unreachable.error().message;
}

}  // namespace
}  // namespace ruvarivedo::message
