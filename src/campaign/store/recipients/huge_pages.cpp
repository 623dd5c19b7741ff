#include "campaign/store/recipients/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace ruvarivedo::store {

void advise_huge_pages(void* data, std::size_t size) {
  constexpr std::uintptr_t huge = std::uintptr_t(2) << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t from = (begin + huge - 1) & ~(huge - 1);
  const std::uintptr_t to = (begin + size) & ~(huge - 1);
  if (to <= from) return;
  // Only advice: where it is refused the pages are the ordinary ones.
  (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace ruvarivedo::store
