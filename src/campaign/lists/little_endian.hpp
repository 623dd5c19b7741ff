#pragma once
// Little-endian integers read from the bytes of a binary workbook or its container.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ruvarivedo::lists {

inline std::uint16_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
inline std::uint32_t u32(std::string_view b, std::size_t at) {
  return u16(b, at) | (std::uint32_t(u16(b, at + 2)) << 16);
}

}  // namespace ruvarivedo::lists
