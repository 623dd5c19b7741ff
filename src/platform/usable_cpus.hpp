#pragma once
// The processors this process may run on: every pool of threads and every count of readers is
// sized by them, never by the machine's, so that a process held to two cores starts two.
namespace ruvarivedo::platform {

// How many processors the process's affinity lets it use now (what `nproc` counts), at least 1.
unsigned usable_cpus();

}  // namespace ruvarivedo::platform
