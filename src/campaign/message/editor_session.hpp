#pragma once
// The editor window's session, without the window: the state shared by the editor commands,
// the session request to the editor server, the bridge script, the origin rules and the
// reading of the messages the editor page posts.
#include <atomic>
#include <expected>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"

namespace ruvarivedo::message {

inline constexpr std::size_t saved_size_limit = 5242880;  // bytes of HTML, and of source

struct EditorState {
  std::mutex mutex;              // held briefly, for the fields below it
  std::set<std::string> origins; // granted in this run; only grows
  std::string current_origin;    // the origin of the window open now ("" when none)
  // The working copy of the campaign the window was opened for: a "saved" is stored in that
  // campaign only.
  std::optional<std::string> campaign;
  std::atomic<bool> dirty{false};
  std::atomic<bool> opening{false};
};

// scheme "://" host [":" port] (port only when not the scheme's default), lower-cased; "null"
// for a URL without a host or of a scheme without a network origin.
std::string editor_origin(std::string_view url);
// The URL with its path replaced: `path` resolved as an absolute reference against `base`
// (query and fragment dropped). The parser's text on failure.
std::expected<std::string, std::string> with_path(std::string_view base, std::string_view path);

// The JSON body of the session request, from the editor's start data.
nlohmann::json editor_session_payload(const nlohmann::json& init);
// Compact JSON safe inside a script (U+2028 and U+2029 escaped); "null" when it cannot be written.
std::string bridge_init_json(const nlohmann::json& init);
// Defines the frozen window.RuvarivedoDesktop {init, postMessage} on pages of `origins` only;
// postMessage invokes editor_message through the shell's page bridge and drops its failures.
std::string editor_bridge_script(const nlohmann::json& init, const std::set<std::string>& origins);

// The waiting page of the editor window, served by the application's own scheme.
bool is_editor_loading_page(std::string_view url);

enum class NavigationVerdict { Allow, OpenOutside, Refuse };
// about: and data: pages, the editor's origin and the waiting page stay in the window; other
// http, https and mailto addresses go to the system; anything else is refused.
NavigationVerdict editor_navigation(std::string_view url, std::string_view editor_origin_text);

struct LoginUrl {
  std::string url;
};
struct Unauthorized {};
using EditorSessionOutcome = std::variant<LoginUrl, Unauthorized>;
// POST {editor}/desktop/session with the bearer token; the login URL must be on the editor's origin.
Result<EditorSessionOutcome> open_editor_session(const std::string& token, std::string_view editor_url,
                                                 const nlohmann::json& payload);

// The event payloads of the editor's messages, once checked: {type: "saved", templateId, html,
// subject, mode, source} and {type: "error", message}.
Result<nlohmann::json> saved_event(const nlohmann::json& message);
nlohmann::json error_event(const nlohmann::json& message);
// The kind of a posted message: its text `type`, else "".
std::string message_kind(const nlohmann::json& message);
// The URL an "openInBrowser" message may open: http or https on a granted origin.
Result<std::string> check_open_in_browser_url(const nlohmann::json& message, EditorState& state);

}  // namespace ruvarivedo::message
