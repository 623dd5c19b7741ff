#pragma once
// The anchor of the tag benchmarks: what every scanner of tags must at least do, find each "<" of
// the text and copy it. Returns how many it found.
#include <cstring>
#include <string>

inline std::size_t tag_anchor_pass(const std::string& text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  std::size_t n = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (const char* lt = static_cast<const char*>(std::memchr(p, '<', std::size_t(end - p)))) {
    out.append(p, lt + 1);
    p = lt + 1;
    ++n;
  }
  out.append(p, end);
  return n;
}
