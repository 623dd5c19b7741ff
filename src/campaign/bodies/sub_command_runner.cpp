#include "campaign/bodies/sub_command_runner.hpp"

#include <atomic>
#include <string>

namespace ruvarivedo::bodies {
namespace {

std::atomic<SubCommandRunner>& runner() {
  static std::atomic<SubCommandRunner> r{nullptr};
  return r;
}

}  // namespace

void set_sub_command_runner(SubCommandRunner run) { runner().store(run); }

Result<nlohmann::json> run_sub_command(DocCallContext& ctx, std::string_view name, nlohmann::json args) {
  SubCommandRunner run = runner().load();
  if (!run) return std::unexpected(cmd_error("Opération inconnue : {cmd}", {{"cmd", std::string(name)}}));
  return run(ctx, name, std::move(args));
}

}  // namespace ruvarivedo::bodies
