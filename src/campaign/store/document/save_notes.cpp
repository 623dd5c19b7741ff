#include "campaign/store/document/save_notes.hpp"

#include <system_error>

#include "campaign/store/document/recents.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "campaign/store/file/lock_file.hpp"
#include "campaign/store/file/schema.hpp"
#include "platform/machine_id.hpp"
#include "platform/private_files.hpp"

namespace ruvarivedo::store {
namespace fs = std::filesystem;
namespace {

constexpr std::size_t note_limit = 64 * 1024;

// Beside the working copies, which nothing that lists them takes for one.
constexpr std::string_view note_extension = ".saving";

}  // namespace

SaveNote::~SaveNote() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove(path_, ec);
}

SaveNote note_save_target(const fs::path& work_dir, const fs::path& target) {
  SaveNote note;
  if (platform::create_private_folders(work_dir)) return note;
  std::error_code ec;
  const fs::path absolute = fs::absolute(target, ec);
  if (ec) return note;
  const fs::path path = work_dir / (new_token() + std::string(note_extension));
  auto file = platform::create_private_file(path);
  if (!file) return note;
  if (!platform::try_lock_in_use_mark(*file) || !platform::replace_content(*file, absolute.string())) {
    file->close();
    fs::remove(path, ec);
    return note;
  }
  note.path_ = path;
  note.mark_ = std::move(*file);
  return note;
}

bool remove_stale_lock(const fs::path& file) {
  auto lock = lock_path_for(file);
  if (!lock) return true;
  // In the lock file's turn: an instance taking the file meanwhile waits, then finds no line.
  auto turn = platform::take_turn(*lock);
  if (!turn) return turn.error() == platform::missing_file_text();
  auto text = platform::read_content(*turn, 4096);
  if (!text) return true;
  // Only a line of this computer: presence marks of another computer may not reach us.
  const auto owner = read_lock_owner(*text);
  if (!owner.machine || owner.machine->empty() || *owner.machine != platform::machine_id()) return true;
  platform::FileHandle mine = platform::mark_presence(*lock);
  if (!mine) return true;
  if (platform::others_present(mine).value_or(true)) return false;
  std::error_code ec;
  fs::remove(*lock, ec);
  return true;
}

void remove_leftovers_of_killed_saves(const fs::path& work_dir, const fs::path& recents_file) {
  // The lock files an instance killed with a campaign open left beside the files it had: those of
  // the working copies left (a running instance's lock stays: it is present), and of the recent
  // campaigns.
  for (const auto& source : work_copy_sources(work_dir))
    if (source.is_absolute()) (void)remove_stale_lock(source);
  for (const auto& recent : read_recents(recents_file))
    if (!recent.cloud && fs::path(recent.path).is_absolute()) (void)remove_stale_lock(fs::path(recent.path));
  std::error_code ec;
  for (fs::directory_iterator it(work_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path note = it->path();
    if (note.extension() != note_extension) continue;
    auto file = platform::open_read_write(note, false);
    if (!file || !platform::try_lock_in_use_mark(*file)) continue;  // its save still runs
    if (auto target = platform::read_content(*file, note_limit); target && !target->empty()) {
      const fs::path written(*target);
      if (written.is_absolute() && written.has_filename()) {
        remove_abandoned_save_files(written);
        // A running instance holds the target open: the note stays, for a start after it closed.
        if (!remove_stale_lock(written)) continue;
      }
    }
    std::error_code removed;
    fs::remove(note, removed);
  }
}

}  // namespace ruvarivedo::store
