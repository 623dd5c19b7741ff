#pragma once
// The application: its managed states, in the order they are registered, and the shell.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "account/access_token.hpp"
#include "account/session.hpp"
#include "app/launch_files.hpp"
#include "app/tasks.hpp"
#include "campaign/commands/doc_call.hpp"
#include "campaign/message/editor_session.hpp"
#include "update/updater.hpp"

namespace ruvarivedo::app {

struct Shell;

struct App {
  Shell* shell = nullptr;
  account::AuthState auth;
  commands::DocState doc = std::make_shared<commands::DocSlot>();
  LaunchState launch;
  std::shared_ptr<message::EditorState> editor = std::make_shared<message::EditorState>();
  // The session's access-token operation; no token while nobody is signed in.
  commands::AccessTokenFn access_token = [this](bool force) { return account::access_token(auth, force); };
  update::UpdateState update;
  // Set by an installed update: the process becomes this program once the windows are gone.
  std::optional<std::filesystem::path> restart_with;
  // The commands running off the caller's thread. Last, so destroyed first: it waits for the
  // tasks still using the members above.
  Tasks tasks;
};

using Resolver = std::function<void(Result<nlohmann::json>)>;

// A call from a page: checks the calling window's permission, then hands the call to
// `invoke_handler`; a refused or unknown command is answered with the shell's own error.
// `origin` is the calling page's origin as the shell saw it ("" for callers without a page).
void handle_page_call(App& app, std::string_view window, std::string_view name, nlohmann::json args,
                      Resolver resolve, std::string_view origin = {});

// Runs an app command: inline ones before returning, the others as tasks. False when the name is
// none of the app commands.
bool invoke_handler(App& app, std::string_view name, nlohmann::json args, Resolver resolve);

}  // namespace ruvarivedo::app
