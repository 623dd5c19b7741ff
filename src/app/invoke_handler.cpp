#include <cstdio>
#include <fmt/format.h>
#include <mutex>

#include "app/app.hpp"
#include "app/app_commands.hpp"
#include "app/app_context.hpp"
#include "app/auth_commands.hpp"
#include "app/editor_commands.hpp"
#include "app/shell.hpp"
#include "app/tasks.hpp"
#include "app/update_commands.hpp"
#include "base/try.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::app {
namespace {

using json = nlohmann::json;

// The edge of every command's task, and the only place an exception is caught on the way: a
// command that throws still answers the page, which would otherwise wait for ever.
template <class Run>
Result<json> run_guarded(Run&& run) {
  try {
    return run();
  } catch (const std::exception& e) {
    return std::unexpected(internal_error(e.what()));
  } catch (...) {
    return std::unexpected(internal_error("exception"));
  }
}

}  // namespace

// The shell's own wording for calls it cannot deliver, in the interface language; `why` is the
// reader's text.
CmdError bad_argument(std::string_view command, std::string_view key, std::string_view why) {
  return cmd_error("Paramètre « {key} » de la commande {command} invalide : {why}",
                   {{"key", std::string(key)}, {"command", std::string(command)}, {"why", std::string(why)}});
}

namespace {

Result<json> run_doc_call(App& app, records::DocCallArgs&& args) {
  commands::DocCallDeps deps{app.doc, app.access_token, [&app] { return account::signed_in_technical_id(app.auth); },
                            app.editor};
  return commands::doc_call(deps, args.cmd, std::move(args.args), args.apiUrl);
}

Result<std::nullptr_t> run_dev_log(App&, records::DevLogArgs&& args) {
  std::string line = "[webview] " + args.message + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return nullptr;
}

Result<std::vector<std::string>> run_launch_take(App& app) { return launch_take(app.launch); }

Result<std::nullptr_t> run_editor_focus(App& app) {
  if (app.shell) app.shell->bring_forward("editor");
  return nullptr;
}

// Without a calling page: refused. Pages reach it through handle_page_call.
Result<std::nullptr_t> run_editor_message_unplaced(App& app, records::EditorMessageArgs&& args) {
  return run_editor_message(app, "", "", std::move(args));
}

constexpr CallerWindow main_window = CallerWindow::Main;
constexpr RunKind task = RunKind::Task;
constexpr RunKind inline_call = RunKind::Inline;

// Constant: read by other files' static initialisation (the permission table).
constexpr AppCommand commands_table[] = {
    app_command<&run_doc_call>("doc_call", main_window, task),
    app_command<&run_auth_login>("auth_login", main_window, task),
    app_command<&run_auth_cancel>("auth_cancel", main_window, task),
    app_command<&run_auth_restore>("auth_restore", main_window, task),
    app_command<&run_auth_logout>("auth_logout", main_window, task),
    app_command<&run_launch_take>("launch_take", main_window, inline_call),
    app_command<&run_dev_log>("dev_log", main_window, inline_call),
    app_command<&run_editor_focus>("editor_focus", main_window, inline_call),
    app_command<&run_editor_open>("editor_open", main_window, task),
    app_command<&run_editor_close>("editor_close", main_window, task),
    app_command<&run_update_check>("update_check", main_window, task),
    app_command<&run_update_install>("update_install", main_window, task),
    app_command<&run_rollback_start>("rollback_start", main_window, task),
    app_command<&run_editor_message_unplaced>("editor_message", CallerWindow::Editor, task),
};

const AppCommand* find_command(std::string_view name) {
  for (const auto& c : commands_table)
    if (c.name == name) return &c;
  return nullptr;
}

}  // namespace

std::span<const AppCommand> app_commands() { return commands_table; }

Result<json> run_app_command(App& app, std::string_view name, json args) {
  const AppCommand* c = find_command(name);
  if (!c) return std::unexpected(cmd_error("Commande inconnue : {command}", {{"command", std::string(name)}}));
  return run_guarded([&] { return c->run(app, c->name, std::move(args)); });
}

bool invoke_handler(App& app, std::string_view name, json args, Resolver resolve) {
  const AppCommand* c = find_command(name);
  if (!c) return false;
  if (c->kind == RunKind::Inline) {
    resolve(run_guarded([&] { return c->run(app, c->name, std::move(args)); }));
  } else {
    app.tasks.spawn([&app, c, args = std::move(args), resolve = std::move(resolve)]() mutable {
      resolve(run_guarded([&] { return c->run(app, c->name, std::move(args)); }));
    });
  }
  return true;
}

void handle_page_call(App& app, std::string_view window, std::string_view name, json args, Resolver resolve,
                      std::string_view origin) {
  bool known = false;
  for (auto n : app_command_names) known = known || n == name;
  if (known && !window_may_call(window, name)) {
    resolve(std::unexpected(cmd_error("La fenêtre {window} n'a pas le droit d'appeler {command}.",
                                      {{"window", std::string(window)}, {"command", std::string(name)}})));
    return;
  }
  if (name == "editor_message") {
    // The only command whose body must know which page called it. One window's messages are
    // handled in the order it sent them: a "saved" overtaken by the "dirty" before it would leave
    // the campaign marked unsaved.
    app.tasks.spawn_ordered("editor_message:" + std::string(window), [&app, window = std::string(window), origin = std::string(origin), args = std::move(args),
                resolve = std::move(resolve)]() mutable {
      resolve(run_guarded([&]() -> Result<json> {
        auto message = TRY(read_app_args<records::EditorMessageArgs>("editor_message", std::move(args)));
        return written_app_reply(run_editor_message(app, window, origin, std::move(message)));
      }));
    });
    return;
  }
  if (!invoke_handler(app, name, std::move(args), resolve))
    resolve(std::unexpected(cmd_error("Commande inconnue : {command}", {{"command", std::string(name)}})));
}

}  // namespace ruvarivedo::app
