#include "app/auth_commands.hpp"

#include "account/access_token.hpp"
#include "account/sign_in.hpp"
#include "app/app.hpp"
#include "app/shell.hpp"
#include "base/try.hpp"
#include "platform/opener.hpp"

#include <nlohmann/json.hpp>

namespace ruvarivedo::app {

Result<account::UserProfile> run_auth_login(App& app, records::SignInArgs&& args) {
  account::SignInHooks hooks;
  // The page shows the address too: where no browser opens (no desktop, a remote session), the
  // user opens it elsewhere.
  hooks.open_browser = [](const std::string& url) { return platform::open_url_in_browser(url); };
  if (app.shell) {
    hooks.show_address = [&app](const std::string& url) {
      app.shell->emit("main", "sign-in-address", nlohmann::json(url).dump());
    };
    // The opener's own words (often a library's, in English) stay out of the page: it says that
    // no browser opened and keeps the address in view.
    hooks.browser_failed = [&app](const std::string&) { app.shell->emit("main", "sign-in-no-browser", "null"); };
  }
  hooks.bring_main_forward = [&app] {
    if (app.shell) app.shell->bring_forward("main");
  };
  return account::auth_login(app.auth, args.config, hooks);
}

Result<std::nullptr_t> run_auth_cancel(App& app) {
  account::auth_cancel(app.auth);
  return nullptr;
}

Result<std::optional<account::UserProfile>> run_auth_restore(App& app, records::SignInArgs&& args) {
  return account::auth_restore(app.auth, args.config);
}

Result<std::nullptr_t> run_auth_logout(App& app) {
  account::auth_logout(app.auth);
  return nullptr;
}

}  // namespace ruvarivedo::app
