/*
 * Builds the fixed configuration and the script carrying the service addresses, and decides what a
 * page may call or open. Permissions are looked up in the app command table itself, so a new entry
 * there takes effect here with no second list to update.
 */
#include "app/app_context.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "app/app_commands.hpp"

namespace ruvarivedo::app {

AppContext build_app_context() {
  AppContext ctx;
  ctx.csp = std::string(content_security_policy);
  return ctx;
}

std::string page_services_script(const options::ServiceAddresses& services) {
  nlohmann::json j = {{"issuerUrl", services.issuer}, {"apiUrl", services.api}, {"editorUrl", services.editor}};
  // Without a configured port the key is left out altogether, so the page sees undefined and not
  // null.
  if (services.sign_in_port) j["redirectPort"] = *services.sign_in_port;
  // ASCII only, so that no character of an address can end the script's line or string.
  return "Object.defineProperty(window, '__RUVARIVEDO_SERVICES__', {value: Object.freeze(" +
         j.dump(-1, ' ', true) + "), writable: false, configurable: false});";
}

namespace {

std::optional<CallerWindow> caller_of(std::string_view command) {
  for (const auto& c : app_commands())
    if (c.name == command) return c.window;
  return std::nullopt;
}

std::vector<std::string_view> all_names() {
  std::vector<std::string_view> names;
  for (const auto& c : app_commands()) names.push_back(c.name);
  return names;
}

}  // namespace

// Filled during static initialization, so app_commands() has to work before main() starts.
const std::vector<std::string_view> app_command_names = all_names();

bool window_may_call(std::string_view window, std::string_view command) {
  auto caller = caller_of(command);
  // A name missing from the table is refused for both windows, as is a window label other than the
  // two below.
  if (!caller) return false;
  if (window == "main") return *caller == CallerWindow::Main;
  if (window == "editor") return *caller == CallerWindow::Editor;
  return false;
}

bool opener_allows(std::string_view url) {
  return url.starts_with("mailto:") || url.starts_with("tel:") || url.starts_with("http://") ||
         url.starts_with("https://");
}

}  // namespace ruvarivedo::app
