/*
 * Opens a path as a regular file no larger than max_source_bytes and reads it, whole or piece by
 * piece. open_source_file gives the CheckedFile that the readers share: its descriptor carries the
 * position, its size is the length measured at opening, and its read count serves the cap in
 * read_file_piece. Failures go through source_read_error, which names the file by its last path
 * component.
 */
#include "campaign/lists/source_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/try.hpp"
#include "i18n/system_error.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

// Valid UTF-8 as it is; any other byte sequence becomes U+FFFD.
std::string lossy_text(const std::string& bytes) {
  std::string out;
  std::size_t i = 0;
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  while (i < bytes.size()) {
    unsigned char c = s[i];
    // Length told by the lead byte: 0xC3 >> 5 is 6, so 2 bytes; 0xE2 >> 4 is 14, so 3. A lone
    // continuation byte such as 0x80 gives 0.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool ok = n && i + n <= bytes.size();
    for (std::size_t k = 1; ok && k < n; ++k) ok = (s[i + k] & 0xC0) == 0x80;
    if (ok) {
      out.append(bytes, i, n);
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      // Only one byte is skipped, so what follows a bad byte is kept: "\xE9" then "a" gives U+FFFD
      // and "a".
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string source_file_label(const std::filesystem::path& path) {
  auto name = path.filename().string();
  if (name.empty()) return i18n::translate_owned("Fichier");
  return lossy_text(name);
}

CmdError source_read_error(const std::filesystem::path& path, std::string_view e) {
  return cmd_error("Lecture de « {label} » impossible : {e}", {{"label", source_file_label(path)}, {"e", std::string(e)}});
}

// Usable only while the descriptor stays open; once closed, its number may name another file.
std::filesystem::path CheckedFile::fd_path() const { return "/proc/self/fd/" + std::to_string(fd.fd()); }

Result<CheckedFile> open_source_file(const std::filesystem::path& path) {
  // Looked at before opening: opening a FIFO for reading waits for a writer.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::unexpected(source_read_error(path, i18n::system_error_text(errno)));
  if (S_ISDIR(st.st_mode)) return std::unexpected(source_read_error(path, i18n::translate_owned("c'est un dossier")));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(source_read_error(path, i18n::translate_owned("ce n'est pas un fichier ordinaire")));
  // O_NONBLOCK: should the path have been swapped for a FIFO since, the open does not wait.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(source_read_error(path, i18n::system_error_text(errno)));
  CheckedFile file{platform::FileHandle(fd), 0};
  // Asked again of the descriptor: the path may lead elsewhere since the stat, and the size must
  // be that of the file opened.
  if (::fstat(fd, &st) != 0) return std::unexpected(source_read_error(path, i18n::system_error_text(errno)));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(source_read_error(path, i18n::translate_owned("ce n'est pas un fichier ordinaire")));
  if (static_cast<std::uint64_t>(st.st_size) > max_source_bytes)
    return std::unexpected(source_read_error(path, i18n::translate_owned("fichier trop volumineux (plus de 1 Go)")));
  file.size = static_cast<std::uint64_t>(st.st_size);
  // The flag mattered only for the open, so a failure to clear it is ignored.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return file;
}

Result<std::string> read_source_file(const std::filesystem::path& path) {
  auto file = TRY(open_source_file(path));
  return read_rest_of_file(file, path);
}

Result<std::string> read_rest_of_file(CheckedFile& file, const std::filesystem::path& path) {
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(file.size));
  std::size_t got = 0;
  for (;;) {
    // A full buffer does not prove the end, a read of 0 does. For a 100-byte file the second turn
    // grows the buffer to 65636, reads 0, and the last resize trims it to 100.
    if (got == bytes.size()) {
      // The file may have grown since it was measured: read on, up to the cap.
      if (bytes.size() >= max_source_bytes)
        break;
      bytes.resize(std::min<std::uint64_t>(max_source_bytes, bytes.size() + (1 << 16)));
    }
    ssize_t n = ::read(file.fd.fd(), bytes.data() + got, bytes.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(source_read_error(path, i18n::system_error_text(errno)));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A file measured at exactly the cap passes, as got equals file.size; one that grew to the cap
  // meanwhile is refused.
  if (got >= max_source_bytes && got > file.size)
    return std::unexpected(source_read_error(path, i18n::translate_owned("fichier trop volumineux (plus de 1 Go)")));
  bytes.resize(got);
  return bytes;
}

Result<std::size_t> read_file_piece(CheckedFile& file, const std::filesystem::path& path, char* into, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(file.fd.fd(), into + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(source_read_error(path, i18n::system_error_text(errno)));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  file.read += got;
  // The file may have grown since it was measured: it is read on up to the cap.
  if (file.read >= max_source_bytes && file.read > file.size)
    return std::unexpected(source_read_error(path, i18n::translate_owned("fichier trop volumineux (plus de 1 Go)")));
  return got;
}

Result<void> rewind_source_file(CheckedFile& file, const std::filesystem::path& path) {
  if (::lseek(file.fd.fd(), 0, SEEK_SET) != 0) return std::unexpected(source_read_error(path, i18n::system_error_text(errno)));
  // Without this a second pass would look like growth: a 600 MiB file read twice would count 1200
  // MiB, above both its size and the cap.
  file.read = 0;
  return {};
}

}  // namespace ruvarivedo::lists
