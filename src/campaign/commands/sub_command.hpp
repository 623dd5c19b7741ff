#pragma once
// One descriptor per sub-command. Each family registers its sub-commands in one place, one line
// each, with every fact the channel needs beside the body:
//
//   c.add<&bodies::row_update>("row_update", undo("la modification de la cellule"));
//   c.add<&bodies::doc_save>("doc_save", straight_through);
//   c.add<&bodies::lists_check>("lists_check", uses_api);
//   c.add<&bodies::send_progress>("send_progress", front_answered);
//   c.add<&bodies::send_cancel>("send_cancel", front_only);
//
// The body's own signature says what it reads and answers:
//   Result<Reply> body(DocCallContext& ctx, Args&& args)   reads the record Args (parse_args)
//   Result<Reply> body(DocCallContext& ctx)                reads nothing: `args` is ignored
// Reply is a JSON value or a record that the reply writer turns into one. The record types are
// also what the page's TypeScript types are generated from (tools/ts-types).
//
// doc_call reads `uses_api` (said on every line that talks to the service, api_ and cloud_ ones
// included; only a name the catalogue does not know is judged by its prefix) and
// `api_if_signed_in` (the body asks the service for what it can, and works without it); the front
// reads the rest: answered by the front itself (a poll that never waits for the document: no
// document check, no step, no watch; `front_only` when the dispatcher does not know the name at
// all), straight through (no step, no watch), an undo step with its
// label (only when the arguments hold `apply` true, for the previewing sub-commands), and whether
// a success drops the saved state's place in the undo history, and whether the sub-command stages
// rows for the import (`stages_rows`: what it was asked is kept for a link to its source). Facts
// combine with `|`.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "campaign/commands/args.hpp"
#include "base/cmd_error.hpp"
#include "campaign/commands/doc_call.hpp"
#include "campaign/bodies/result_writing.hpp"
#include "campaign/commands/type_script.hpp"

namespace ruvarivedo::commands {

struct Facts {
  bool uses_api = false;
  bool front_answered = false;
  bool front_only = false;  // unknown to the dispatcher: only the front answers it
  bool straight_through = false;
  std::string_view undo_label = {};  // French; empty: no step
  bool undo_when_applied = false;
  bool drops_clean_point = false;
  bool api_if_signed_in = false;
  bool stages_rows = false;  // stages rows for the import: the front keeps its arguments as their origin
};

constexpr Facts operator|(Facts a, Facts b) {
  return Facts{a.uses_api || b.uses_api, a.front_answered || b.front_answered, a.front_only || b.front_only,
               a.straight_through || b.straight_through,
               a.undo_label.empty() ? b.undo_label : a.undo_label, a.undo_when_applied || b.undo_when_applied,
               a.drops_clean_point || b.drops_clean_point, a.api_if_signed_in || b.api_if_signed_in,
               a.stages_rows || b.stages_rows};
}

inline constexpr Facts uses_api{.uses_api = true};
inline constexpr Facts api_if_signed_in{.api_if_signed_in = true};
inline constexpr Facts front_answered{.front_answered = true};
inline constexpr Facts front_only{.front_answered = true, .front_only = true};
inline constexpr Facts straight_through{.straight_through = true};
inline constexpr Facts drops_clean_point{.drops_clean_point = true};
inline constexpr Facts stages_rows{.stages_rows = true};
constexpr Facts undo(std::string_view label) { return Facts{.undo_label = label}; }
constexpr Facts undo_when_applied(std::string_view label) { return Facts{.undo_label = label, .undo_when_applied = true}; }

constexpr bool api_by_name(std::string_view name) { return name.starts_with("api_") || name.starts_with("cloud_"); }

// Read the arguments, run the body, write the reply.
using Block = Result<nlohmann::json> (*)(DocCallContext& ctx, nlohmann::json&& args);
// Names the argument and reply types of a sub-command to the page's type writer.
struct CommandTypes {
  std::string args;   // "null" for a sub-command that reads nothing
  std::string reply;  // "Reply" for a JSON value the body builds itself: the type writer refuses it
};
using TypesFn = CommandTypes (*)(TypeScriptTypes& types);

struct SubCommand {
  std::string_view name;
  Block block;
  Facts facts;
  TypesFn types;
};

namespace detail {

template <class R>
inline constexpr bool is_result_v = false;
template <class T>
inline constexpr bool is_result_v<Result<T>> = true;

// What a body reads and answers, from its signature; the context is the caller's own (a
// campaign's sub-command or an app command), so both kinds of entry share these traits.
template <auto Body>
struct BodyTraits;
template <class Ctx, class R, class A, R (*Body)(Ctx&, A&&)>
struct BodyTraits<Body> {
  using reply = typename R::value_type;
  using args = A;
  static constexpr bool reads_args = true;
};
template <class Ctx, class R, R (*Body)(Ctx&)>
struct BodyTraits<Body> {
  using reply = typename R::value_type;
  using args = void;
  static constexpr bool reads_args = false;
};

template <class Reply>
Result<nlohmann::json> written(Result<Reply>&& r) {
  auto reply = TRY(std::move(r));
  if constexpr (std::is_same_v<Reply, nlohmann::json>)
    return reply;
  else
    return to_json_value(reply);
}

template <auto Body>
Result<nlohmann::json> run_body(DocCallContext& ctx, nlohmann::json&& args) {
  using T = BodyTraits<Body>;
  if constexpr (T::reads_args) {
    auto record = TRY(parse_args<typename T::args>(std::move(args)));
    return written(Body(ctx, std::move(record)));
  } else {
    return written(Body(ctx));
  }
}

// The page's types of a body, whatever its context; `no_args` is what a body that reads nothing
// takes on the page's side.
template <auto Body>
CommandTypes body_types(TypeScriptTypes& types, std::string_view no_args) {
  using T = BodyTraits<Body>;
  CommandTypes out;
  if constexpr (T::reads_args)
    out.args = types.ref<typename T::args>();
  else
    out.args = std::string(no_args);
  if constexpr (std::is_same_v<typename T::reply, nlohmann::json>)
    out.reply = "Reply";
  else
    out.reply = types.reply_ref<typename T::reply>();
  return out;
}

template <auto Body>
CommandTypes types_of(TypeScriptTypes& types) {
  return body_types<Body>(types, "null");
}

}  // namespace detail

struct Catalogue {
  std::unordered_map<std::string_view, SubCommand> entries;

  // Names are string literals; a name given twice is a programming error.
  template <auto Body>
  void add(std::string_view name, Facts facts = {}) {
    insert(SubCommand{name, &detail::run_body<Body>, facts, &detail::types_of<Body>});
  }

  const SubCommand* find(std::string_view name) const {
    auto it = entries.find(name);  // hashes the view: nothing is allocated before an entry is chosen
    return it == entries.end() ? nullptr : &it->second;
  }

 private:
  void insert(SubCommand entry) {
    if (!entries.emplace(entry.name, entry).second) {
      std::fprintf(stderr, "sub-command registered twice: %.*s\n", int(entry.name.size()), entry.name.data());
      std::abort();
    }
  }
};

// The catalogue of every sub-command whose body exists, built once.
const Catalogue& catalogue();

// What the channel knows of a name: its entry's facts, else none (the api_/cloud_ prefix still
// counts for an unknown name).
Facts facts_of(std::string_view name);

}  // namespace ruvarivedo::commands
