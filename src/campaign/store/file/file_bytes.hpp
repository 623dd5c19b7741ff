#pragma once
// Copying a file's bytes as they lie, inside the kernel where it can: the cheapest way to make a
// private copy of a campaign file that SQLite then reads.
#include <expected>
#include <string>

namespace ruvarivedo::store {

// Copies everything from the current position of `in` to its end into `out` at its position; the
// system's reason on failure.
std::expected<void, std::string> copy_file_bytes(int in, int out);

}  // namespace ruvarivedo::store
