/*
 * Creates folders and files that only their owner can use, and scratch files that have no name.
 * Modes are set again after creation, because the mode given to mkdir or open is narrowed by the
 * umask and ignored for what already exists. Errors come back as codes, not exceptions.
 */
#include "platform/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace ruvarivedo::platform {
namespace fs = std::filesystem;

std::error_code create_private_folders(const fs::path& folder) {
  std::error_code ec;
  if (folder.empty()) return ec;
  if (fs::is_directory(folder, ec)) {
    ::chmod(folder.c_str(), 0700);
    return {};
  }
  // Missing parents are made first, each with mode 0700; a parent that already exists keeps its
  // mode.
  if (folder.has_parent_path() && folder.parent_path() != folder)
    if (auto parent = folder.parent_path(); !fs::is_directory(parent, ec))
      if (auto e = create_private_folders(parent)) return e;
  // EEXIST is accepted because another process may create the folder after the check above.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
  ::chmod(folder.c_str(), 0700);
  return {};
}

std::error_code prepare_private_file(const fs::path& file) {
  // Without O_TRUNC an existing file keeps its content; a symbolic link as the last component
  // makes the open fail.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return {errno, std::generic_category()};
  int rc = ::fchmod(fd, 0600);
  // Saved before close, which may overwrite errno.
  int saved = errno;
  ::close(fd);
  return rc == 0 ? std::error_code{} : std::error_code{saved, std::generic_category()};
}

std::expected<int, std::error_code> open_private_scratch_file() {
  std::error_code ec;
  std::string folder = (fs::temp_directory_path(ec) / "ruvarivedo-scratch-XXXXXX").string();
  if (ec) return std::unexpected(ec);
  if (!::mkdtemp(folder.data())) return std::unexpected(std::error_code{errno, std::generic_category()});  // 0700
  const std::string file = folder + "/cells";
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  const int saved = errno;
  // The open descriptor keeps the data alive without a name, and closing it frees the space, even
  // after a crash. The file must go first, since rmdir removes only an empty folder.
  if (fd >= 0) ::unlink(file.c_str());
  ::rmdir(folder.c_str());
  if (fd < 0) return std::unexpected(std::error_code{saved, std::generic_category()});
  return fd;
}

}  // namespace ruvarivedo::platform
