#pragma once
// What the windows need that does not touch GTK: the page bridge script, the reply texts, origins,
// and the per-serve style nonce. Header-only so that the tests can use it without the shell.
#include <glib.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/ascii_case.hpp"
#include "base/cmd_error.hpp"

namespace ruvarivedo::platform::page {

inline constexpr std::string_view app_scheme = "app";
inline constexpr std::string_view app_origin = "app://localhost";
inline constexpr std::string_view message_handler = "ruvarivedo";
inline constexpr std::string_view style_nonce_placeholder = "__RUVARIVEDO_STYLE_NONCE__";

// scheme "://" host [":" port], lower-cased, the port only when it is not the scheme's default;
// "null" when the URL has no host (opaque origins: data:, about:, file:, unparsable).
inline std::string origin_of(std::string_view url) {
  std::string u(url);
  GUri* uri = g_uri_parse(u.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return "null";
  std::string out = "null";
  const char* host = g_uri_get_host(uri);
  const char* scheme = g_uri_get_scheme(uri);
  if (host && *host && scheme) {
    const std::string s = base::lower_ascii(scheme), h = base::lower_ascii(host);
    int port = g_uri_get_port(uri);
    bool default_port = port < 0 || (s == "http" && port == 80) || (s == "https" && port == 443);
    out = s + "://" + (h.find(':') != std::string::npos ? "[" + h + "]" : h);
    if (!default_port) out += ":" + std::to_string(port);
  }
  g_uri_unref(uri);
  return out;
}

inline bool is_app_url(std::string_view url) { return origin_of(url) == app_origin; }

// The path of an app:// request, without query or fragment.
inline std::string app_path_of(std::string_view url) {
  std::string u(url);
  GUri* uri = g_uri_parse(u.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return {};
  std::string p = g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
  g_uri_unref(uri);
  return p.empty() ? "/" : p;
}

// Every occurrence of the nonce placeholder replaced by the nonce.
inline std::string place_style_nonce(std::string_view html, std::string_view nonce) {
  std::string out;
  size_t at = 0;
  while (true) {
    auto hit = html.find(style_nonce_placeholder, at);
    if (hit == std::string_view::npos) break;
    out.append(html.substr(at, hit - at)).append(nonce);
    at = hit + style_nonce_placeholder.size();
  }
  out.append(html.substr(at));
  return out;
}

// The policy with 'nonce-<nonce>' added to its style-src directive (one is added when missing).
inline std::string policy_with_style_nonce(std::string_view policy, std::string_view nonce) {
  std::string source = "'nonce-" + std::string(nonce) + "'";
  std::string out;
  bool placed = false;
  size_t at = 0;
  while (at <= policy.size()) {
    auto semi = policy.find(';', at);
    std::string_view d = policy.substr(at, semi == std::string_view::npos ? std::string_view::npos : semi - at);
    std::string_view trimmed = d;
    while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
    std::string dir(d);
    if (!placed && (trimmed == "style-src" || trimmed.starts_with("style-src "))) {
      while (!dir.empty() && dir.back() == ' ') dir.pop_back();
      dir += " " + source;
      placed = true;
    }
    out += dir;
    if (semi == std::string_view::npos) break;
    out += ';';
    at = semi + 1;
  }
  if (!placed) out += (out.empty() ? "" : "; ") + std::string("style-src ") + source;
  return out;
}

// The reply the bridge script reads: {"ok": value} or {"error": text}, with "kind" for the
// failures the page acts on rather than shows (the page never reads the text to decide).
inline std::string reply_text(const Result<nlohmann::json>& r) {
  nlohmann::json out = r ? nlohmann::json{{"ok", *r}} : nlohmann::json{{"error", r.error().message}};
  if (!r && r.error().kind == ErrorKind::source_foreign) out["kind"] = "source-foreign";
  if (!r && r.error().kind == ErrorKind::view_moved) out["kind"] = "view-moved";
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

struct BridgeCall {
  std::string kind;  // "invoke" or "shell"
  std::string name;
  nlohmann::json args;
};

// Reads a posted message; nothing unless it carries this window's token and a known kind.
inline std::optional<BridgeCall> read_bridge_call(const nlohmann::json& msg, std::string_view token) {
  if (!msg.is_object()) return std::nullopt;
  auto t = msg.find("token");
  if (t == msg.end() || !t->is_string()) return std::nullopt;
  const auto& given = t->get_ref<const std::string&>();
  // Constant time: the token is what tells our script from a frame's.
  if (given.size() != token.size()) return std::nullopt;
  unsigned diff = 0;
  for (size_t i = 0; i < given.size(); ++i) diff |= unsigned(given[i] ^ token[i]);
  if (diff != 0 || token.empty()) return std::nullopt;
  auto k = msg.find("kind");
  auto n = msg.find("name");
  if (k == msg.end() || !k->is_string() || n == msg.end() || !n->is_string()) return std::nullopt;
  BridgeCall call{k->get<std::string>(), n->get<std::string>(), msg.value("args", nlohmann::json::object())};
  if (call.kind != "invoke" && call.kind != "shell") return std::nullopt;
  if (call.args.is_null()) call.args = nlohmann::json::object();
  return call;
}

// The page-side bridge, injected at document start into the top frame of pages of the window's
// origins. The token stays inside the closure: frames of other origins cannot read it.
inline std::string bridge_script(std::string_view token) {
  std::string s = R"JS((() => {
  if (window.__RUVARIVEDO__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.@HANDLER@;
  if (!handler) return;
  const token = "@TOKEN@";
  const post = handler.postMessage.bind(handler);
  const call = (kind, name, args) => {
    let message;
    try {
      message = { kind, name: String(name), args: args === undefined || args === null ? {} : args, token };
      JSON.stringify(message);
    } catch (e) {
      return Promise.reject(String(e && e.message || e));
    }
    return post(message).then((text) => {
      let reply;
      try { reply = JSON.parse(text); } catch (e) { throw String(text); }
      if (reply && Object.prototype.hasOwnProperty.call(reply, "error")) {
        if (typeof reply.kind === "string") throw { message: String(reply.error), kind: reply.kind };
        throw String(reply.error);
      }
      return reply ? reply.ok : null;
    }, (e) => { throw String(e && e.message || e); });
  };
  const listeners = new Map();
  const bridge = Object.freeze({
    invoke: (cmd, args) => call("invoke", cmd, args),
    shell: (op, args) => call("shell", op, args),
    listen: (event, handler) => {
      const key = String(event);
      if (!listeners.has(key)) listeners.set(key, new Set());
      const entry = { handler };
      listeners.get(key).add(entry);
      return () => { const set = listeners.get(key); if (set) set.delete(entry); };
    },
    __emit: (event, payload) => {
      const set = listeners.get(String(event));
      if (!set) return;
      for (const entry of Array.from(set)) {
        try { entry.handler(payload); } catch (e) { setTimeout(() => { throw e; }); }
      }
    },
  });
  Object.defineProperty(window, "__RUVARIVEDO__", { value: bridge, writable: false, configurable: false, enumerable: false });
})();
)JS";
  auto put = [&s](std::string_view key, std::string_view value) {
    for (auto at = s.find(key); at != std::string::npos; at = s.find(key, at + value.size()))
      s.replace(at, key.size(), value);
  };
  put("@HANDLER@", message_handler);
  put("@TOKEN@", token);
  return s;
}

// The script that delivers an event: the payload is JSON text, checked by the caller.
inline std::string emit_script(std::string_view event, const std::string& payload_json) {
  auto value = nlohmann::json::parse(payload_json, nullptr, false);
  if (value.is_discarded()) value = nullptr;
  auto text = [](const nlohmann::json& j) {
    std::string t = j.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);  // ASCII: no U+2028 surprises
    return t;
  };
  return "window.__RUVARIVEDO__ && window.__RUVARIVEDO__.__emit(" + text(nlohmann::json(std::string(event))) + ", " +
         text(value) + ");";
}

// Local paths of a text/uri-list (file:// URIs only; comments and other schemes skipped).
inline std::vector<std::string> paths_from_uri_list(std::string_view list) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < list.size()) {
    auto nl = list.find('\n', at);
    std::string line(list.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at));
    at = nl == std::string_view::npos ? list.size() : nl + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    gchar* path = g_filename_from_uri(line.c_str(), nullptr, nullptr);
    if (!path) continue;
    out.emplace_back(path);
    g_free(path);
  }
  return out;
}

// Payload of a "drag-drop" event. Local paths are bytes: a name that is not UTF-8 gets U+FFFD
// where it cannot be written, instead of making the text impossible to build.
inline std::string drag_event_payload(std::string_view type, const std::vector<std::string>& paths) {
  return nlohmann::json{{"type", std::string(type)}, {"paths", paths}}.dump(
      -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace ruvarivedo::platform::page
