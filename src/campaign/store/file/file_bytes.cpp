/*
 * Copies one descriptor to another in rounds until a round moves nothing, starting with the
 * kernel's own copy and changing for good to a read and write loop when the kernel refuses.
 */
#include "campaign/store/file/file_bytes.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/file_lock.hpp"

namespace ruvarivedo::store {

std::expected<void, std::string> copy_file_bytes(int in, int out) {
  bool kernel = true;
  std::vector<char> buffer;
  for (;;) {
    ssize_t n = -1;
    if (kernel) {
      // Null offsets make the call advance both descriptors, so a fallback after some rounds
      // carries on where they stopped.
      n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t(1) << 30, 0);
      if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
        kernel = false;  // across file systems, or a kernel without it: read and write
        buffer.resize(std::size_t(1) << 20);
        continue;
      }
    } else {
      n = ::read(in, buffer.data(), buffer.size());
      // A write may take only part of the block, so the rest is offered again.
      for (ssize_t done = 0; n > 0 && done < n;) {
        const ssize_t w = ::write(out, buffer.data() + done, std::size_t(n - done));
        if (w < 0 && errno != EINTR) {
          n = -1;
          break;
        }
        if (w > 0) done += w;
      }
    }
    if (n == 0) return {};
    if (n < 0 && errno != EINTR) return std::unexpected(platform::system_error_text(errno));
  }
}

}  // namespace ruvarivedo::store
