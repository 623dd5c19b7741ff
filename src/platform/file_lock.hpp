#pragma once
// The file layer of the campaign store: descriptors with an exclusive lock that belongs to the
// open file description, durable writes and renames, and who is running the program.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ruvarivedo::platform {

// An open descriptor, closed on destruction (closing it releases its lock).
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  FileHandle& operator=(FileHandle&& o) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { close(); }
  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void close();

 private:
  int fd_ = -1;
};

// Opens for reading and writing; `create` makes the file when missing (mode 0600).
std::expected<FileHandle, std::string> open_read_write(const std::filesystem::path& path, bool create);

// An exclusive lock over the whole file, without waiting. It is an open-file-description lock:
// another descriptor of the same file, in this process or another, cannot take it while this
// one holds it, and closing another descriptor does not release it.
bool try_lock_exclusive(const FileHandle& file);
void unlock(const FileHandle& file);
// The same kind of lock on one byte far past any data a file can hold: it marks the file as in use
// without disturbing the byte-range locks SQLite takes on the same file.
bool try_lock_in_use_mark(const FileHandle& file);

// A shared lock on one far byte of a regular file, held by the returned descriptor: each holder
// of the file says it is there, and others_present tells whether anybody else still is (a process
// that ends loses its mark). An empty handle when the file cannot be opened or marked.
FileHandle mark_presence(const std::filesystem::path& path);
// Whether another descriptor (of this process or another, on this computer or, where the file
// system shares locks, another) holds a presence mark on the file of `mine`; none when unknown.
std::optional<bool> others_present(const FileHandle& mine);

// The turn of the regular file at `path` (opened without following a link): an exclusive lock on
// one far byte, waited for a short while only, held until the handle closes. Once it is held the
// path still names the file, so a removal made under the turn is seen by the next holder.
// ENOENT's text when nothing is there.
std::expected<FileHandle, std::string> take_turn(const std::filesystem::path& path);
// Makes `path` hold `data` in one step, never replacing anything: true when it is made, false
// when something is already there. The made file's presence mark, taken before it has its name,
// goes to `mark`.
std::expected<bool, std::string> create_with_content(const std::filesystem::path& path, std::string_view data,
                                                     FileHandle& mark);
// The text take_turn and create_with_content fail with when the path names nothing.
std::string missing_file_text();

// The same kind of mark, on a byte of this process's own: other_processes_present tells whether
// another process marks the file, whatever marks this process holds on it.
FileHandle mark_process_presence(const std::filesystem::path& path);
std::optional<bool> other_processes_present(const FileHandle& mine);

// Creates an empty file readable and writable by its owner only; fails when the path exists.
std::expected<FileHandle, std::string> create_private_file(const std::filesystem::path& path);

// The whole content, read from offset 0 (the descriptor's position is left alone).
std::expected<std::string, std::string> read_content(const FileHandle& file, std::size_t limit = 1 << 20);
// Truncates to zero, writes `data` from offset 0.
std::expected<void, std::string> replace_content(const FileHandle& file, std::string_view data);
// The file's last change, in nanoseconds since the epoch; none when it cannot be read.
std::optional<std::int64_t> modified_ns(const FileHandle& file);
// Moves the file's last change forward (to now, or past the time it had), its content untouched.
void touch(const FileHandle& file);

// Flushes the file's data to the disk.
std::expected<void, std::string> flush_file(const std::filesystem::path& path);
// Flushes a folder's entries (after a rename or a creation in it); failures are the caller's to ignore.
std::expected<void, std::string> flush_folder(const std::filesystem::path& folder);
// Renames over an existing file, then flushes the folder so the rename survives a power cut.
std::expected<void, std::string> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file. The name goes at once; the disk space of a large file is given back on a
// thread of its own, since freeing a few hundred megabytes can take the file system half a second.
void remove_file_in_background(const std::filesystem::path& path);

// Writes through a temporary file beside the target, flushed and renamed over it.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path, std::string_view data);

// Reads a regular file (never follows a symbolic link, never blocks on a pipe); at most `limit` bytes.
std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path,
                                                          std::size_t limit = 1 << 20);
// Creates or truncates a regular file and writes `data`; refuses a symbolic link or anything
// that is not a regular file, so the path cannot be turned against another file.
std::expected<void, std::string> write_regular_file(const std::filesystem::path& path, std::string_view data);

std::uint32_t process_id();

// USERNAME, else USER, when set and valid UTF-8 (an empty value counts as set).
std::optional<std::string> env_user_name();

// The system's text for errno `err`.
std::string system_error_text(int err);

}  // namespace ruvarivedo::platform
