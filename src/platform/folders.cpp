/*
 * Builds the application's folder paths from the XDG variables, with HOME as the fallback; it
 * creates nothing on disk and hands a missing base folder to the caller as an error text.
 */
#include "platform/folders.hpp"

#include <cstdlib>

#include "base/try.hpp"

namespace ruvarivedo::platform {
namespace {

std::expected<std::filesystem::path, std::string> base(const char* xdg_var, const char* home_suffix) {
  // A relative or empty value counts as unset, so the result does not hang on the working
  // directory: XDG_CONFIG_HOME=conf with HOME=/home/u gives /home/u/.config.
  if (const char* v = std::getenv(xdg_var); v && *v == '/') return std::filesystem::path(v);
  const char* home = std::getenv("HOME");
  if (!home || *home != '/')
    return std::unexpected(std::string("neither ") + xdg_var + " nor HOME names an absolute folder");
  return std::filesystem::path(home) / home_suffix;
}

}  // namespace

std::expected<std::filesystem::path, std::string> app_config_dir() {
  auto b = TRY(base("XDG_CONFIG_HOME", ".config"));
  return b / app_identifier;
}

std::expected<std::filesystem::path, std::string> app_data_dir() { return app_config_dir(); }

std::expected<std::filesystem::path, std::string> app_local_data_dir() {
  auto b = TRY(base("XDG_DATA_HOME", ".local/share"));
  return b / app_identifier;
}

std::expected<std::filesystem::path, std::string> app_logs_dir() {
  auto b = TRY(app_local_data_dir());
  return b / "logs";
}

}  // namespace ruvarivedo::platform
