#pragma once
// Where the user names a file for the application to read: a device, a pipe or a socket is refused
// before it is opened, since opening a pipe waits for a writer and a device such as /dev/zero never
// ends. A path that does not exist or names a folder passes: the reader's own message says so.
#include <filesystem>

#include "base/cmd_error.hpp"

namespace ruvarivedo::options {

// "« {path} » n'est pas un fichier ordinaire." for anything that is neither a regular file nor a folder.
Result<void> refuse_special_file(const std::filesystem::path& path);

}  // namespace ruvarivedo::options
