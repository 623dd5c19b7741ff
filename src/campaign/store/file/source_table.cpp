#include "campaign/store/file/source_table.hpp"

namespace ruvarivedo::store {

std::vector<std::string> CellRows::take_first_row() {
  std::vector<std::string> first;
  if (firsts.empty()) return first;
  const std::size_t width = row_size(0), n = stored_end(0);
  for (std::size_t c = 0; c < width; ++c) first.emplace_back(cell(0, c));
  const std::uint64_t bytes = n ? ends[n - 1] : 0;
  // The header row is small next to the rest: moving the rest down once is cheaper than keeping
  // an offset in every access.
  text.erase(0, bytes);
  ends.erase(ends.begin(), ends.begin() + static_cast<std::ptrdiff_t>(n));
  if (sparse()) cols.erase(cols.begin(), cols.begin() + static_cast<std::ptrdiff_t>(n));
  for (auto& e : ends) e -= bytes;
  firsts.erase(firsts.begin());
  for (auto& f : firsts) f -= n;
  return first;
}

}  // namespace ruvarivedo::store
