#pragma once
// One entry per app command: its name, the one window allowed to call it, whether it runs on the
// main thread or as a task of its own, and its body. Permissions are read from the same entry
// that runs the command, so a command cannot exist without its rule or the other way round.
//
//   app_command<&run_editor_close>("editor_close", CallerWindow::Main, RunKind::Task)
//
// As for a campaign sub-command, the body's signature says what it reads and answers:
//   Result<Reply> body(App& app, Args&& args)   reads the record Args from the call's arguments
//   Result<Reply> body(App& app)                reads nothing: the arguments are ignored
// and the reply record is written as the page receives it. The same types are what the page's
// TypeScript types are generated from (tools/ts-types); only doc_call answers a JSON value as it
// comes, the sub-command's own.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"
#include "base/record_codec.hpp"
#include "base/try.hpp"
#include "campaign/commands/sub_command.hpp"
#include "campaign/commands/type_script.hpp"

namespace ruvarivedo::app {

struct App;

enum class CallerWindow { Main, Editor };
// Inline commands answer at once on the main thread; tasks run on a thread of their own.
enum class RunKind { Inline, Task };

struct AppCommand {
  std::string_view name;
  CallerWindow window;
  RunKind kind;
  // Given the command's name, for the refusals of its arguments.
  Result<nlohmann::json> (*run)(App&, std::string_view name, nlohmann::json&&);
  commands::TypesFn types;
};

// The refusal of a call whose argument `key` is missing or mistyped; `why` is the reader's text.
CmdError bad_argument(std::string_view command, std::string_view key, std::string_view why);

namespace detail {

// One key of the arguments, refused with that key's name.
template <class R, class F>
std::optional<CmdError> read_app_arg(std::string_view command, const F& f, nlohmann::json::object_t& given, R& out) {
  auto it = given.find(std::string(f.key));
  if (it == given.end()) {
    if (f.presence != args::Presence::Required) return std::nullopt;
    return bad_argument(command, f.key, fmt::format("command {} missing required key {}", command, f.key));
  }
  std::string err;
  if (!F::codec::read(std::move(it->second), out.*(f.member), err)) return bad_argument(command, f.key, err);
  return std::nullopt;
}

}  // namespace detail

// The arguments of an app command, key by key in the record's order; the first fault stops.
template <class Args>
Result<Args> read_app_args(std::string_view command, nlohmann::json&& given) {
  constexpr auto d = describe(args::Of<Args>{});
  if (!given.is_object()) return std::unexpected(bad_argument(command, std::get<0>(d.fields).key, "arguments must be an object"));
  auto& object = given.get_ref<nlohmann::json::object_t&>();
  Args out{};
  std::optional<CmdError> failed;
  std::apply([&](const auto&... f) { (void)(((failed = detail::read_app_arg(command, f, object, out)), !failed) && ...); },
             d.fields);
  if (failed) return std::unexpected(std::move(*failed));
  return out;
}

// The reply as the page receives it.
template <class Reply>
Result<nlohmann::json> written_app_reply(Result<Reply>&& r) {
  auto reply = TRY(std::move(r));
  if constexpr (std::is_same_v<Reply, nlohmann::json>)
    return reply;
  else
    return write_value(reply);
}

namespace detail {

template <auto Body>
Result<nlohmann::json> run_app_body(App& app, [[maybe_unused]] std::string_view name, nlohmann::json&& given) {
  using T = commands::detail::BodyTraits<Body>;
  if constexpr (T::reads_args) {
    auto record = TRY(read_app_args<typename T::args>(name, std::move(given)));
    return written_app_reply(Body(app, std::move(record)));
  } else {
    return written_app_reply(Body(app));
  }
}

template <auto Body>
commands::CommandTypes app_types_of(commands::TypeScriptTypes& types) {
  return commands::detail::body_types<Body>(types, "Record<string, never>");
}

}  // namespace detail

template <auto Body>
constexpr AppCommand app_command(std::string_view name, CallerWindow window, RunKind kind) {
  return AppCommand{name, window, kind, &detail::run_app_body<Body>, &detail::app_types_of<Body>};
}

// The app commands whose bodies exist (invoke_handler.cpp).
std::span<const AppCommand> app_commands();

// Runs one app command on the calling thread, as its task would (tests and the harness).
Result<nlohmann::json> run_app_command(App& app, std::string_view name, nlohmann::json args);

}  // namespace ruvarivedo::app
