/*
 * Opens, locks, reads and replaces files, reporting failures as system error text. The locks are
 * Linux open-file-description locks: they belong to the open descriptor, so two handles of one
 * process conflict like those of two processes, and a lock lasts until it is released or its
 * descriptor is closed. Marks are locks on single bytes from offset 2^62 up, far past any content,
 * which a file need not be long enough to contain. A presence question is asked through the handle
 * that holds the caller's own mark. Whole-file replacement goes through a temporary file beside
 * the target and a rename.
 */
#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <system_error>
#include <thread>

#include "base/try.hpp"
#include "base/unicode_text.hpp"

namespace ruvarivedo::platform {
namespace fs = std::filesystem;

std::string system_error_text(int err) { return std::strerror(err); }

namespace {
// Reads errno as it stands, so it must come before any other call that could change it.
std::unexpected<std::string> errno_fail() { return std::unexpected(system_error_text(errno)); }

std::expected<void, std::string> write_all(int fd, std::string_view data) {
  // write may take only part of the data: if 4096 of 10000 bytes go out, the loop goes on with the
  // remaining 5904. An interrupted call is simply repeated.
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_fail();
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}
}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& o) noexcept {
  // Without this test, moving a handle onto itself would close its descriptor and lose it.
  if (this != &o) {
    close();
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}

void FileHandle::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::expected<FileHandle, std::string> open_read_write(const fs::path& path, bool create) {
  // O_NOFOLLOW makes the open fail when the last component is a symbolic link; the 0600 mode
  // matters only when the file is created.
  int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
  int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return errno_fail();
  return FileHandle(fd);
}

bool try_lock_exclusive(const FileHandle& file) {
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  // The range also covers the mark bytes, so a mark held on the file through another descriptor
  // makes this fail.
  fl.l_len = 0;  // to the end, however far it grows
  return ::fcntl(file.fd(), F_OFD_SETLK, &fl) == 0;
}

bool try_lock_in_use_mark(const FileHandle& file) {
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  // One byte at 2^62, apart from the presence mark at 2^62 + 1 and the turn at 2^62 + 2, so that
  // the three do not exclude one another.
  fl.l_start = off_t{1} << 62;
  fl.l_len = 1;
  return ::fcntl(file.fd(), F_OFD_SETLK, &fl) == 0;
}

namespace {
struct flock presence_byte(short type) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = (off_t{1} << 62) + 1;  // beside the in-use mark, past any data
  fl.l_len = 1;
  return fl;
}
}  // namespace

FileHandle mark_presence(const fs::path& path) {
  // O_NONBLOCK keeps the open from waiting on a pipe; the file type is checked afterwards, on the
  // descriptor itself. A read-only descriptor is enough for a shared lock, and any number of
  // handles can hold that one together.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return {};
  FileHandle h(fd);
  struct stat st{};
  auto fl = presence_byte(F_RDLCK);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_OFD_SETLK, &fl) != 0) return {};
  return h;
}

std::optional<bool> others_present(const FileHandle& mine) {
  if (!mine) return std::nullopt;
  // Our own shared mark does not conflict with a test made through the same descriptor.
  auto fl = presence_byte(F_WRLCK);
  if (::fcntl(mine.fd(), F_OFD_GETLK, &fl) != 0) return std::nullopt;
  // F_OFD_GETLK places nothing: it sets the type to F_UNLCK when the exclusive lock would have
  // been granted, and otherwise describes a lock in its way. Another handle of this same process
  // counts as another holder.
  return fl.l_type != F_UNLCK;
}

namespace {
struct flock turn_byte() {
  struct flock fl = presence_byte(F_WRLCK);
  fl.l_start += 1;  // beside the presence mark
  return fl;
}
}  // namespace

namespace {
// Each process marks one byte of a wide range far past the other marks, chosen at random once.
constexpr off_t process_marks = (off_t{1} << 62) + (off_t{1} << 48);
// With 2^40 bytes to choose from, two processes are very unlikely to draw the same one; if they
// did, they would not see each other.
constexpr off_t process_mark_span = off_t{1} << 40;

off_t own_process_byte() {
  static const off_t byte = [] {
    std::random_device rd;
    return process_marks + off_t(std::uniform_int_distribution<std::uint64_t>(0, process_mark_span - 1)(rd));
  }();
  return byte;
}

struct flock byte_range(short type, off_t start, off_t len) {
  struct flock fl{};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  return fl;
}
}  // namespace

FileHandle mark_process_presence(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return {};
  FileHandle h(fd);
  struct stat st{};
  // The lock is shared, so several handles of this process can hold the same byte at once.
  auto fl = byte_range(F_RDLCK, own_process_byte(), 1);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_OFD_SETLK, &fl) != 0) return {};
  return h;
}

std::optional<bool> other_processes_present(const FileHandle& mine) {
  if (!mine) return std::nullopt;
  const off_t own = own_process_byte();
  // Tests the bytes on either side of our own, so that marks of this process made through other
  // handles do not count. If our byte is the sixth of the range, at offset 5, the two lengths are
  // 5 and 2^40 - 6.
  for (auto fl : {byte_range(F_WRLCK, process_marks, own - process_marks),
                  byte_range(F_WRLCK, own + 1, process_marks + process_mark_span - own - 1)}) {
    if (fl.l_len == 0) continue;  // 0 would mean "to the end of the file"
    if (::fcntl(mine.fd(), F_OFD_GETLK, &fl) != 0) return std::nullopt;
    if (fl.l_type != F_UNLCK) return true;
  }
  return false;
}

// The same text that take_turn gives when its open finds no file, so a caller can recognise that
// case by comparing.
std::string missing_file_text() { return system_error_text(ENOENT); }

std::expected<FileHandle, std::string> take_turn(const fs::path& path) {
  for (;;) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno_fail();
    FileHandle h(fd);
    struct stat st{};
    if (::fstat(fd, &st) != 0) return errno_fail();
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
    // A holder keeps it for a read and a write: a turn that does not come (a holder stopped, a
    // file system without locks) is not waited for.
    auto fl = turn_byte();
    // Up to 2000 tries a millisecond apart, so at least two seconds against a holder that does not
    // let go. After that, or on an error other than a busy lock or an interruption, the handle is
    // still returned, without the lock.
    for (int tries = 0; tries < 2000 && ::fcntl(fd, F_OFD_SETLK, &fl) != 0; ++tries) {
      if (errno != EAGAIN && errno != EACCES && errno != EINTR) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      fl = turn_byte();
    }
    struct stat now{};
    if (::stat(path.c_str(), &now) != 0) {
      if (errno != ENOENT) return errno_fail();
      return std::unexpected(missing_file_text());
    }
    // The lock is on the file that was opened, not on its name. Device and inode tell whether the
    // path still leads to it; if not, the loop starts again on the new file.
    if (now.st_dev == st.st_dev && now.st_ino == st.st_ino) return h;
    // Removed and made again while we waited: the turn is that of the file there now.
  }
}

std::expected<bool, std::string> create_with_content(const fs::path& path, std::string_view data, FileHandle& mark) {
  std::random_device rd;
  fs::path tmp = path;
  // The temporary file sits beside the target because a hard link cannot cross file systems.
  tmp += ".";
  tmp += std::to_string(std::uniform_int_distribution<std::uint64_t>()(rd));
  int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return errno_fail();
  FileHandle h(fd);
  // The mark is placed before the link gives the file its final name, so whoever finds it there
  // can already see the mark. Locks follow the inode, so this one outlives the removal of the
  // temporary name.
  auto fl = presence_byte(F_RDLCK);
  auto written = write_all(fd, data);
  int rc = -1, err = 0;
  if (written) {
    (void)::fcntl(fd, F_OFD_SETLK, &fl);
    // A link never replaces what is at its name: whoever made the file first keeps it, with its line.
    rc = ::link(tmp.c_str(), path.c_str());
    // Saved now, because the unlink below may change errno.
    err = errno;
  }
  ::unlink(tmp.c_str());
  TRY(std::move(written));
  if (rc == 0) {
    mark = std::move(h);
    return true;
  }
  // Someone else's file is already there: that is not an error, and the caller's mark is left
  // untouched.
  if (err == EEXIST) return false;
  return std::unexpected(system_error_text(err));
}

std::expected<FileHandle, std::string> create_private_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno_fail();
  // The process's umask can only narrow 0600; nothing widens it.
  return FileHandle(fd);
}

void unlock(const FileHandle& file) {
  // Start and length stay 0, which means the whole file: every lock held through this descriptor
  // goes, marks included.
  struct flock fl{};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  ::fcntl(file.fd(), F_OFD_SETLK, &fl);
}

std::expected<std::string, std::string> read_content(const FileHandle& file, std::size_t limit) {
  std::string out;
  char buf[8192];
  for (;;) {
    // Reading at an explicit offset leaves the descriptor's own position alone, so the content is
    // read from its start wherever that position is.
    ssize_t n = ::pread(file.fd(), buf, sizeof buf, static_cast<off_t>(out.size()));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_fail();
    }
    if (n == 0) break;
    // Exactly limit bytes are accepted; one more is an error, not a shortened result.
    if (out.size() + static_cast<std::size_t>(n) > limit) return std::unexpected(std::string("file too large"));
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::expected<void, std::string> replace_content(const FileHandle& file, std::string_view data) {
  // The file is rewritten in place, so its inode and the locks on it remain. The position must
  // return to 0, or the write would start at the old one and leave a gap of zeros. A failure
  // midway leaves the file empty or incomplete.
  if (::ftruncate(file.fd(), 0) != 0) return errno_fail();
  if (::lseek(file.fd(), 0, SEEK_SET) < 0) return errno_fail();
  return write_all(file.fd(), data);
}

std::optional<std::int64_t> modified_ns(const FileHandle& file) {
  struct stat st{};
  if (!file || ::fstat(file.fd(), &st) != 0) return std::nullopt;
  return std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

void touch(const FileHandle& file) {
  struct stat st{};
  if (!file || ::fstat(file.fd(), &st) != 0) return;
  // Later than now and than the time it had by more than any file system rounds it to, so that
  // a change made within the same clock tick still shows.
  struct timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  struct timespec times[2]{};
  times[0].tv_nsec = UTIME_OMIT;
  times[1] = now;
  // With a previous time of 100 s and a clock at 101 s, the new time is 102 s; with the clock at
  // 105 s, it is 105 s.
  if (st.st_mtim.tv_sec + 2 > now.tv_sec) times[1] = {st.st_mtim.tv_sec + 2, st.st_mtim.tv_nsec};
  (void)::futimens(file.fd(), times);
}

std::expected<void, std::string> flush_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno_fail();
  int rc = ::fsync(fd);
  // Kept before close can overwrite it.
  int err = errno;
  ::close(fd);
  if (rc != 0) return std::unexpected(system_error_text(err));
  return {};
}

std::expected<void, std::string> flush_folder(const fs::path& folder) {
  // A bare file name has an empty parent path, which stands for the current folder.
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno_fail();
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return std::unexpected(system_error_text(err));
  return {};
}

std::expected<void, std::string> rename_replacing(const fs::path& from, const fs::path& to) {
  // The rename has already taken effect when the folder is flushed, so a failed flush is not
  // reported as a failed rename.
  if (::rename(from.c_str(), to.c_str()) != 0) return errno_fail();
  (void)flush_folder(to.parent_path());
  return {};
}

std::expected<void, std::string> write_file_atomically(const fs::path& path, std::string_view data) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  fs::path tmp = path;
  tmp += ".tmp" + std::to_string(rng() % 1000000000ULL);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return errno_fail();
  auto w = write_all(fd, data);
  // The content must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file. On any failure the temporary file is removed and the old content stays in
  // place.
  if (w && ::fsync(fd) != 0) w = errno_fail();
  ::close(fd);
  if (w) w = rename_replacing(tmp, path);
  if (!w) ::unlink(tmp.c_str());
  return w;
}

std::expected<std::string, std::string> read_regular_file(const fs::path& path, std::size_t limit) {
  // O_NONBLOCK lets the open return at once on a pipe, which the type check then refuses.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno_fail();
  FileHandle h(fd);
  struct stat st{};
  if (::fstat(fd, &st) != 0) return errno_fail();
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  return read_content(h, limit);
}

std::expected<void, std::string> write_regular_file(const fs::path& path, std::string_view data) {
  // No O_TRUNC before the check: a pipe or device in its place must not be touched.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) return errno_fail();
  FileHandle h(fd);
  struct stat st{};
  if (::fstat(fd, &st) != 0) return errno_fail();
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  // Shortens the file only once it is known to be regular; content longer than the new data would
  // otherwise leave its tail behind.
  if (::ftruncate(fd, 0) != 0) return errno_fail();
  return write_all(fd, data);
}

void remove_file_in_background(const fs::path& path) {
  constexpr off_t large = 64 << 20;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  struct stat st{};
  // From 64 MiB (67,108,864 bytes) up, the name is removed here and only the close is left to the
  // thread. Smaller files, other types and a failed unlink take the plain removal below, whose
  // error is dropped.
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= large &&
      ::unlink(path.c_str()) == 0) {
    // The blocks are freed when the last descriptor closes: that one closes here, off the caller's path.
    try {
      std::thread([fd] { ::close(fd); }).detach();
      return;
    } catch (const std::system_error&) {
      ::close(fd);
      return;
    }
  }
  if (fd >= 0) ::close(fd);
  std::error_code ec;
  fs::remove(path, ec);
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

std::optional<std::string> env_user_name() {
  for (const char* var : {"USERNAME", "USER"}) {
    const char* v = std::getenv(var);
    // A value that is not valid UTF-8 is passed over, and the next variable is tried.
    if (v && base::is_valid_utf8(v)) return std::string(v);
  }
  return std::nullopt;
}

}  // namespace ruvarivedo::platform
