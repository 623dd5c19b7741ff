#pragma once
// The compound file (OLE2) container of xls workbooks: a FAT of sectors, a directory tree of
// storages and streams, and a mini stream for the small ones. Only the streams directly under the
// root are looked for. Every sector number, chain and size comes from the file and is checked
// against it: a chain that loops or leaves the file makes the file damaged, never a longer read.
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace ruvarivedo::lists {

class CompoundFile {
 public:
  enum class Fault { not_compound, damaged };
  // The file stays the caller's and must outlive this.
  static std::expected<CompoundFile, Fault> open(std::string_view file);

  // Whether a stream under the root bears this name, compared without regard to ASCII case.
  bool has(std::string_view name) const;
  // The first of these names found under the root (in the order given), the whole stream.
  // Empty name: none of them is there.
  struct Stream {
    std::string name;
    std::string bytes;
  };
  std::expected<Stream, Fault> read(std::initializer_list<std::string_view> names) const;

 private:
  struct Entry {
    std::string name;  // ASCII letters lowered; other characters as UTF-8
    std::uint8_t type = 0;
    std::uint32_t left = 0, right = 0, child = 0, start = 0;
    std::uint64_t size = 0;
  };
  CompoundFile(std::string_view file) : file_(file) {}
  std::expected<std::string, Fault> chain(std::uint32_t start, std::uint64_t size, bool mini) const;
  const Entry* find(std::string_view lowered) const;

  std::string_view file_;
  std::uint32_t sector_ = 512, mini_sector_ = 64, cutoff_ = 4096;
  std::vector<std::uint32_t> fat_, mini_fat_;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> root_children_;
  std::string mini_stream_;
};

}  // namespace ruvarivedo::lists
