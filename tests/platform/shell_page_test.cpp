/*
 * Checks the plain functions between the web page and the native shell by feeding them literal
 * values, with no window involved. They cover both directions: addresses, style nonces and bridge
 * calls are examined on the way in, then replies and events are turned into text for the page. The
 * expected strings are compared exactly, so a change in key order, spacing or escaping fails here
 * even when the meaning stays the same. The tests share no state and can run in any order.
 */
#include "platform/shell_page.hpp"

#include <gtest/gtest.h>

#include "app/app_context.hpp"

namespace ruvarivedo::platform::page {
namespace {

using json = nlohmann::json;

// An origin is the scheme, host and port in lower case, without the user part. The port is dropped
// when it is the scheme's default (80 for http, 443 for https) and kept otherwise, as with 8443.
// Addresses without such an origin give the text "null", not an empty string.
TEST(ShellPage, OriginOfUrls) {
  struct Case {
    const char* url;
    const char* origin;
  } cases[] = {
      {"app://localhost/index.html", "app://localhost"},
      {"app://localhost", "app://localhost"},
      {"APP://LocalHost/assets/x.js?v=1#top", "app://localhost"},
      {"app://localhost.evil.example/index.html", "app://localhost.evil.example"},
      {"app://user@localhost/index.html", "app://localhost"},
      {"http://127.0.0.1:47900/editor/x", "http://127.0.0.1:47900"},
      {"http://127.0.0.1:80/", "http://127.0.0.1"},
      {"https://editor.example:443/a", "https://editor.example"},
      {"https://editor.example:8443/a", "https://editor.example:8443"},
      {"file:///home/u/x.html", "null"},
      {"about:blank", "null"},
      {"data:text/html,hi", "null"},
      {"not a url", "null"},
      {"", "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(origin_of(c.url), c.origin) << c.url;
  EXPECT_TRUE(is_app_url("app://localhost/editor-loading.html"));
  // Scheme, host and port must all match: this address differs from the page's own only by its
  // port, the next one only by its scheme.
  EXPECT_FALSE(is_app_url("app://localhost:8080/index.html"));
  EXPECT_FALSE(is_app_url("https://localhost/index.html"));
}

TEST(ShellPage, AppPathOfRequests) {
  EXPECT_EQ(app_path_of("app://localhost/index.html"), "/index.html");
  EXPECT_EQ(app_path_of("app://localhost/assets/a.js?x=1#f"), "/assets/a.js");
  // An address without a path asks for the root, just as one ending in a slash does.
  EXPECT_EQ(app_path_of("app://localhost"), "/");
  EXPECT_EQ(app_path_of("app://localhost/"), "/");
}

TEST(ShellPage, StyleNonceGoesIntoThePageAndItsPolicy) {
  // Two placeholders, because replacing only the first would leave the second style block with a
  // nonce the policy does not know.
  std::string html = R"(<style nonce="__RUVARIVEDO_STYLE_NONCE__">a{}</style><style nonce="__RUVARIVEDO_STYLE_NONCE__"></style>)";
  EXPECT_EQ(place_style_nonce(html, "abc"), R"(<style nonce="abc">a{}</style><style nonce="abc"></style>)");
  EXPECT_EQ(place_style_nonce("no placeholder", "abc"), "no placeholder");

  // This uses the application's real policy, so changing that constant means changing the text
  // below. The nonce joins the end of the existing style-src sources and the other directives stay
  // as they are.
  std::string policy = policy_with_style_nonce(app::content_security_policy, "abc");
  EXPECT_EQ(policy,
            "default-src 'self'; img-src 'self' data: https: http:; style-src 'self' 'unsafe-inline' https: "
            "'nonce-abc'; font-src 'self' data: https:; connect-src ipc: http://ipc.localhost; frame-src https: "
            "http://127.0.0.1:*");
  // Without a style-src directive one is added at the end, holding the nonce alone: the sources of
  // default-src are not copied into it.
  EXPECT_EQ(policy_with_style_nonce("default-src 'self'", "n"), "default-src 'self'; style-src 'nonce-n'");
  // Only the style-src directive itself, not one whose name merely starts alike.
  EXPECT_EQ(policy_with_style_nonce("style-src-elem 'self'; style-src 'self'", "n"),
            "style-src-elem 'self'; style-src 'self' 'nonce-n'");
}

TEST(ShellPage, BridgeCallsNeedTheWindowToken) {
  const std::string token = "0123456789abcdef";
  json good{{"kind", "invoke"}, {"name", "doc_call"}, {"args", {{"cmd", "doc_info"}}}, {"token", token}};
  auto call = read_bridge_call(good, token);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->kind, "invoke");
  EXPECT_EQ(call->name, "doc_call");
  EXPECT_EQ(call->args, json({{"cmd", "doc_info"}}));

  // Null arguments are accepted and arrive as an empty object, so the receiver can look up keys
  // without testing for null first.
  auto without_args = read_bridge_call(json{{"kind", "shell"}, {"name", "open_url"}, {"args", nullptr}, {"token", token}}, token);
  ASSERT_TRUE(without_args);
  EXPECT_EQ(without_args->args, json::object());

  // The wrong token differs only in the case of its last letter, and the shorter one is its first
  // 15 characters, so a comparison that ignored case or stopped at the shorter length would let
  // them through.
  json refused[] = {
      json{{"kind", "invoke"}, {"name", "doc_call"}, {"args", json::object()}},                        // no token
      json{{"kind", "invoke"}, {"name", "doc_call"}, {"token", "0123456789abcdeF"}},                   // wrong token
      json{{"kind", "invoke"}, {"name", "doc_call"}, {"token", "0123456789abcde"}},                    // shorter
      json{{"kind", "invoke"}, {"name", "doc_call"}, {"token", 12}},                                   // not text
      json{{"kind", "event"}, {"name", "doc_call"}, {"token", token}},                                 // unknown kind
      json{{"kind", "invoke"}, {"name", 3}, {"token", token}},                                         // name not text
      json::array({"invoke", "doc_call", token}),
  };
  for (const auto& m : refused) EXPECT_FALSE(read_bridge_call(m, token)) << m.dump();
  EXPECT_FALSE(read_bridge_call(json{{"kind", "invoke"}, {"name", "x"}, {"token", ""}}, "")) << "an empty token opens nothing";
}

TEST(ShellPage, RepliesAndEvents) {
  EXPECT_EQ(reply_text(json{{"a", 1}}), R"({"ok":{"a":1}})");
  EXPECT_EQ(reply_text(json(nullptr)), R"({"ok":null})");
  EXPECT_EQ(reply_text(fail("Opération inconnue : nope")), R"({"error":"Opération inconnue : nope"})");
  // The kind comes from the error's own field and is written beside the message, whose prefix
  // stays in place.
  EXPECT_EQ(reply_text(std::unexpected(CmdError{"SOURCE_FOREIGN:le fichier /a.csv", ErrorKind::source_foreign})),
            R"({"error":"SOURCE_FOREIGN:le fichier /a.csv","kind":"source-foreign"})");
  // A text that merely reads like it carries no kind: the page shows it.
  EXPECT_EQ(reply_text(fail("SOURCE_FOREIGN:x")), R"({"error":"SOURCE_FOREIGN:x"})");

  // The event name and payload cannot break out of the call, whatever they hold.
  auto script = emit_script("drag-drop\");alert(1);//", R"({"type":"drop","paths":["/tmp/a\u2028b.pdf"]})");
  // The payload is parsed and written again, which is why "paths" now comes before "type". The
  // quote in the name stays escaped inside the string, and U+2028 stays an escape because older
  // JavaScript engines take the raw character for a line end. The leading test makes the script do
  // nothing in a page that has no bridge object.
  EXPECT_EQ(script,
            R"(window.__RUVARIVEDO__ && window.__RUVARIVEDO__.__emit("drag-drop\");alert(1);//", {"paths":["/tmp/a\u2028b.pdf"],"type":"drop"});)");
  EXPECT_EQ(emit_script("launch-files", "null"), R"(window.__RUVARIVEDO__ && window.__RUVARIVEDO__.__emit("launch-files", null);)");
  // A payload that does not parse is sent as null; the event itself is not dropped.
  EXPECT_EQ(emit_script("x", "{broken"), R"(window.__RUVARIVEDO__ && window.__RUVARIVEDO__.__emit("x", null);)");
}

TEST(ShellPage, DroppedUrisBecomePaths) {
  // Comments, blank lines and addresses other than file ones are skipped, and both line endings
  // are accepted. Escapes are decoded to bytes: %C3%A9 becomes "é" and %20 a space.
  auto paths = paths_from_uri_list(
      "# comment\r\nfile:///home/l%C3%A9a/Campagne%201.ruvarivedo\r\nhttps://example.com/x.pdf\r\n\r\nfile:///tmp/a.pdf\n");
  EXPECT_EQ(paths, (std::vector<std::string>{"/home/léa/Campagne 1.ruvarivedo", "/tmp/a.pdf"}));
  EXPECT_TRUE(paths_from_uri_list("").empty());

  // A file whose name is not UTF-8 (Latin-1 "é"): its path is bytes, and the event still goes out.
  auto latin = paths_from_uri_list("file:///tmp/caf%E9.csv\n");
  ASSERT_EQ(latin, (std::vector<std::string>{"/tmp/caf\xe9.csv"}));
  // JSON text must be UTF-8, so the lone byte E9 becomes the replacement character EF BF BD in the
  // payload. Only the list of paths still holds the name as it is on disk.
  auto payload = json::parse(drag_event_payload("drop", latin));
  EXPECT_EQ(payload["type"], "drop");
  EXPECT_EQ(payload["paths"], json::array({"/tmp/caf\xEF\xBF\xBD.csv"}));
}

}  // namespace
}  // namespace ruvarivedo::platform::page
