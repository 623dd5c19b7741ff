/*
 * Appends stamped, masked lines to the diagnostic log, opening and closing the file for each one.
 * The option and the path are read from the options store on every call, so a change takes effect
 * at the next line. A file that cannot be opened drops the line silently.
 */
#include "options/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "options/options.hpp"
#include "options/secret_mask.hpp"
#include "platform/private_files.hpp"

namespace ruvarivedo::options {

void log_line(std::string_view text) {
  if (!current_options().diagnosticLog) return;
  auto path = log_file_path();
  if (!path) return;

  // One line at a time, so that lines from two threads never mix.
  static std::mutex mutex;
  std::lock_guard lock(mutex);

  std::error_code ec;
  ec = platform::create_private_folders(path->parent_path());
  struct stat st{};
  // The size is checked before writing, so the last line may carry the file past the limit. The
  // rename replaces an older .log.1.
  if (::stat(path->c_str(), &st) == 0 && std::uintmax_t(st.st_size) > log_rotation_bytes) {
    auto previous = *path;
    previous.replace_extension("log.1");
    std::filesystem::rename(*path, previous, ec);
  }

  int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
  std::string line(stamp, n);
  line.append(mask_secrets(text));
  line += '\n';
  std::size_t done = 0;
  // A short write goes on from where it stopped; an interrupted one is retried, another error
  // abandons the rest.
  while (done < line.size()) {
    ssize_t w = ::write(fd, line.data() + done, line.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      break;
    }
    done += std::size_t(w);
  }
  ::close(fd);
}

std::optional<std::filesystem::path> log_folder() {
  auto path = log_file_path();
  if (!path) return std::nullopt;
  return path->parent_path();
}

}  // namespace ruvarivedo::options
