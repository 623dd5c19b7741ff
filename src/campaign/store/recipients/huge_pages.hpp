#pragma once
// Buffers of hundreds of megabytes (a request's text, its packed rows) are written once from end
// to end: backed by huge pages, filling one takes a few hundred page faults instead of a hundred
// thousand.
#include <cstddef>

namespace ruvarivedo::store {

// Asks for huge pages over the whole 2 MiB pages inside [data, data + size); a system without
// them (or a buffer too small to hold one) is left as it is.
void advise_huge_pages(void* data, std::size_t size);

}  // namespace ruvarivedo::store
