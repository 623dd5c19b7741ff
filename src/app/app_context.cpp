#include "app/app_context.hpp"

namespace ruvarivedo::app {

AppContext build_app_context() {
  AppContext ctx;
  ctx.csp = std::string(content_security_policy);
  return ctx;
}

bool window_may_call(std::string_view window, std::string_view command) {
  bool known = false;
  for (auto name : app_command_names) known = known || name == command;
  if (!known) return false;
  if (window == "main") return command != "editor_message";
  if (window == "editor") return command == "editor_message";
  return false;
}

bool opener_allows(std::string_view url) {
  return url.starts_with("mailto:") || url.starts_with("tel:") || url.starts_with("http://") ||
         url.starts_with("https://");
}

}  // namespace ruvarivedo::app
