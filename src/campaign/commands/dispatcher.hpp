#pragma once
// Turns a sub-command name into work: exact, whole, case-sensitive matching against the catalogue.
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "campaign/commands/doc_call.hpp"

namespace ruvarivedo::commands {

// One block per sub-command: read the arguments, run the body, write the reply.
using Block = Result<nlohmann::json> (*)(DocCallContext& ctx, nlohmann::json&& args);

struct Catalogue {
  std::unordered_map<std::string_view, Block> blocks;
  // Names are string literals; a name given twice is a programming error.
  void add(std::string_view name, Block block);
};

// The catalogue of every sub-command whose body exists, built once.
const Catalogue& catalogue();

Result<nlohmann::json> dispatch_doc_command(DocCallContext& ctx, std::string_view name, nlohmann::json args);

}  // namespace ruvarivedo::commands
