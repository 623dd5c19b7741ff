#pragma once
// How the process's allocator treats large blocks, set once at start-up before anything is
// allocated in earnest.
namespace ruvarivedo::platform {

// Keeps blocks of 128 KiB and more in mappings of their own for the whole run, so that freeing one
// gives its memory back to the system. Left to itself, the allocator raises that bound to the
// largest block freed so far (a list's row ids, say, of several MiB), and a sending's requests and
// answers of about a megabyte each then come from the heap, which they leave fragmented and
// larger the longer the list.
void return_large_buffers_to_system();

}  // namespace ruvarivedo::platform
