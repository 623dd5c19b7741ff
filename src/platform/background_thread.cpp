#include "platform/background_thread.hpp"

#include <sys/resource.h>
#include <unistd.h>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace ruvarivedo::platform {

void yield_to_foreground() {
  // A thread's nice value is its own on Linux: only the calling thread (and those it starts) move.
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
#if defined(SCHED_IDLE)
  // Below every ordinary thread: a thread of the user's call that wakes takes the processor from it
  // at once, where a low nice value still shares it for a slice.
  sched_param none{};
  none.sched_priority = 0;
  (void)::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &none);
#endif
}

}  // namespace ruvarivedo::platform
