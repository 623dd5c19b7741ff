// The editor window: built on the waiting page, sent to the editor's session page once that
// page has loaded, kept on the editor's origin, and closed through a question when the editor
// reported unsaved work. Window operations go to the shell, which runs them on its loop.
#include "app/editor_commands.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "app/app.hpp"
#include "app/shell.hpp"
#include "base/try.hpp"
#include "campaign/bodies/body_frame.hpp"
#include "campaign/message/editor_session.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "i18n/text.hpp"
#include "options/http_client.hpp"
#include "options/options.hpp"
#include "options/server_url.hpp"
#include "platform/opener.hpp"

namespace ruvarivedo::app {
namespace {

using json = nlohmann::json;
using message::EditorState;

constexpr std::string_view editor_label = "editor";
constexpr std::string_view main_label = "main";
constexpr std::string_view app_origin = "app://localhost";

// Undoes the disabling done at the end of run_editor_open; each path that closes the editor has to
// come through here, or the main window stays unusable.
void enable_main_window(App& app) { app.shell->set_window_enabled(main_label, true); }

// Runs `done(true)` once the window is gone, `done(false)` when the user keeps editing.
void close_editor(App& app, std::function<void(bool)> done) {
  Shell* shell = app.shell;
  // No window counts as closed, so a repeated close request still gets its answer.
  if (!shell->has_window(editor_label)) return done(true);
  if (!app.editor->dirty) {
    enable_main_window(app);
    shell->destroy_window(editor_label);
    return done(true);
  }
  // The answer may arrive after this function has returned, so the callback holds its own
  // reference to the editor state.
  auto editor = app.editor;
  DialogText text{i18n::translate_owned("Fermer l'éditeur ?"),
                  i18n::translate_owned(
                      "Les dernières modifications n'ont pas été enregistrées dans l'éditeur : elles seront perdues."),
                  i18n::translate_owned("Fermer sans enregistrer"), i18n::translate_owned("Continuer à modifier")};
  shell->ask_two_buttons(editor_label, text, [&app, editor, done = std::move(done)](bool confirmed) {
    if (!confirmed) return done(false);
    // Cleared before the window is destroyed, so that a close request arriving from now on doesn't
    // ask the question again.
    editor->dirty = false;
    // The window may have gone while the question was open; the caller is told true either way.
    if (app.shell->has_window(editor_label)) {
      enable_main_window(app);
      app.shell->destroy_window(editor_label);
    }
    done(true);
  });
}

void request_editor_close(App& app) {
  close_editor(app, [](bool) {});
}

Result<std::nullptr_t> emit_to_main(App& app, const json& payload) {
  // Invalid UTF-8 in the payload is written as replacement characters; with the default handler
  // dump() would throw.
  if (!app.shell->emit(main_label, "editor-message", payload.dump(-1, ' ', false, json::error_handler_t::replace)))
    return fail("window main not found");
  return nullptr;
}

// The manual proxy for the window's pages: WebKit names SOCKS5 "socks5".
std::string editor_proxy() {
  auto url = options::manual_proxy_url(options::current_options().proxy);
  if (!url) return {};
  std::string changed = *url;
  if (auto at = changed.find("socks5h://"); at != std::string::npos) changed.replace(at, 10, "socks5://");
  return message::editor_origin(changed) != "null" ? changed : *url;
}

// Lowers the flag on every way out of run_editor_open, including the early returns hidden in TRY;
// a flag left up would block all later openings.
struct OpeningGuard {
  std::atomic<bool>& flag;
  ~OpeningGuard() { flag = false; }
};

}  // namespace

// Works out the target address first, then records the origin and campaign, and opens the window
// last, so a refused address or session leaves no window behind.
Result<std::nullptr_t> run_editor_open(App& app, records::EditorOpenArgs&& args) {
  const std::string& editor_url = args.editorUrl;
  const std::string& title = args.title;
  const json& init = args.init;

  Shell* shell = app.shell;
  auto state = app.editor;
  // An open editor is only brought forward: the new title, address and init data are ignored.
  if (shell->has_window(editor_label)) {
    shell->bring_forward(editor_label);
    return nullptr;
  }
  // Until the window exists, has_window() cannot reveal an opening in progress, for instance
  // during the session request. The exchange lets one call through, and a second one returns
  // success without doing anything.
  if (state->opening.exchange(true)) return nullptr;
  OpeningGuard guard{state->opening};

  // Checked before the access token is fetched, so the token is not sent to an address that fails
  // the check.
  TRY(options::check_server_url(editor_url, "de l'éditeur"));
  json payload = message::editor_session_payload(init);
  auto token = TRY(app.access_token(false));
  std::string target;
  // Nobody is signed in: the editor opens on its plain page, without a session created beforehand.
  if (!token) {
    auto address = message::with_path(editor_url, "/desktop/editor/new");
    if (!address) return fail(address.error());
    target = *address;
  } else {
    auto session = TRY(message::open_editor_session(*token, editor_url, payload));
    // A refused token is renewed by force and the request repeated once; a second refusal ends
    // with the expired-session message instead of looping.
    if (std::holds_alternative<message::Unauthorized>(session)) {
      auto renewed = TRY(app.access_token(true));
      if (!renewed) return std::unexpected(cmd_error("Votre session a expiré : reconnectez-vous."));
      session = TRY(message::open_editor_session(*renewed, editor_url, payload));
      if (std::holds_alternative<message::Unauthorized>(session))
        return std::unexpected(cmd_error("Votre session a expiré : reconnectez-vous."));
    }
    target = std::get<message::LoginUrl>(session).url;
  }

  const std::string origin = message::editor_origin(editor_url);
  // The campaign the editor works for: what it saves goes to that campaign only.
  std::optional<std::string> campaign;
  {
    // The document lock is released at the end of this block, before the editor's mutex is taken,
    // so the two are not held together. With no open document the campaign stays empty.
    auto doc = bodies::lock_usable(app.doc);
    if (doc && doc->doc()) campaign = store::work_db_path_text(*doc->doc());
  }
  {
    // Recorded before the window opens, because run_editor_message accepts messages only from
    // current_origin.
    std::lock_guard lock(state->mutex);
    state->origins.insert(origin);
    state->current_origin = origin;
    state->campaign = campaign;
  }
  std::string script = message::editor_bridge_script(init, {origin, std::string(app_origin)});
  // Unsaved work reported by an earlier editor must not make this one ask before closing.
  state->dirty = false;
  auto navigated = std::make_shared<std::atomic<bool>>(false);

  WindowOptions w;
  w.label = editor_label;
  w.url = std::string(app_origin) + "/editor-loading.html";
  w.title = title;
  w.width = 1200;
  w.height = 820;
  w.min_width = 800;
  w.min_height = 560;
  if (shell->has_window(main_label)) w.owner = main_label;
  w.bridge_origins = {origin, std::string(app_origin)};
  w.init_script = std::move(script);
  w.proxy = editor_proxy();
  // The target page finishing its own load calls this again. The shared flag lets only the first
  // load, that of the waiting page, navigate; otherwise the editor would be sent to its target
  // over and over.
  w.on_load_finished = [shell, navigated, target](const std::string&) {
    if (!navigated->exchange(true)) shell->navigate(editor_label, target);
  };
  w.allow_navigation = [shell, origin](const std::string& url, bool user_gesture) {
    switch (message::editor_navigation(url, origin)) {
      case message::NavigationVerdict::Allow:
        return true;
      case message::NavigationVerdict::OpenOutside:
        // Only the user's own click on one of the editor's pages sends them elsewhere: frames of
        // other sites in a message, and scripts that navigate on their own, are refused silently.
        if (user_gesture && message::editor_origin(shell->page_url(editor_label)) == origin)
          (void)platform::open_url_in_browser(url);
        return false;
      case message::NavigationVerdict::Refuse:
        return false;
    }
    return false;
  };
  // Returning false keeps the window open while the question is shown; close_editor then destroys
  // it if the user confirms.
  w.on_close_requested = [&app]() {
    if (app.editor->dirty) {
      request_editor_close(app);
      return false;
    }
    enable_main_window(app);
    return true;
  };
  // Clearing current_origin makes run_editor_message refuse messages that arrive late from the
  // closed page. The main window is enabled here as well, for a window that goes without passing
  // through close_editor.
  w.on_destroyed = [&app]() {
    {
      std::lock_guard lock(app.editor->mutex);
      app.editor->current_origin.clear();
    }
    enable_main_window(app);
    app.shell->bring_forward(main_label);
    (void)emit_to_main(app, json{{"type", "closed"}});
  };
  if (auto opened = shell->open_window(std::move(w)); !opened)
    return std::unexpected(cmd_error("Ouverture de l'éditeur impossible : {e}", {{"e", opened.error()}}));
  // Disabled only after the editor has opened, so a failed opening leaves the main window usable.
  shell->set_window_enabled(main_label, false);
  return nullptr;
}

// Blocks on an answer that the shell's loop delivers, so it must run on another thread. With
// confirm false the unsaved flag is dropped first and no question appears; the result is false
// when the user keeps editing.
Result<bool> run_editor_close(App& app, records::EditorCloseArgs&& args) {
  if (!args.confirm) app.editor->dirty = false;
  if (!app.shell->has_window(editor_label)) return true;
  auto outcome = std::make_shared<std::promise<bool>>();
  auto answered = outcome->get_future();
  app.shell->run_on_main([&app, outcome] {
    close_editor(app, [outcome](bool closed) { outcome->set_value(closed); });
  });
  if (!answered.get()) return false;
  // The window may outlive the destroy request for a moment: up to 100 checks 20 ms apart, about
  // two seconds.
  for (int i = 0; i < 100; ++i) {
    if (!app.shell->has_window(editor_label)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Still there: the caller must not go on as if the editor were closed.
  return !app.shell->has_window(editor_label);
}

Result<std::nullptr_t> run_editor_message(App& app, std::string_view window, std::string_view origin,
                                          records::EditorMessageArgs&& args) {
  auto state = app.editor;
  bool from_editor = window == editor_label;
  if (from_editor) {
    std::lock_guard lock(state->mutex);
    // A caller without a page has the origin "", which would equal a cleared current_origin; hence
    // the test for empty.
    from_editor = !state->current_origin.empty() && origin == state->current_origin;
  }
  if (!from_editor) return std::unexpected(cmd_error("Commande réservée à la fenêtre de l'éditeur."));
  const json& message = args.message;
  std::string kind = message::message_kind(message);
  if (kind == "ready") return emit_to_main(app, json{{"type", "ready"}});
  if (kind == "dirty") {
    // A missing or non-boolean "dirty" is taken as false.
    auto d = message.find("dirty");
    bool dirty = d != message.end() && d->is_boolean() && d->get<bool>();
    state->dirty = dirty;
    return emit_to_main(app, json{{"type", "dirty"}, {"dirty", dirty}});
  }
  if (kind == "saved") {
    // A malformed message returns here, before the flag is cleared, so closing still asks about
    // the unsaved work.
    auto event = TRY(message::saved_event(message));
    state->dirty = false;
    return emit_to_main(app, event);
  }
  if (kind == "error") return emit_to_main(app, message::error_event(message));
  if (kind == "close") {
    // Posted to the shell's loop without waiting: the page gets its reply whatever the user then
    // answers to the question.
    app.shell->run_on_main([&app] { request_editor_close(app); });
    return nullptr;
  }
  if (kind == "openInBrowser") {
    auto url = TRY(message::check_open_in_browser_url(message, *state));
    // The editor is closed only once the browser has opened; on failure it stays, with its work.
    if (auto opened = platform::open_url_in_browser(url); !opened)
      return std::unexpected(cmd_error("Ouverture du navigateur impossible : {e}", {{"e", opened.error()}}));
    app.shell->run_on_main([&app] { request_editor_close(app); });
    return nullptr;
  }
  return std::unexpected(cmd_error("Message inconnu : {kind}", {{"kind", kind}}));
}

}  // namespace ruvarivedo::app
