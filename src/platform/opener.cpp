#include "platform/opener.hpp"

#include <fcntl.h>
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

enum class Terminal { inherit, detach };

// Starts the program and lets it run on its own; it is reaped in the background. Detached from
// the terminal, a text-mode browser that an opener falls back on cannot take it over: without a
// terminal it gives up, and the sign-in screen shows the address to open elsewhere.
std::expected<void, std::string> spawn_detached(const std::string& program, const std::string& url, Terminal terminal) {
  pid_t pid = 0;
  std::string p = program, u = url;
  char* argv[] = {p.data(), u.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  if (terminal == Terminal::detach) {
    for (int fd : {0, 1, 2}) ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  }
  int rc = ::posix_spawnp(&pid, p.c_str(), &actions, &attributes, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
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
    return spawn_detached(browser, url, Terminal::inherit);
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
  std::string gio_error = error && error->message ? error->message : "no default browser";
  if (error) g_error_free(error);
  // Without a desktop session GIO often finds no handler where xdg-open still does.
  if (spawn_detached("xdg-open", url, Terminal::detach)) return {};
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
