#pragma once
// The windows-1252 code page, as the WHATWG index gives it: the byte that writes a code point.
#include <array>

namespace ruvarivedo {

// Code points of bytes 0x80 to 0x9F. The five holes (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1
// control of the same number, as the WHATWG index does.
inline constexpr std::array<char32_t, 32> windows_1252_high_block = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The byte that writes `c`, or -1 when the code page has none. `with_holes`: the five holes
// count as written by their own byte (what an encoder may do); without it they are not in the code
// page (what a name meant for other programs may hold).
inline int windows_1252_byte(char32_t c, bool with_holes) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return int(c);
  for (std::size_t i = 0; i < windows_1252_high_block.size(); ++i)
    if (windows_1252_high_block[i] == c) {
      const bool hole = c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
      return hole && !with_holes ? -1 : int(0x80 + i);
    }
  return -1;
}

}  // namespace ruvarivedo
