/*
 * Serves a small message editor and keeps its sessions in memory. The application posts a message
 * with its bearer token and gets a URL holding a random id; the page opened there is filled with
 * that message, and each save sends the compiled HTML back under the same id for the preview. The
 * handlers share one Sessions map, guarded by its mutex. Nothing removes an entry, so sessions
 * last as long as the handlers do.
 */
#include "editor.hpp"

#include "service.hpp"

#include <sys/random.h>

#include <map>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

namespace sandbox {
namespace {

using json = nlohmann::json;

// The payload is set once, when the session is created; saved stays empty until the page first
// saves. The entry "new" comes from a preview post alone and has no payload.
struct Session {
  json payload;       // what the application sent
  std::string saved;  // the last compiled HTML the page reported (for the preview)
};

// The server runs handlers on several threads, so by_id is read and written only with the mutex
// held.
struct Sessions {
  std::mutex mutex;
  std::map<std::string, Session> by_id;
};

// Twelve random bytes give 24 hexadecimal digits, the form the session and preview routes match.
// Such an id cannot be "new", which has letters outside that set.
std::string random_id() {
  unsigned char raw[12];
  // getrandom may return fewer bytes than asked, or fail when a signal interrupts it; the loop
  // asks again for the rest.
  for (size_t done = 0; done < sizeof raw;) {
    ssize_t n = getrandom(raw + done, sizeof raw - done, 0);
    if (n > 0) done += size_t(n);
  }
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // High half first: 0x3f gives "3" then "f". The bytes must stay unsigned, or values from 0x80 up
  // would give a negative index.
  for (unsigned char c : raw) (out += digits[c >> 4]) += digits[c & 15];
  return out;
}

// JSON inside a script element: nothing in it may close the element or end a line.
std::string script_json(const json& value) {
  std::string text = value.dump(-1, ' ', true, json::error_handler_t::replace);
  std::string out;
  for (char c : text) {
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else out += c;
  }
  return out;
}

// The page takes its text from the session's message.html, then the host's init.html, then
// message.state.html, and keeps only what is inside the body element if there is one. It talks to
// the application through postMessage, and does so only when window.RuvarivedoDesktop exists.
// Saving refuses a message with neither text nor image; otherwise it posts "saved" to the
// application and separately sends the compiled HTML to the preview route, ignoring a failure
// there.
constexpr const char* page_html = R"HTML(<!DOCTYPE html>
<html lang="fr"><head><meta charset="utf-8"><title>Éditeur Rovure</title>
<style>
 body{font-family:Arial,Helvetica,sans-serif;margin:0;background:#f5f6f8;color:#1f2329}
 header{display:flex;gap:8px;align-items:center;padding:10px 16px;background:#fff;border-bottom:1px solid #d4d4d8}
 header h1{font-size:15px;margin:0 auto 0 0}
 button{font:inherit;padding:6px 12px;border:1px solid #c4c4ca;border-radius:6px;background:#fff;cursor:pointer}
 button.primary{background:#2456d3;border-color:#2456d3;color:#fff}
 main{max-width:760px;margin:18px auto;padding:0 16px}
 label{display:block;font-size:13px;color:#52525b;margin:12px 0 4px}
 #subject{width:100%;box-sizing:border-box;font:inherit;padding:8px;border:1px solid #c4c4ca;border-radius:6px}
 #tools{display:flex;gap:4px;margin-top:12px}
 #body{min-height:320px;background:#fff;border:1px solid #c4c4ca;border-radius:6px;padding:16px;outline:none}
 #status{font-size:13px;color:#52525b}
</style></head>
<body>
<header><h1>Éditeur de message</h1><span id="status"></span>
 <button id="preview" type="button">Aperçu dans le navigateur</button>
 <button id="close" type="button">Fermer</button>
 <button id="save" class="primary" type="button">Enregistrer</button></header>
<main>
 <label for="subject">Objet</label><input id="subject" autocomplete="off">
 <div id="tools"><button type="button" data-cmd="bold"><b>G</b></button>
  <button type="button" data-cmd="italic"><i>I</i></button>
  <button type="button" data-cmd="insertUnorderedList">• Liste</button></div>
 <label for="body">Message</label><div id="body" contenteditable="true"></div>
</main>
<script>
(() => {
  const session = @SESSION@;
  const desktop = window.RuvarivedoDesktop;
  const post = (m) => { if (desktop) desktop.postMessage(m); };
  const init = (desktop && desktop.init) || {};
  const body = document.getElementById('body');
  const subject = document.getElementById('subject');
  const status = document.getElementById('status');
  const message = (session && session.message) || {};
  let source = message.html || init.html || '';
  if (!source && message.state && typeof message.state.html === 'string') source = message.state.html;
  const inner = source.match(/<body[^>]*>([\s\S]*)<\/body>/i);
  body.innerHTML = inner ? inner[1] : source;
  let dirty = false;
  const setDirty = (d) => {
    if (d === dirty) return;
    dirty = d;
    status.textContent = d ? 'Modifications non enregistrées' : 'Enregistré';
    post({ type: 'dirty', dirty: d });
  };
  body.addEventListener('input', () => setDirty(true));
  subject.addEventListener('input', () => setDirty(true));
  for (const b of document.querySelectorAll('[data-cmd]'))
    b.addEventListener('click', () => { document.execCommand(b.dataset.cmd); body.focus(); setDirty(true); });
  document.getElementById('save').addEventListener('click', () => {
    if (!body.textContent.trim() && !body.querySelector('img')) {
      post({ type: 'error', message: 'Le message est vide : écrivez-le avant de l\u2019enregistrer.' });
      return;
    }
    const html = body.innerHTML;
    const compiled = '<!DOCTYPE html>\n<html><head><meta charset="utf-8"></head><body>' + html + '</body></html>';
    post({ type: 'saved', compiledHtml: compiled, templateId: session.templateId, subject: subject.value,
           mode: 'html', html: html });
    fetch(location.origin + '/desktop/editor/preview/' + session.id, { method: 'POST', body: compiled }).catch(() => {});
    dirty = false;
    status.textContent = 'Enregistré';
  });
  document.getElementById('close').addEventListener('click', () => post({ type: 'close' }));
  document.getElementById('preview').addEventListener('click',
    () => post({ type: 'openInBrowser', url: location.origin + '/desktop/editor/preview/' + session.id }));
  post({ type: 'ready' });
})();
</script>
</body></html>
)HTML";

std::string editor_page(const std::string& id, const json& payload) {
  std::string page = page_html;
  // The payload must be an object, as value() throws on other types: the session route checks
  // this, and the blank page passes an empty object.
  json session{{"id", id}, {"templateId", "sbx-" + id}, {"message", payload.value("message", json(nullptr))}};
  // The marker stands once in page_html and is 9 characters long, the count replaced below; change
  // the two together. The inserted text is not searched again, so a message that contains the
  // marker is left as it is.
  auto at = page.find("@SESSION@");
  page.replace(at, 9, script_json(session));
  return page;
}

}  // namespace

void add_editor_routes(httplib::Server& http, EditorSite site) {
  // The handlers outlive this function, so each holds a shared pointer that keeps the map alive.
  auto sessions = std::make_shared<Sessions>();
  http.Post("/desktop/session", [site, sessions](const httplib::Request& req, httplib::Response& res) {
    std::string auth = req.get_header_value("Authorization");
    // The prefix is tested first, so substr(7), the length of "Bearer " with its space, stays in
    // range. The match is case-sensitive.
    if (!auth.starts_with("Bearer ") || !site.token_ok(auth.substr(7))) {
      res.status = 401;
      res.set_content(R"({"error":"invalid_token"})", "application/json");
      return;
    }
    json payload = json::parse(req.body, nullptr, false);
    // Invalid JSON gives a discarded value, which is not an object either, so both cases answer
    // 400.
    if (!payload.is_object()) {
      res.status = 400;
      res.set_content(R"({"error":"expected a JSON object"})", "application/json");
      return;
    }
    std::string id = random_id();
    {
      // The inner block releases the lock before the answer is built.
      std::lock_guard lock(sessions->mutex);
      sessions->by_id[id] = Session{std::move(payload), {}};
    }
    res.set_content(json{{"url", site.origin + "/desktop/editor/s/" + id}}.dump(), "application/json");
  });
  // Creates no entry: one appears under "new" only when the page saves.
  http.Get("/desktop/editor/new", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(editor_page("new", json::object()), "text/html; charset=utf-8");
  });
  http.Get(R"(/desktop/editor/s/([0-9a-f]+))", [sessions](const httplib::Request& req, httplib::Response& res) {
    // Held until the page is built, because it is made straight from the entry in the map.
    std::lock_guard lock(sessions->mutex);
    auto it = sessions->by_id.find(req.matches[1]);
    if (it == sessions->by_id.end()) {
      res.status = 404;
      res.set_content("Session inconnue ou expirée.", "text/plain; charset=utf-8");
      return;
    }
    res.set_content(editor_page(it->first, it->second.payload), "text/html; charset=utf-8");
  });
  // The page keeps its last save here, for the preview in the browser.
  http.Post(R"(/desktop/editor/preview/([0-9a-f]+|new))", [sessions](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(sessions->mutex);
    // The entry is created if missing, which the blank page relies on. All blank pages share
    // "new", so the last save wins. A body over 5242880 bytes (5 × 1024 × 1024) is cut there, not
    // refused.
    sessions->by_id[req.matches[1]].saved = req.body.substr(0, 5242880);
    res.status = 204;
  });
  http.Get(R"(/desktop/editor/preview/([0-9a-f]+|new))", [sessions](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(sessions->mutex);
    auto it = sessions->by_id.find(req.matches[1]);
    // An unknown id and a session not yet saved get the same placeholder page, not a 404.
    std::string html = it == sessions->by_id.end() || it->second.saved.empty()
                           ? std::string("<!DOCTYPE html><p>Rien n'a encore été enregistré.</p>")
                           : it->second.saved;
    // A saved message is shown as a document of its own, never with the editor's rights.
    res.set_header("Content-Security-Policy", "sandbox; default-src 'none'; img-src * data:; style-src 'unsafe-inline'");
    res.set_content(html, "text/html; charset=utf-8");
  });
}

namespace {

// The editor answers the account's access tokens; its login URLs stay on the service's origin.
void add_editor_family(httplib::Server& http, Service& svc) {
  add_editor_routes(http, EditorSite{svc.settings.issuer, [&svc](const std::string& bearer) {
                                       // check_jwt covers the signature and the expiry; the
                                       // audience is compared here, so a token signed with the
                                       // same key for another use is refused, as is one without
                                       // "aud". svc is held by reference and must outlive the
                                       // server.
                                       auto claims = check_jwt(svc.key, bearer, now_s());
                                       return claims && claims->value("aud", "") == "ruvarivedo.api";
                                     }});
}
const RouteFamily editor_routes{"editor", add_editor_family};

}  // namespace

}  // namespace sandbox
