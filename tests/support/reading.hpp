#pragma once
// Runs arguments through the reading step of a sub-command block, as the dispatcher does.
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "base/record_codec.hpp"
#include "campaign/commands/args.hpp"

namespace ruvarivedo::testing {

// The body of a test block: answers the record it was given, written back.
template <class R>
Result<nlohmann::json> echo_body(commands::DocCallContext&, R&& record) {
  return nlohmann::json(record);
}

// The block's reply: the record written back, or {"error": message}.
template <class R>
nlohmann::json run_block(nlohmann::json args) {
  commands::DocCallContext ctx;
  auto r = commands::args_block<R, &echo_body<R>>(ctx, std::move(args));
  if (!r) return nlohmann::json{{"error", r.error().message}};
  return *r;
}

// The reader's text ({e} of "Paramètres invalides : {e}"), or "" when the reading succeeds.
template <class R>
std::string reading_error(const std::string& args_text) {
  nlohmann::json reply = run_block<R>(nlohmann::json::parse(args_text));
  if (!reply.is_object() || !reply.contains("error")) return "";
  std::string message = reply["error"].get<std::string>();
  const std::string prefix = "Paramètres invalides : ";
  return message.starts_with(prefix) ? message.substr(prefix.size()) : "not an argument error: " + message;
}

// Reads R from JSON text, failing the test on a reading error.
template <class R>
R read_ok(const std::string& args_text) {
  auto r = commands::parse_args<R>(nlohmann::json::parse(args_text));
  if (!r) throw std::runtime_error(r.error().message);
  return std::move(*r);
}

}  // namespace ruvarivedo::testing
