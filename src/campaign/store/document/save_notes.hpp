#pragma once
// What a save to a chosen file leaves behind when the process is killed during it: the hidden
// temporary file beside the target and the target's lock file. A note in the working folder names
// the target while the save runs; the next start cleans what a note of a dead process names.
#include <filesystem>
#include <utility>

#include "platform/file_lock.hpp"

namespace ruvarivedo::store {

// The note of one save in progress, removed when it goes out of scope (the save ended, well or
// not). Marked in use as long as it lives: a note found unmarked belongs to a process that died.
class SaveNote {
 public:
  SaveNote() = default;
  SaveNote(SaveNote&& o) noexcept : path_(std::exchange(o.path_, {})), mark_(std::move(o.mark_)) {}
  SaveNote& operator=(SaveNote&&) = delete;
  ~SaveNote();

 private:
  friend SaveNote note_save_target(const std::filesystem::path& work_dir, const std::filesystem::path& target);
  std::filesystem::path path_;
  platform::FileHandle mark_;
};

// Never fails: without a note, a killed save's leftovers stay until the next save to that file.
SaveNote note_save_target(const std::filesystem::path& work_dir, const std::filesystem::path& target);

// For every note no live process marks: the target's abandoned temporary files, and its lock
// file when it names this computer and no running instance holds it; then the note, unless a
// running instance still holds the target. The same for the lock files of the files the recovery
// copies belong to and of the recent campaigns.
void remove_leftovers_of_killed_saves(const std::filesystem::path& work_dir, const std::filesystem::path& recents_file);

// Removes the lock file of `file` when it names this computer and no running instance is present
// on it. False when it stays because an instance still holds it.
bool remove_stale_lock(const std::filesystem::path& file);

}  // namespace ruvarivedo::store
