#pragma once
// The advisory lock file beside a campaign file on disk, naming who has it open:
// ".~lock.<file name>#" holding "user (pid, machine)". It never blocks opening or saving; it
// only feeds the warning shown when somebody else seems to hold the file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "campaign/store/file/doc.hpp"

namespace ruvarivedo::store {

struct LockOwner {
  std::string user;
  std::string pid;
  std::optional<std::string> machine;
  bool operator==(const LockOwner&) const = default;
};

// Who this instance is, as written into lock files.
struct LockIdentity {
  std::string user;
  std::uint32_t pid = 0;
  std::string machine;  // empty when unknown
};
LockIdentity current_lock_identity();

// USERNAME, else USER, else "un autre utilisateur" translated.
std::string current_user_name();

LockOwner read_lock_owner(std::string_view text);
// Ours when written by this process on this machine, or on this machine by an earlier run, or
// (a line without machine) by the same user.
bool is_own_lock(std::string_view text, const LockIdentity& me);
inline bool is_own_lock(std::string_view text) { return is_own_lock(text, current_lock_identity()); }

std::string lock_line(const LockIdentity& me);
// Where a path leads once every symbolic link on its last component is followed (a link may be
// relative to its own folder). A dangling link leads to the file it would create.
std::filesystem::path link_destination(const std::filesystem::path& path);
std::optional<std::filesystem::path> lock_path_for(const std::filesystem::path& campaign_file);

struct ForeignLock {
  std::optional<std::filesystem::path> lock_path;
  std::optional<std::string> warning;
  std::optional<std::string> found;  // the other instance's line that our line replaced
  bool found_gone = false;           // that instance left no mark: it stopped without closing
  std::optional<std::int64_t> written_ns;  // the lock file's last change once our line is written
  platform::FileHandle mark;         // our presence mark on the lock file
};
// Reads the lock file (warning when somebody else holds it), then writes our own line.
ForeignLock check_foreign_lock(const std::filesystem::path& campaign_file, const LockIdentity& me);
inline ForeignLock check_foreign_lock(const std::filesystem::path& campaign_file) {
  return check_foreign_lock(campaign_file, current_lock_identity());
}

// check_foreign_lock for the document's file `file`: the document keeps the lock path, its mark
// and the line found there; the warning is returned.
std::optional<std::string> take_file_lock(CampaignDoc& doc, const std::filesystem::path& file);

// Our presence mark on the campaign file `file` itself (the file a link leads to), in the document.
void mark_campaign_file(CampaignDoc& doc, const std::filesystem::path& file);
// Whether another instance marks the document's campaign file: it has it open, maybe under
// another name. False when unknown: such a file system shares no marks.
bool others_mark_file(const CampaignDoc& doc);
// Whether two campaign files have one lock file: the same file reached through the same name.
bool same_lock_file(const std::filesystem::path& a, const std::filesystem::path& b);

// The user of the line another instance held the file with when the document took its lock
// ("un autre utilisateur" translated when it names nobody), kept when the document moves to
// another file; none when it took its file free.
std::optional<std::string> held_at_opening(const CampaignDoc& doc);

// Whether somebody else than this document still marks the document's lock file (none of ours
// known: they are taken to be there).
bool others_hold_lock(const CampaignDoc& doc);

// The user named by the lock file beside `campaign_file` when another instance holds it (its line
// is not ours by is_own_lock), "un autre utilisateur" translated for a line without a user. None
// when there is no lock file, it cannot be read, or it is ours: only a holder named elsewhere
// stops a sending.
std::optional<std::string> foreign_lock_holder(const std::filesystem::path& campaign_file, const LockIdentity& me);
inline std::optional<std::string> foreign_lock_holder(const std::filesystem::path& campaign_file) {
  return foreign_lock_holder(campaign_file, current_lock_identity());
}

// Gives the lock back when the lock file still names us: to the instance whose line we found
// there, while it is still there, or when it stopped without closing (it left no mark and never
// touched the file) and this document has not yet looked on the service for what it may have sent
// with nothing left unsaved; otherwise the lock file goes. A lock file that names somebody else is
// touched, telling them we closed. A line of somebody who took the
// file over since stays theirs. `lock_path` is emptied.
void release_file_lock(CampaignDoc& doc, const LockIdentity& me);
inline void release_file_lock(CampaignDoc& doc) { release_file_lock(doc, current_lock_identity()); }

}  // namespace ruvarivedo::store
