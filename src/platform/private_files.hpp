#pragma once
// Files that hold recipients' data are the user's alone from the moment they exist: folders 0700,
// files 0600, whatever the process's umask (which can only narrow them).
#include <expected>
#include <filesystem>
#include <system_error>

namespace ruvarivedo::platform {

// Creates the folder and its missing ancestors, each new one 0700; the folder itself is made 0700
// when it already existed. An error only when the folder cannot be had.
std::error_code create_private_folders(const std::filesystem::path& folder);

// Creates the file empty at 0600 when it is missing (never through a symbolic link), or narrows
// an existing one to 0600, so that a library that opens it afterwards (SQLite gives its journal
// files the main file's mode) never makes it readable by others.
std::error_code prepare_private_file(const std::filesystem::path& file);

// A scratch file nobody else can reach: made 0600 in a 0700 folder of its own under the temporary
// folder, then both unlinked at once, so the returned descriptor is its only way in and the file
// goes with it when it is closed or the process ends, however it ends.
std::expected<int, std::error_code> open_private_scratch_file();

}  // namespace ruvarivedo::platform
