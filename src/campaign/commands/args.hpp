#pragma once
// Reading sub-command arguments through the record codec, and the blocks that hand them to bodies.
//
// Blocks: catalogue.add("view_rows", &args_block<Window, view_rows>) reads, then runs the body;
// plain_block<body> serves the sub-commands that take no arguments.
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"
#include "base/record_codec.hpp"
#include "base/try.hpp"
#include "campaign/commands/doc_call.hpp"

namespace ruvarivedo::commands {

// The reading of a sub-command's arguments: null reads as an empty object, and a failure becomes
// "Paramètres invalides : {e}". Nothing else happens: no lock, no file, no state.
CmdError invalid_args(std::string_view e);

template <class R>
Result<R> parse_args(nlohmann::json&& args) {
  if (args.is_null()) args = nlohmann::json::object();
  auto r = read_value<R>(std::move(args));
  if (!r) return std::unexpected(invalid_args(r.error()));
  return std::move(*r);
}

// The block of a sub-command that reads record R and hands it to its body:
//   catalogue.add("view_rows", &args_block<Window, view_rows>);
template <class R, Result<nlohmann::json> (*Body)(DocCallContext&, R&&)>
Result<nlohmann::json> args_block(DocCallContext& ctx, nlohmann::json&& args) {
  auto record = TRY(parse_args<R>(std::move(args)));
  return Body(ctx, std::move(record));
}

// The block of a sub-command without arguments: `args` is neither read nor examined.
template <Result<nlohmann::json> (*Body)(DocCallContext&)>
Result<nlohmann::json> plain_block(DocCallContext& ctx, nlohmann::json&&) {
  return Body(ctx);
}

}  // namespace ruvarivedo::commands
