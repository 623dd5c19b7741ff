#pragma once
// Reading the parts of an office file (a ZIP archive held in memory) in chunks, with the limits
// that keep a hostile archive from exhausting the machine: a part that unpacks far beyond its
// packed size, or beyond a fixed ceiling, is refused. Part names are found as the package format
// compares them: without regard to ASCII letter case, "\" read as "/", no leading "/".
#include <algorithm>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include <zip.h>

#include "campaign/lists/sheet_limits.hpp"

namespace ruvarivedo::lists {

// A part above this size must not unpack to more than max_part_ratio times its packed size.
inline constexpr std::uint64_t ratio_floor_bytes = std::uint64_t(64) << 20;
inline constexpr std::uint64_t max_part_ratio = 200;
// Past this size, the ratio allowed falls: sheets of real data pack to a tenth or a twentieth
// (the export of a million rows of twenty columns to a twelfth), so that only a file of a size
// to match can make the reader go through gigabytes.
inline constexpr std::uint64_t large_part_bytes = std::uint64_t(1) << 30;
inline constexpr std::uint64_t max_large_part_ratio = 50;

// The most a part packed in `packed` bytes may unpack to.
inline std::uint64_t part_allowance(std::uint64_t packed) {
  const std::uint64_t by_ratio = std::max(std::min(packed * max_part_ratio, large_part_bytes), packed * max_large_part_ratio);
  return std::min(max_part_bytes, std::max(ratio_floor_bytes, by_ratio));
}

// A part name in the form it is compared in.
std::string part_key(std::string_view name);

class ZipParts {
 public:
  // Fails with our text (never the library's) when the bytes are not a readable ZIP archive.
  static std::expected<ZipParts, std::string> open(const std::string& bytes);
  // The same, read from the file as the parts are: for an archive too large to be worth holding.
  // The file must stay open (and unchanged) while the archive is read.
  static std::expected<ZipParts, std::string> open_file(const std::string& name);
  bool has(std::string_view name) const;
  // Hands the part's bytes to `sink` in chunks; `sink` answers false to stop early (not an
  // error). Fails when the part is missing, damaged or over the limits.
  std::expected<void, std::string> stream(std::string_view name,
                                          const std::function<bool(std::string_view)>& sink) const;
  std::expected<std::string, std::string> read(std::string_view name, std::uint64_t limit = max_part_bytes) const;

 private:
  static std::expected<ZipParts, std::string> open_source(zip_source_t* src, zip_error_t& error, bool zip_start);
  struct Closer {
    void operator()(zip_t* z) const { zip_discard(z); }
  };
  std::unique_ptr<zip_t, Closer> zip_;
  std::unordered_map<std::string, zip_uint64_t> index_;  // part_key → entry (the first of that key)
};

// The text of a "bomb" refusal, for tests and messages.
std::string part_too_large_text(std::string_view name);
// The text of a part that cannot be unpacked (bad checksum, broken compressed data).
std::string part_damaged_text(std::string_view name);

}  // namespace ruvarivedo::lists
