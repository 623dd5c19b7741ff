#pragma once
// Reading the parts of an office file (a ZIP archive held in memory) in chunks, with the limits
// that keep a hostile archive from exhausting the machine: a part that unpacks far beyond its
// packed size, or beyond a fixed ceiling, is refused.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <zip.h>

namespace ruvarivedo::lists {

// Ceiling of what one part may unpack to.
inline constexpr std::uint64_t max_part_bytes = std::uint64_t(1) << 30;
// A part above this size must not unpack to more than max_part_ratio times its packed size.
inline constexpr std::uint64_t ratio_floor_bytes = std::uint64_t(64) << 20;
inline constexpr std::uint64_t max_part_ratio = 200;

class ZipParts {
 public:
  // Fails with the library's text when the bytes are not a ZIP archive.
  static std::expected<ZipParts, std::string> open(const std::string& bytes);
  bool has(std::string_view name) const;
  // Hands the part's bytes to `sink` in chunks; `sink` answers false to stop early (not an
  // error). Fails when the part is missing, damaged or over the limits.
  std::expected<void, std::string> stream(std::string_view name,
                                          const std::function<bool(std::string_view)>& sink) const;
  std::expected<std::string, std::string> read(std::string_view name, std::uint64_t limit = max_part_bytes) const;

 private:
  struct Closer {
    void operator()(zip_t* z) const { zip_discard(z); }
  };
  std::unique_ptr<zip_t, Closer> zip_;
};

// The text of a "bomb" refusal, for tests and messages.
std::string part_too_large_text(std::string_view name);

}  // namespace ruvarivedo::lists
