#pragma once
// Puts a verified release archive (a ZIP of the release's files) in place of the running release:
// unpacked into a hidden folder inside the installation folder, then its files exchanged for the
// previous release's own ones (those its record names, or its executable alone), never touching
// the folder's other entries. A failure at any step puts every path back as it was.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ruvarivedo::update {

// The folder holding the running executable, and that executable's file name.
struct Installation {
  std::filesystem::path folder;
  std::string executable;
  // The helper programs the executable starts from its own folder: the release's files even where
  // no record names them (a release installed by hand).
  std::vector<std::string> companions = {"ruvarivedo-xls", "ruvarivedo-access"};
};

std::expected<Installation, std::string> running_installation();

// Whether the installation can be replaced: its folder is writable.
bool can_replace(const Installation& installation);

// The hidden file of the installation folder that names the files the installed release put there.
std::string record_name(const std::string& executable);

// Unpacks the archive file `archive` (read in pieces, never whole), exchanges its files for the previous release's and records them. The archive
// must hold the executable at its top level. A file of the folder that the archive names but that
// is not the previous release's (neither recorded nor a companion) is never replaced: the update
// is refused first. Returns the path of the new executable.
std::expected<std::filesystem::path, std::string> install_archive(const Installation& installation,
                                                                   const std::filesystem::path& archive);

// Replaces the process with `executable` (the same process id, so the single-instance claim and
// the window hand over cleanly). Returns only on failure.
std::string exec_program(const std::filesystem::path& executable);

}  // namespace ruvarivedo::update
