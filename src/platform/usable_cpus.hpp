#pragma once
// The processors this process may run on: every pool of threads and every count of readers is
// sized by them, never by the machine's, so that a process held to two cores starts two.
namespace ruvarivedo::platform {

// How many processors the process's affinity lets it use now (what `nproc` counts), at least 1.
unsigned usable_cpus();

// Gives the calling thread a smaller share of the processors than the process's other threads:
// work done ahead of need yields to what a reply waits for. Threads it starts inherit the share.
void lower_thread_priority();

}  // namespace ruvarivedo::platform
