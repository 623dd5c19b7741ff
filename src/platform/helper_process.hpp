#pragma once
// Starting one of the application's helper programs (the file readers' child processes).
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace ruvarivedo::platform {

// A helper program installed beside the running executable.
std::filesystem::path beside_this_program(const std::string& name);

// Starts `program` with `args` (its name first), each pair of `descriptors` (ours, theirs) given
// to it under its own number, the rest of our descriptors closed on exec as they are opened.
// The process id, or -1 when it could not start.
pid_t spawn_helper(const std::string& program, std::vector<std::string> args,
                   const std::vector<std::pair<int, int>>& descriptors);

}  // namespace ruvarivedo::platform
