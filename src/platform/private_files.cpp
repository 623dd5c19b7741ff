#include "platform/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ruvarivedo::platform {
namespace fs = std::filesystem;

std::error_code create_private_folders(const fs::path& folder) {
  std::error_code ec;
  if (folder.empty()) return ec;
  if (fs::is_directory(folder, ec)) {
    ::chmod(folder.c_str(), 0700);
    return {};
  }
  if (folder.has_parent_path() && folder.parent_path() != folder)
    if (auto parent = folder.parent_path(); !fs::is_directory(parent, ec))
      if (auto e = create_private_folders(parent)) return e;
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {errno, std::generic_category()};
  ::chmod(folder.c_str(), 0700);
  return {};
}

std::error_code prepare_private_file(const fs::path& file) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return {errno, std::generic_category()};
  int rc = ::fchmod(fd, 0600);
  int saved = errno;
  ::close(fd);
  return rc == 0 ? std::error_code{} : std::error_code{saved, std::generic_category()};
}

}  // namespace ruvarivedo::platform
