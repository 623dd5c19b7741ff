#include "platform/background_thread.hpp"

#include <sys/resource.h>
#include <unistd.h>

namespace ruvarivedo::platform {

void yield_to_foreground() {
  // A thread's nice value is its own on Linux: only the calling thread (and those it starts) move.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
}

void yield_to_foreground_first() {
  // Nice 10 weighs about a tenth of the user's threads and seven times the lowest.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

}  // namespace ruvarivedo::platform
