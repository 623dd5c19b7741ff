#pragma once
// Little-endian integers read from the bytes of a binary workbook or its container, and the few
// little-endian forms its encryption hashes (a block number, a password in UTF-16).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ruvarivedo::lists {

inline std::uint16_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}
inline std::uint32_t u32(std::string_view b, std::size_t at) {
  return u16(b, at) | (std::uint32_t(u16(b, at + 2)) << 16);
}

inline std::uint64_t u64(std::string_view b, std::size_t at) { return u32(b, at) | (std::uint64_t(u32(b, at + 4)) << 32); }

inline std::string le32(std::uint32_t v) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}
inline std::string utf16le(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out.push_back(static_cast<char>(c & 0xFF)), out.push_back(static_cast<char>(c >> 8));
  return out;
}

}  // namespace ruvarivedo::lists
