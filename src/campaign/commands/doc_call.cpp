#include "campaign/commands/doc_call.hpp"

#include <array>
#include <future>
#include <thread>

#include "base/try.hpp"
#include "build_config.hpp"
#include "i18n/text.hpp"
#include "options/server_url.hpp"
#include "platform/folders.hpp"

namespace ruvarivedo::commands {

bool command_uses_api(std::string_view name) {
  if (name.starts_with("api_") || name.starts_with("cloud_")) return true;
  static constexpr std::array<std::string_view, 16> names = {
      "lists_add",     "lists_sync",      "report_url",      "lists_check",      "source_sync",
      "lists_remove",  "antispam_run",    "send_campaign",   "stats_refresh",    "checklist_run",
      "doc_open_cloud", "doc_save_cloud", "results_refresh", "scheduled_cancel", "doc_save_as_cloud",
      "import_stage_list"};
  for (auto n : names)
    if (n == name) return true;
  return false;
}

namespace {

// Runs the sub-command on a worker thread of its own; a failure that escapes it becomes an internal error.
Result<nlohmann::json> run_on_worker(const DocCallDeps& deps, DocCallContext ctx, std::string name,
                                     nlohmann::json args) {
  std::packaged_task<Result<nlohmann::json>()> task(
      [&deps, ctx = std::move(ctx), name = std::move(name), args = std::move(args)]() mutable {
        return deps.run(ctx, name, std::move(args));
      });
  auto future = task.get_future();
  std::thread(std::move(task)).join();
  try {
    return future.get();
  } catch (const std::exception& e) {
    return std::unexpected(internal_error(e.what()));
  }
}

}  // namespace

Result<nlohmann::json> doc_call(const DocCallDeps& deps, const std::string& cmd, const nlohmann::json& args,
                                const std::optional<std::string>& api_url) {
  auto data = platform::app_data_dir();
  if (!data) return std::unexpected(cmd_error("Dossier de l'application introuvable : {e}", {{"e", data.error()}}));
  auto config = platform::app_config_dir();
  if (!config)
    return std::unexpected(cmd_error("Dossier de l'application introuvable : {e}", {{"e", config.error()}}));

  const bool uses_api = command_uses_api(cmd);
  bool retried = false;
  for (;;) {
    std::optional<ApiAccess> access;
    if (uses_api) {
      std::string base = api_url ? *api_url : std::string(build::api_url);
      TRY(options::check_server_url(base, "de l'API"));
      std::optional<std::string> token;
      if (deps.access_token) {
        auto t = TRY(deps.access_token(retried));
        token = std::move(t);
      }
      access = ApiAccess{std::move(base), std::move(token)};
    }
    DocCallContext ctx{*data / "work", *config / "recents.json", std::move(access), deps.doc};
    auto result = run_on_worker(deps, std::move(ctx), cmd, args);
    if (!result && is_auth_retry(result.error())) {
      if (retried) return std::unexpected(cmd_error("Votre session a expiré : reconnectez-vous."));
      retried = true;
      continue;
    }
    return result;
  }
}

}  // namespace ruvarivedo::commands
