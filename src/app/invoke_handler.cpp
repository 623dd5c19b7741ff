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

Result<json> run_doc_call(App& app, json args) {
  if (!args.is_object()) return std::unexpected(bad_argument("doc_call", "cmd", "arguments must be an object"));
  auto cmd = args.find("cmd");
  if (cmd == args.end()) return std::unexpected(bad_argument("doc_call", "cmd", "command doc_call missing required key cmd"));
  if (!cmd->is_string()) return std::unexpected(bad_argument("doc_call", "cmd", "expected a string"));
  auto sub_args = args.find("args");
  if (sub_args == args.end())
    return std::unexpected(bad_argument("doc_call", "args", "command doc_call missing required key args"));
  std::optional<std::string> api_url;
  if (auto u = args.find("apiUrl"); u != args.end() && !u->is_null()) {
    if (!u->is_string()) return std::unexpected(bad_argument("doc_call", "apiUrl", "expected a string or null"));
    api_url = u->get<std::string>();
  }
  commands::DocCallDeps deps{app.doc, app.access_token, [&app] { return account::signed_in_technical_id(app.auth); },
                            app.editor};
  return commands::doc_call(deps, cmd->get<std::string>(), std::move(*sub_args), api_url);
}

Result<json> run_dev_log(App&, json&& args) {
  auto m = args.is_object() ? args.find("message") : args.end();
  if (!args.is_object() || m == args.end() || !m->is_string())
    return std::unexpected(bad_argument("dev_log", "message", "expected a string"));
  std::string line = "[webview] " + m->get<std::string>() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return json(nullptr);
}

Result<json> run_launch_take(App& app, json&&) { return json(launch_take(app.launch)); }

Result<json> run_editor_focus(App& app, json&&) {
  if (app.shell) app.shell->bring_forward("editor");
  return json(nullptr);
}

Result<json> run_doc_call_task(App& app, json&& args) { return run_doc_call(app, std::move(args)); }

constexpr CallerWindow main_window = CallerWindow::Main;

// Constant: read by other files' static initialisation (the permission table).
constexpr AppCommand commands_table[] = {
    {"doc_call", main_window, RunKind::Task, &run_doc_call_task},
    {"auth_login", main_window, RunKind::Task, [](App& app, json&& args) { return run_auth_login(app, std::move(args)); }},
    {"auth_cancel", main_window, RunKind::Task, [](App& app, json&& args) { return run_auth_cancel(app, std::move(args)); }},
    {"auth_restore", main_window, RunKind::Task, [](App& app, json&& args) { return run_auth_restore(app, std::move(args)); }},
    {"auth_logout", main_window, RunKind::Task, [](App& app, json&& args) { return run_auth_logout(app, std::move(args)); }},
    {"launch_take", main_window, RunKind::Inline, &run_launch_take},
    {"dev_log", main_window, RunKind::Inline, &run_dev_log},
    {"editor_focus", main_window, RunKind::Inline, &run_editor_focus},
    {"editor_open", main_window, RunKind::Task, [](App& app, json&& args) { return run_editor_open(app, std::move(args)); }},
    {"editor_close", main_window, RunKind::Task, [](App& app, json&& args) { return run_editor_close(app, std::move(args)); }},
    {"update_check", main_window, RunKind::Task, [](App& app, json&& args) { return run_update_check(app, std::move(args)); }},
    {"update_install", main_window, RunKind::Task, [](App& app, json&& args) { return run_update_install(app, std::move(args)); }},
    {"rollback_start", main_window, RunKind::Task, [](App& app, json&& args) { return run_rollback_start(app, std::move(args)); }},
    // Without a calling page: refused. Pages reach it through handle_page_call.
    {"editor_message", CallerWindow::Editor, RunKind::Task,
     [](App& app, json&& args) { return run_editor_message(app, "", "", std::move(args)); }},
};

}  // namespace

std::span<const AppCommand> app_commands() { return commands_table; }

bool invoke_handler(App& app, std::string_view name, json args, Resolver resolve) {
  for (const auto& c : commands_table) {
    if (c.name != name) continue;
    if (c.kind == RunKind::Inline) {
      resolve(run_guarded([&] { return c.run(app, std::move(args)); }));
    } else {
      app.tasks.spawn([&app, run = c.run, args = std::move(args), resolve = std::move(resolve)]() mutable {
        resolve(run_guarded([&] { return run(app, std::move(args)); }));
      });
    }
    return true;
  }
  return false;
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
      resolve(run_guarded([&] { return run_editor_message(app, window, origin, std::move(args)); }));
    });
    return;
  }
  if (!invoke_handler(app, name, std::move(args), resolve))
    resolve(std::unexpected(cmd_error("Commande inconnue : {command}", {{"command", std::string(name)}})));
}

}  // namespace ruvarivedo::app
