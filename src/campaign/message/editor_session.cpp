/*
 * Prepares the start data and script for an editor page, opens a session with the editor's server,
 * and checks the messages and navigations that come from the page. A stored message becomes a
 * payload that is posted to the server, whose answer is a login address on the editor's own
 * origin. Origins computed in one place serve the script's page test, the navigation verdict and
 * the check before a page opens in the browser. Those allowed for the browser are read under the
 * state's mutex.
 */
#include "base/ascii_case.hpp"
#include "base/unicode_text.hpp"
#include "campaign/message/editor_session.hpp"

#include <curl/curl.h>

#include <charconv>
#include <memory>

#include <unicode/utf8.h>

#include "i18n/text.hpp"
#include "options/http_client.hpp"

namespace ruvarivedo::message {
namespace {

using json = nlohmann::json;

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

std::optional<std::string> part(CURLU* u, CURLUPart which) {
  char* text = nullptr;
  // A component the URL does not have, such as a port, is reported by libcurl as an error and
  // becomes none here.
  if (curl_url_get(u, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string out = text;
  // The string was allocated by libcurl and has to be released with its own function, after the
  // copy is made.
  curl_free(text);
  return out;
}

Url parse(std::string_view url) {
  Url u(curl_url());
  std::string text(url);
  // The flag lets schemes libcurl cannot transfer, such as "app", be parsed too. On failure the
  // handle is freed by its owner and a null one is returned, which callers test.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return nullptr;
  return u;
}

// A text member counts when it is a string holding something other than white space.
std::optional<std::string> present_text(const json& init, const char* key) {
  if (!init.is_object()) return std::nullopt;
  auto it = init.find(key);
  if (it == init.end() || !it->is_string()) return std::nullopt;
  const auto& s = it->get_ref<const std::string&>();
  if (base::trim_unicode_space(s).empty()) return std::nullopt;
  return s;
}

std::optional<std::int64_t> read_template_id(const json& init) {
  if (!init.is_object()) return std::nullopt;
  auto it = init.find("templateId");
  if (it == init.end() || !it->is_string()) return std::nullopt;
  std::string_view s = it->get_ref<const std::string&>();
  std::string_view digits = s;
  // One sign is set aside so that the digit test covers the rest; a sign alone leaves nothing and
  // is refused.
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::int64_t v = 0;
  // from_chars accepts a minus but no plus, so "+42" is passed as "42" and "-7" unchanged.
  std::string text = s[0] == '+' ? std::string(digits) : std::string(s);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // A number beyond 64 bits, such as "9223372036854775808", passes the digit test but fails here
  // with a range error.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

json member_or_null(const json& init, const char* key) {
  if (!init.is_object()) return nullptr;
  auto it = init.find(key);
  return it == init.end() ? json(nullptr) : *it;
}

std::string replace_separators(std::string text) {
  // U+2028 and U+2029 end a line inside a script: written as escapes.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both separators are three bytes in UTF-8, E2 80 A8 and E2 80 A9. The escapes are valid
    // because, in the JSON passed in, such characters can occur only within strings.
    if (i + 2 < text.size() && std::uint8_t(text[i]) == 0xE2 && std::uint8_t(text[i + 1]) == 0x80 &&
        (std::uint8_t(text[i + 2]) == 0xA8 || std::uint8_t(text[i + 2]) == 0xA9)) {
      out += std::uint8_t(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

// The first `n` Unicode scalar values of the text.
std::string first_chars(std::string_view text, std::size_t n) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto len = static_cast<int32_t>(text.size());
  int32_t i = 0;
  for (std::size_t count = 0; i < len && count < n; ++count) {
    UChar32 c;
    // The macro advances `i` over a whole character, so the cut does not split one. A malformed
    // sequence counts as one step.
    U8_NEXT(s, i, len, c);
  }
  return std::string(text.substr(0, std::size_t(i)));
}

}  // namespace

std::string editor_origin(std::string_view url) {
  Url u = parse(url);
  // "null" is the result for anything without a network scheme and a host, as browsers write an
  // opaque origin.
  if (!u) return "null";
  auto scheme = part(u.get(), CURLUPART_SCHEME);
  auto host = part(u.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return "null";
  std::string s = base::lower_ascii(*scheme);
  static const std::set<std::string> network = {"http", "https", "ws", "wss", "ftp"};
  if (!network.count(s)) return "null";
  std::string out = s + "://" + base::lower_ascii(*host);
  if (auto port = part(u.get(), CURLUPART_PORT)) {
    // Browsers leave the default port out of an origin, and so must this text to compare equal:
    // https with port 443 gets no suffix, with port 8443 it ends in ":8443".
    bool is_default = (s == "http" && *port == "80") || (s == "https" && *port == "443") ||
                      (s == "ws" && *port == "80") || (s == "wss" && *port == "443") || (s == "ftp" && *port == "21");
    if (!is_default) out += ":" + *port;
  }
  return out;
}

std::expected<std::string, std::string> with_path(std::string_view base, std::string_view path) {
  Url u(curl_url());
  std::string text(base);
  // A null handle becomes an out-of-memory code, which skips the next step and is reported like
  // any other error.
  CURLUcode rc = u ? curl_url_set(u.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) : CURLUE_OUT_OF_MEMORY;
  // Setting a URL on a handle that already has one resolves it as a reference: a path starting
  // with "/" replaces the base's path and query and keeps scheme, host and port.
  if (rc == CURLUE_OK) rc = curl_url_set(u.get(), CURLUPART_URL, std::string(path).c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return std::unexpected(std::string(curl_url_strerror(rc)));
  auto full = part(u.get(), CURLUPART_URL);
  if (!full) return std::unexpected(std::string("invalid URL"));
  return *full;
}

json editor_session_payload(const json& init) {
  auto t = read_template_id(init);
  auto h = present_text(init, "html");
  auto s = present_text(init, "editorSource");
  auto l = present_text(init, "legacyXml");
  auto m = present_text(init, "editorMode");
  // Legacy content is used only when there is neither an editor source nor a template id.
  bool use_legacy = !s && !t && l;
  json message{{"templateId", t ? json(*t) : json(nullptr)}, {"mode", nullptr},     {"state", nullptr},
               {"html", nullptr},                             {"legacyXml", nullptr}, {"legacyImages", nullptr}};
  // The stored mode decides only when a source comes with it. Otherwise the content does: html
  // alone gives mode "html"; html with legacyXml gives "blocks" carrying both; html with a
  // template id gives "blocks" with the id and no html.
  if (m && *m == "html" && s) {
    message["mode"] = "html";
    message["html"] = *s;
  } else if (m && *m == "blocks" && s) {
    message["mode"] = "blocks";
    json state = json::parse(*s, nullptr, false);
    // Source that is not valid JSON becomes a null state instead of an exception.
    message["state"] = state.is_discarded() ? json(nullptr) : state;
  } else if (!use_legacy && !t && h) {
    message["mode"] = "html";
    message["html"] = s ? *s : *h;
  } else {
    message["mode"] = "blocks";
    if (s) {
      json state = json::parse(*s, nullptr, false);
      message["state"] = state.is_discarded() ? json(nullptr) : state;
    }
    // The html is sent in "blocks" mode only beside legacy content; with a template id it is left
    // out.
    if (use_legacy && h) message["html"] = *h;
  }
  if (use_legacy) {
    message["legacyXml"] = *l;
    message["legacyImages"] = member_or_null(init, "legacyImages");
  }
  return json{{"campaignName", member_or_null(init, "campaignName")},
              {"mergeFields", member_or_null(init, "mergeFields")},
              {"message", std::move(message)}};
}

std::string bridge_init_json(const json& init) {
  std::string text;
  try {
    text = init.dump();
  } catch (const std::exception&) {
    // dump() throws on text that is not valid UTF-8. The page then receives a null `init`, and the
    // script itself stays well formed.
    return "null";
  }
  return replace_separators(std::move(text));
}

// Both JSON texts are inserted as JavaScript literals, which is why their line separators are
// escaped first. With no origins the list is empty, the test fails on every page and nothing is
// defined.
std::string editor_bridge_script(const json& init, const std::set<std::string>& origins) {
  json allowed = json::array();
  for (const auto& o : origins) allowed.push_back(o);
  // The page-side command bridge of the shell is window.__RUVARIVEDO__, present only on pages
  // the shell serves it to; the origin test keeps the start data off every other page.
  return "(() => { if (!" + replace_separators(allowed.dump()) +
         ".includes(window.location.origin)) return; "
         "window.RuvarivedoDesktop = Object.freeze({ init: Object.freeze(" +
         bridge_init_json(init) +
         "), postMessage(m) { window.__RUVARIVEDO__.invoke('editor_message', { message: m }).catch(() => {}); } }); "
         "})();";
}

bool is_editor_loading_page(std::string_view url) {
  Url u = parse(url);
  if (!u) return false;
  auto scheme = part(u.get(), CURLUPART_SCHEME);
  auto host = part(u.get(), CURLUPART_HOST);
  auto path = part(u.get(), CURLUPART_PATH);
  // The path is compared exactly, case included. Query and fragment are separate components and
  // play no part.
  if (!scheme || !path || *path != "/editor-loading.html") return false;
  std::string s = base::lower_ascii(*scheme), h = host ? base::lower_ascii(*host) : std::string();
  // Served by the application's own scheme only: not a file of that name on some web site.
  return s == "app" && (h.empty() || h == "localhost" || h == "app.localhost");
}

NavigationVerdict editor_navigation(std::string_view url, std::string_view granted) {
  Url u = parse(url);
  std::string scheme = u ? base::lower_ascii(part(u.get(), CURLUPART_SCHEME).value_or("")) : std::string();
  // For an address libcurl does not parse, the scheme is the text before the first colon:
  // "about:blank" gives "about". This lets the tests below treat such addresses by scheme as well.
  if (!u) {
    auto colon = url.find(':');
    scheme = colon == std::string_view::npos ? std::string() : base::lower_ascii(std::string(url.substr(0, colon)));
  }
  if (scheme == "about" || scheme == "data") return NavigationVerdict::Allow;
  // This has to come before the http and https test, or the editor's own pages would open outside.
  // An empty `granted` means no origin has been allowed, and the test is skipped.
  if (!granted.empty() && editor_origin(url) == granted) return NavigationVerdict::Allow;
  if (is_editor_loading_page(url)) return NavigationVerdict::Allow;
  if (scheme == "http" || scheme == "https" || scheme == "mailto") return NavigationVerdict::OpenOutside;
  return NavigationVerdict::Refuse;
}

Result<EditorSessionOutcome> open_editor_session(const std::string& token, std::string_view editor_url,
                                                 const json& payload) {
  auto address = with_path(editor_url, "/desktop/session");
  if (!address) return std::unexpected(CmdError{address.error()});
  auto client = options::build_http_client(30);
  if (!client) return std::unexpected(CmdError{client.error()});
  // Invalid UTF-8 in the payload is replaced while it is written, so dump() does not throw here.
  auto r = client->send({.method = "POST",
                         .url = *address,
                         .headers = {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}},
                         .body = payload.dump(-1, ' ', false, json::error_handler_t::replace)});
  if (!r) return std::unexpected(cmd_error("Éditeur injoignable : {e}", {{"e", r.error().detail}}));
  // A refused token is a regular outcome and not an error, so the caller can tell it from a failed
  // request.
  if (r->status == 401) return EditorSessionOutcome{Unauthorized{}};
  if (r->status < 200 || r->status > 299)
    return std::unexpected(
        cmd_error("L'éditeur a refusé l'ouverture de session (HTTP {status}).", {{"status", std::to_string(r->status)}}));
  json body = json::parse(r->body, nullptr, false);
  // A one-element array is accepted in place of the object: ["x"] is read as {"url": "x"}. With an
  // element of another type the body becomes null and is reported below as a wrong type.
  if (body.is_array() && body.size() == 1) body = body[0].is_string() ? json{{"url", body[0]}} : json();
  std::string why;
  // The tests run from the outside in, so that the member is not accessed before the body is known
  // to be an object that has it.
  if (body.is_discarded()) why = "expected value";
  else if (!body.is_object()) why = "invalid type, expected struct SessionResponse";
  else if (!body.contains("url")) why = "missing field `url`";
  else if (!body["url"].is_string()) why = "invalid type, expected a string";
  if (!why.empty()) return std::unexpected(cmd_error("Réponse de l'éditeur illisible : {e}", {{"e", why}}));
  std::string login = body["url"].get<std::string>();
  Url parsed(curl_url());
  // No flag is given this time, so only schemes libcurl itself supports are accepted for the login
  // address.
  CURLUcode rc = parsed ? curl_url_set(parsed.get(), CURLUPART_URL, login.c_str(), 0) : CURLUE_OUT_OF_MEMORY;
  if (rc != CURLUE_OK) return std::unexpected(cmd_error("URL de connexion invalide : {e}", {{"e", curl_url_strerror(rc)}}));
  // Scheme, host and port must match the editor's address; the path and query may differ.
  if (editor_origin(login) != editor_origin(editor_url))
    return std::unexpected(cmd_error("L'éditeur a renvoyé une URL de connexion vers un autre site : ouverture refusée."));
  return EditorSessionOutcome{LoginUrl{login}};
}

std::string message_kind(const json& message) {
  if (!message.is_object()) return {};
  auto it = message.find("type");
  return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Result<json> saved_event(const json& message) {
  auto html = message.find("compiledHtml");
  if (html == message.end() || !html->is_string()) return std::unexpected(cmd_error("Message « saved » sans HTML compilé."));
  json mode = nullptr, source = nullptr;
  auto m = message.find("mode");
  // In "html" mode a missing html member leaves the source null but keeps the mode. In "blocks"
  // mode the state must be an object, otherwise mode and source both stay null.
  if (m != message.end() && m->is_string() && *m == "html") {
    mode = "html";
    auto h = message.find("html");
    if (h != message.end() && h->is_string()) source = *h;
  } else if (m != message.end() && m->is_string() && *m == "blocks") {
    auto st = message.find("state");
    if (st != message.end() && st->is_object()) {
      mode = "blocks";
      try {
        source = st->dump();
      } catch (const std::exception&) {
        source = nullptr;
      }
    }
  }
  // The limit applies to the compiled HTML and to the source separately, and counts bytes, not
  // characters.
  if (html->get_ref<const std::string&>().size() > saved_size_limit ||
      (source.is_string() && source.get_ref<const std::string&>().size() > saved_size_limit))
    return std::unexpected(cmd_error("Message trop volumineux (5 Mo au plus)."));
  json template_id = nullptr;
  // Ids are passed on as strings, the form read_template_id reads: 42 becomes "42". Fractions,
  // unsigned values above the signed 64-bit range and other types become null.
  if (auto t = message.find("templateId"); t != message.end()) {
    if (t->is_string()) template_id = *t;
    else if (t->is_number_integer() && !t->is_number_unsigned()) template_id = std::to_string(t->get<std::int64_t>());
    else if (t->is_number_unsigned() && t->get<std::uint64_t>() <= std::uint64_t(INT64_MAX))
      template_id = std::to_string(t->get<std::uint64_t>());
  }
  json subject = nullptr;
  if (auto s = message.find("subject"); s != message.end() && s->is_string()) subject = *s;
  return json{{"type", "saved"}, {"templateId", template_id}, {"html", *html},
              {"subject", subject}, {"mode", mode},           {"source", source}};
}

json error_event(const json& message) {
  std::string text;
  // The object test is repeated below because `m` may be dereferenced only when the lookup really
  // took place.
  auto m = message.is_object() ? message.find("message") : message.end();
  if (message.is_object() && m != message.end() && m->is_string())
    text = m->get<std::string>();
  else
    text = i18n::translate_owned("Erreur de l'éditeur");
  // The text comes from the page, so its length is limited, counted in characters.
  return json{{"type", "error"}, {"message", first_chars(text, 500)}};
}

Result<std::string> check_open_in_browser_url(const json& message, EditorState& state) {
  auto u = message.is_object() ? message.find("url") : message.end();
  if (!message.is_object() || u == message.end() || !u->is_string())
    return std::unexpected(cmd_error("Message « openInBrowser » sans adresse valide."));
  std::string url = u->get<std::string>();
  Url parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
    return std::unexpected(cmd_error("Message « openInBrowser » sans adresse valide."));
  std::string scheme = base::lower_ascii(part(parsed.get(), CURLUPART_SCHEME).value_or(""));
  // The mutex is held from here to the return, because `origins` is shared state. Parsing needs no
  // lock and is done before.
  std::lock_guard lock(state.mutex);
  // Both tests are needed: the scheme must be http or https, since editor_origin also accepts
  // others such as ws and ftp, and the origin must be in the set. The address is returned as
  // received, not in a normalised form.
  if ((scheme != "http" && scheme != "https") || !state.origins.count(editor_origin(url)))
    return std::unexpected(cmd_error("Seules les pages de l'éditeur s'ouvrent dans le navigateur."));
  return url;
}

}  // namespace ruvarivedo::message
