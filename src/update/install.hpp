#pragma once
// Puts a verified release archive (a ZIP of the installation folder's contents) in place of the
// running installation: unpacked into a new folder beside it, then swapped in with one atomic
// rename, so a crash at any point leaves either the old or the new installation whole.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace ruvarivedo::update {

// The folder holding the running executable, and that executable's file name.
struct Installation {
  std::filesystem::path folder;
  std::string executable;
};

std::expected<Installation, std::string> running_installation();

// Whether the installation can be replaced: its folder and the folder above it are writable.
bool can_replace(const Installation& installation);

// Unpacks `archive` beside the installation, swaps it in and removes the old files. The archive
// must hold the executable at its top level. Returns the path of the new executable.
std::expected<std::filesystem::path, std::string> install_archive(const Installation& installation,
                                                                   std::string_view archive);

// Replaces the process with `executable` (the same process id, so the single-instance claim and
// the window hand over cleanly). Returns only on failure.
std::string exec_program(const std::filesystem::path& executable);

}  // namespace ruvarivedo::update
