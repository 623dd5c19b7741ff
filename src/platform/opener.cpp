#include "platform/opener.hpp"

#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace ruvarivedo::platform {
namespace {

// Starts the program and lets it run on its own; it is reaped in the background.
std::expected<void, std::string> spawn_detached(const std::string& program, const std::string& url) {
  pid_t pid = 0;
  std::string p = program, u = url;
  char* argv[] = {p.data(), u.data(), nullptr};
  int rc = ::posix_spawnp(&pid, p.c_str(), nullptr, nullptr, argv, environ);
  if (rc != 0) return std::unexpected(fmt::format("{}: {}", program, std::strerror(rc)));
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

}  // namespace

std::expected<void, std::string> open_url_in_browser(const std::string& url) {
  if (const char* browser = std::getenv("RUVARIVEDO_BROWSER"); browser && *browser)
    return spawn_detached(browser, url);
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  std::string gio_error = error && error->message ? error->message : "no default browser";
  if (error) g_error_free(error);
  // Without a desktop session GIO often finds no handler where xdg-open still does; on a
  // machine without a graphical browser, www-browser is Debian's terminal one.
  for (const char* program : {"xdg-open", "www-browser"})
    if (spawn_detached(program, url)) return {};
  return std::unexpected(gio_error);
}

std::expected<void, std::string> open_file_with_default_app(const std::string& path) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (!uri) {
    std::string e = error && error->message ? error->message : "invalid path";
    if (error) g_error_free(error);
    return std::unexpected(e);
  }
  std::string text = uri;
  g_free(uri);
  return open_url_in_browser(text);
}

}  // namespace ruvarivedo::platform
