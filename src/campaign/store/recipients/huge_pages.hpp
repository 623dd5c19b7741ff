#pragma once
// Buffers of hundreds of megabytes (a request's text, its packed rows) are written once from end
// to end: backed by huge pages, filling one takes a few hundred page faults instead of a hundred
// thousand.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ruvarivedo::store {

// Asks for huge pages over the whole 2 MiB pages inside [data, data + size); a system without
// them (or a buffer too small to hold one) is left as it is.
void advise_huge_pages(void* data, std::size_t size);

// A list of `n` ids (zeros) on huge pages where the system has them: filling a list of a million
// rows then takes a few page faults instead of thousands.
std::vector<std::int64_t> ids_on_huge_pages(std::size_t n);

}  // namespace ruvarivedo::store
