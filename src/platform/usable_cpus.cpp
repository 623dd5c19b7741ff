#include "platform/usable_cpus.hpp"

#include <sched.h>

#include <cerrno>

#include <thread>

namespace ruvarivedo::platform {

unsigned usable_cpus() {
  // The mask is read at a size that holds every processor the kernel knows: a fixed cpu_set_t
  // stops at 1,024 and the call then fails on larger machines.
  for (int cpus = 1024; cpus <= (1 << 16); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (!set) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const bool read = ::sched_getaffinity(0, size, set) == 0;
    const int count = read ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (read) return count > 0 ? static_cast<unsigned>(count) : 1u;
    if (errno != EINVAL) break;
  }
  const unsigned machine = std::thread::hardware_concurrency();
  return machine > 0 ? machine : 1u;
}

}  // namespace ruvarivedo::platform
