#pragma once
// Reading a file the user named as an import source. Only a regular file is read: a folder, a
// pipe or a device is refused before any byte is read (a FIFO would block the worker forever,
// /dev/zero would fill the memory), and so is a file larger than the cap.
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/cmd_error.hpp"
#include "platform/file_lock.hpp"

namespace ruvarivedo::lists {

// Far above any list a marketer sends to, below what the cell offsets and memory can hold.
inline constexpr std::uint64_t max_source_bytes = std::uint64_t(1) << 30;

// The last component of the path as text (U+FFFD for what cannot be represented), "Fichier"
// (translated) when it has none.
std::string source_file_label(const std::filesystem::path& path);

// The whole file. Failures: "Lecture de « {label} » impossible : {e}".
Result<std::string> read_source_file(const std::filesystem::path& path);

// An open descriptor of a checked regular file, for readers that take a path of their own
// (/proc/self/fd/N names exactly the file that was checked). Same failures.
struct CheckedFile {
  platform::FileHandle fd;
  std::uint64_t size = 0;
  std::uint64_t read = 0;  // bytes read since the start
  std::filesystem::path fd_path() const;
};
Result<CheckedFile> open_source_file(const std::filesystem::path& path);

// The bytes from where the reading is (the start, when just opened or rewound) to the end. Same
// failures.
Result<std::string> read_rest_of_file(CheckedFile& file, const std::filesystem::path& path);
// Up to `size` bytes, fewer only at the end of the file; past the cap the reading fails.
Result<std::size_t> read_file_piece(CheckedFile& file, const std::filesystem::path& path, char* into, std::size_t size);
// Back to the first byte.
Result<void> rewind_source_file(CheckedFile& file, const std::filesystem::path& path);

// "Lecture de « {label} » impossible : {e}".
CmdError source_read_error(const std::filesystem::path& path, std::string_view e);

}  // namespace ruvarivedo::lists
