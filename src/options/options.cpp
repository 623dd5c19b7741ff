/*
 * Holds the process's options and file paths behind one reader-writer lock, and hands out copies.
 * Loading parses the file first and then swaps the result in; saving normalises, checks, updates
 * the password, writes the file and only then replaces the copy in memory. A second, recursive
 * lock puts saves in sequence, so readers do not wait for the disk or the credential store. Paths
 * exist only after load_options has run.
 */
#include "options/options.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <shared_mutex>
#include <sstream>

#include "base/unicode_text.hpp"
#include "i18n/text.hpp"
#include "options/http_client.hpp"
#include "options/log.hpp"
#include "options/regular_file.hpp"
#include "options/secret_mask.hpp"
#include "platform/credentials.hpp"
#include "platform/private_files.hpp"

namespace ruvarivedo::options {
namespace {

namespace fs = std::filesystem;

// `mutex` guards all the other members. Accessors return by value so that nothing refers to them
// once the lock is released.
struct Store {
  std::shared_mutex mutex;
  AppOptions options;
  std::optional<fs::path> options_file;
  std::optional<fs::path> log_file;
};

// Created on first access, so a reader that comes before start-up sees the defaults.
Store& store() {
  static Store s;
  return s;
}

std::recursive_mutex& saves_mutex() {
  static std::recursive_mutex m;
  return m;
}

// Writes `text` to `tmp`, flushed to disk, then renames it over `target`.
std::expected<void, std::string> write_replace(const fs::path& tmp, const fs::path& target, const std::string& text) {
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before close, which may overwrite errno.
      int err = errno;
      ::close(fd);
      return std::unexpected(std::string(std::strerror(err)));
    }
    done += std::size_t(n);
  }
  // The data must reach the disk before the rename, or a crash could leave the target's name on an
  // incomplete file. Until the rename, a failure leaves the old target untouched.
  if (::fsync(fd) != 0) {
    int err = errno;
    ::close(fd);
    return std::unexpected(std::string(std::strerror(err)));
  }
  if (::close(fd) != 0) return std::unexpected(std::string(std::strerror(errno)));
  std::error_code ec;
  fs::rename(tmp, target, ec);
  if (ec) return std::unexpected(ec.message());
  return {};
}

}  // namespace

AppOptions app_options_default() { return AppOptions{}; }

void load_options(const fs::path& config_dir, const fs::path& logs_dir) {
  auto path = config_dir / "options.json";
  AppOptions loaded;
  // Only a regular file is read: a pipe put in its place would hold the start-up for ever.
  std::ifstream in;
  if (refuse_special_file(path)) in.open(path, std::ios::binary);
  if (in) {
    std::ostringstream buf;
    buf << in.rdbuf();
    if (in.good() || in.eof()) loaded = options_from_file_text(buf.str());
  }
  auto& s = store();
  std::unique_lock lock(s.mutex);
  s.options = std::move(loaded);
  // The first call fixes both paths; a later one replaces the options but keeps them.
  if (!s.options_file) {
    s.options_file = path;
    s.log_file = logs_dir / "ruvarivedo.log";
  }
}

AppOptions current_options() {
  auto& s = store();
  std::shared_lock lock(s.mutex);
  return s.options;
}

std::optional<fs::path> options_file_path() {
  auto& s = store();
  std::shared_lock lock(s.mutex);
  return s.options_file;
}

std::optional<fs::path> log_file_path() {
  auto& s = store();
  std::shared_lock lock(s.mutex);
  return s.log_file;
}

std::unique_lock<std::recursive_mutex> lock_settings_saves() { return std::unique_lock(saves_mutex()); }
std::recursive_mutex& settings_saves_mutex() { return saves_mutex(); }

// Unknown words fall back to a fixed choice and months is held within 1 to 120: 0 becomes 1, 500
// becomes 120. The port is left alone.
AppOptions normalised(AppOptions o) {
  if (o.startup != "home" && o.startup != "last" && o.startup != "new") o.startup = "home";
  if (o.anonymize.months == 0) o.anonymize.months = 1;
  if (o.anonymize.months > 120) o.anonymize.months = 120;
  o.proxy.host = std::string(base::trim_unicode_space(o.proxy.host));
  o.proxy.username = std::string(base::trim_unicode_space(o.proxy.username));
  if (o.proxy.mode != "system" && o.proxy.mode != "direct" && o.proxy.mode != "manual") o.proxy.mode = "system";
  if (o.proxy.kind != "http" && o.proxy.kind != "socks5") o.proxy.kind = "http";
  return o;
}

Result<AppOptions> save_options(AppOptions options, const std::optional<std::string>& proxy_password) {
  auto o = normalised(std::move(options));
  if (o.proxy.mode == "manual") {
    // The host is already trimmed here, so one made only of spaces counts as empty.
    if (o.proxy.host.empty() || o.proxy.port == 0)
      return std::unexpected(cmd_error("Indiquez le serveur et le port du proxy."));
    // A host the proxy address cannot be built from (one holding its own ":port", say) would
    // silently fall back to the system settings: refuse it here instead.
    if (o.proxy.host.find_first_of(" /@") != std::string::npos || !manual_proxy_url(o.proxy))
      return std::unexpected(
          cmd_error("Serveur de proxy invalide : indiquez seulement son nom ou son adresse (sans http://)."));
  }

  // Held until return, so the file and the copy in memory are replaced in the same order when two
  // saves overlap.
  auto serial = lock_settings_saves();
  if (proxy_password) {
    auto& creds = platform::credential_store();
    // Reading first shows whether the store answers at all, before anything is changed. The
    // removal below ignores its own result and relies on this check.
    if (auto probe = creds.get(proxy_password_user); !probe)
      return std::unexpected(cmd_error("Trousseau indisponible : {e}", {{"e", probe.error()}}));
    if (!proxy_password->empty()) {
      remember_secret(*proxy_password);
      if (auto r = creds.set(proxy_password_user, *proxy_password); !r)
        return std::unexpected(cmd_error("Mot de passe du proxy non enregistré : {e}", {{"e", r.error()}}));
    } else {
      (void)creds.remove(proxy_password_user);  // nothing stored is as good as removed
    }
  }

  // Before load_options there is no path: the save then changes only the copy in memory.
  if (auto path = options_file_path()) {
    std::error_code ec;
    ec = platform::create_private_folders(path->parent_path());
    auto tmp = *path;
    // options.json gives options.json.tmp in the same folder, which keeps the rename within one
    // file system.
    tmp.replace_extension("json.tmp");
    if (auto w = write_replace(tmp, *path, options_file_text(o)); !w) {
      fs::remove(tmp, ec);
      return std::unexpected(cmd_error("Options non enregistrées : {e}", {{"e", w.error()}}));
    }
  }

  {
    auto& s = store();
    // The block releases this lock before log_line runs: it calls current_options, which takes the
    // same non-recursive mutex and would deadlock.
    std::unique_lock lock(s.mutex);
    s.options = o;
  }
  log_line("options enregistrées (proxy : " + o.proxy.mode + ")");
  return o;
}

bool has_proxy_password() { return stored_proxy_password().has_value(); }

// A store that fails and a store without an entry both give nullopt, so has_proxy_password answers
// false in either case.
std::optional<std::string> stored_proxy_password() {
  auto got = platform::credential_store().get(proxy_password_user);
  if (!got) return std::nullopt;
  if (*got) remember_secret(**got);
  return *got;
}

}  // namespace ruvarivedo::options
