/*
 * Substitutes literal text by copying the gaps between hits into a new string, which is not built
 * when nothing matches.
 */
#include "base/text_replace.hpp"

namespace ruvarivedo::base {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // An empty text would be found again at the same place without end.
  if (from.empty()) return;
  auto hit = s.find(from);
  if (hit == std::string::npos) return;
  std::string out;
  out.reserve(s.size());
  std::size_t at = 0;
  for (; hit != std::string::npos; hit = s.find(from, at)) {
    out.append(s, at, hit - at).append(to);
    at = hit + from.size();
  }
  out.append(s, at, std::string::npos);
  s = std::move(out);
}

}  // namespace ruvarivedo::base
