#include "platform/large_buffers.hpp"

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace ruvarivedo::platform {

void return_large_buffers_to_system() {
#ifdef __GLIBC__
  // glibc's own starting bound, fixed: setting it turns off its rise (and the trim bound's with it).
  (void)mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
}

}  // namespace ruvarivedo::platform
