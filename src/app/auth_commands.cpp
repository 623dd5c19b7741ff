#include "app/auth_commands.hpp"

#include <fmt/format.h>

#include "account/access_token.hpp"
#include "account/sign_in.hpp"
#include "app/app.hpp"
#include "app/shell.hpp"
#include "base/try.hpp"
#include "platform/opener.hpp"

namespace ruvarivedo::app {
namespace {

using json = nlohmann::json;

Result<account::OAuthConfig> config_arg(std::string_view command, const json& args) {
  auto fail_arg = [&](std::string_view why) { return std::unexpected(bad_argument(command, "config", why)); };
  if (!args.is_object() || !args.contains("config"))
    return fail_arg(fmt::format("command {} missing required key config", command));
  auto c = account::oauth_config_from_json(args["config"]);
  if (!c) return fail_arg(c.error());
  return *c;
}

json profile_json(const account::UserProfile& p) { return json(account::profile_to_json(p)); }

}  // namespace

Result<json> run_auth_login(App& app, json args) {
  auto config = TRY(config_arg("auth_login", args));
  account::SignInHooks hooks;
  hooks.open_browser = platform::open_url_in_browser;
  hooks.bring_main_forward = [&app] {
    if (app.shell) app.shell->bring_forward("main");
  };
  auto profile = TRY(account::auth_login(app.auth, config, hooks));
  return profile_json(profile);
}

Result<json> run_auth_cancel(App& app, json) {
  account::auth_cancel(app.auth);
  return json(nullptr);
}

Result<json> run_auth_restore(App& app, json args) {
  auto config = TRY(config_arg("auth_restore", args));
  auto profile = TRY(account::auth_restore(app.auth, config));
  return profile ? profile_json(*profile) : json(nullptr);
}

Result<json> run_auth_logout(App& app, json) {
  account::auth_logout(app.auth);
  return json(nullptr);
}

}  // namespace ruvarivedo::app
