#include "campaign/commands/doc_call.hpp"

#include <optional>

#include "base/try.hpp"
#include "campaign/commands/sub_command.hpp"
#include "i18n/text.hpp"
#include "options/server_url.hpp"
#include "options/service_addresses.hpp"
#include "platform/folders.hpp"

namespace ruvarivedo::commands {

bool command_uses_api(std::string_view name) { return facts_of(name).uses_api; }

namespace {
// The service for a body that does without it: a bad address or a session that cannot be renewed
// leave it none, and the body is never run again for the service.
std::optional<ApiAccess> api_if_possible(const DocCallDeps& deps, const std::string& base) {
  if (!options::check_server_url(base, "de l'API")) return std::nullopt;
  if (!deps.access_token) return std::nullopt;
  auto token = deps.access_token(false);
  if (!token || !*token) return std::nullopt;
  return ApiAccess{base, std::move(*token)};
}

// Rows handed over packed by the harness's or the window's reading of a rows_insert.
bool holds_packed_rows(const nlohmann::json& args) {
  if (!args.is_object()) return false;
  auto rows = args.find("rows");
  return rows != args.end() && rows->is_binary();
}
}  // namespace

std::optional<std::string> lists_account_of(std::string_view technical_id, std::string_view api_base) {
  auto url = options::check_server_url(api_base, "de l'API");
  if (!url) return std::nullopt;
  std::string host = url->host;
  for (char& ch : host)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  return std::string(technical_id) + "@" + host;
}

Result<nlohmann::json> doc_call(const DocCallDeps& deps, const std::string& cmd, nlohmann::json&& args,
                                const std::optional<std::string>& api_url) {
  auto data = platform::app_data_dir();
  if (!data) return std::unexpected(cmd_error("Dossier de l'application introuvable : {e}", {{"e", data.error()}}));
  auto config = platform::app_config_dir();
  if (!config)
    return std::unexpected(cmd_error("Dossier de l'application introuvable : {e}", {{"e", config.error()}}));

  const bool uses_api = command_uses_api(cmd);
  // A second run reads the arguments as they were received: the first run's reading takes them.
  // Any sub-command may ask for it, not only a server one; but rows handed over packed (a list of
  // up to a million, read without a JSON tree) are held once: their insert never talks to the
  // service, and a copy would double the list for a run that cannot come.
  std::optional<nlohmann::json> received;
  if (!holds_packed_rows(args)) received = args;
  bool retried = false;
  const std::string base = api_url ? *api_url : options::service_addresses().api;
  std::optional<std::string> lists_account;
  if (deps.signed_in)
    if (auto id = deps.signed_in()) lists_account = lists_account_of(*id, base);
  for (;;) {
    std::optional<ApiAccess> access;
    if (uses_api) {
      TRY(options::check_server_url(base, "de l'API"));
      std::optional<std::string> token;
      if (deps.access_token) {
        auto t = TRY(deps.access_token(retried));
        token = std::move(t);
      }
      access = ApiAccess{std::move(base), std::move(token)};
    } else if (facts_of(cmd).api_if_signed_in) {
      access = api_if_possible(deps, base);
    }
    DocCallContext ctx{*data / "work", *config / "recents.json", std::move(access), deps.doc};
    ctx.editor = deps.editor;
    ctx.lists_account = lists_account;
    // The call already runs on a task of its own, whose edge turns an exception into an internal error.
    auto result = deps.run(ctx, cmd, std::move(args));
    if (!result && is_auth_retry(result.error())) {
      if (retried || !received) return std::unexpected(cmd_error("Votre session a expiré : reconnectez-vous."));
      retried = true;
      args = *received;
      continue;
    }
    return result;
  }
}

}  // namespace ruvarivedo::commands
