/*
 * Advises the kernel on a buffer's address range, and builds id lists whose memory gets that
 * advice before its first write.
 */
#include "campaign/store/recipients/huge_pages.hpp"

#include <sys/mman.h>

namespace ruvarivedo::store {

void advise_huge_pages(void* data, std::size_t size) {
  constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  // Rounds inward: 4 MiB starting at 3 MiB gives 4 to 6 MiB.
  const std::uintptr_t from = (begin + huge - 1) & ~(huge - 1);
  const std::uintptr_t to = (begin + size) & ~(huge - 1);
  if (to <= from) return;
  // Only advice: where it is refused the pages are the ordinary ones.
  (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

std::vector<std::int64_t> ids_on_huge_pages(std::size_t n) {
  std::vector<std::int64_t> ids;
  // Reserving writes nothing, so the advice precedes the zero fill in resize, which stays within
  // this allocation.
  ids.reserve(n);
  advise_huge_pages(ids.data(), ids.capacity() * sizeof(std::int64_t));
  ids.resize(n);
  return ids;
}

}  // namespace ruvarivedo::store
