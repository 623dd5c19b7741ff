#include "campaign/bodies/sub_command_runner.hpp"

#include <atomic>
#include <exception>
#include <string>

#include "i18n/text.hpp"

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
  // The caller puts back what it set aside once the inner run returns (a pending import), so the
  // inner run answers even when a library throws inside it; the call's own edge is further up.
  try {
    return run(ctx, name, std::move(args));
  } catch (const std::exception& e) {
    return std::unexpected(internal_error(e.what()));
  }
}

}  // namespace ruvarivedo::bodies
