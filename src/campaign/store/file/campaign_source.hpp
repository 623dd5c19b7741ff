#pragma once
// Reading a campaign file that belongs to the user. Nothing beside it is ever created, changed or
// deleted: a file in rollback-journal form is opened read-only where it is (SQLite then needs no
// side file), one in write-ahead-log form, or with a log beside it, is copied first into the
// working folder and read there, since SQLite would otherwise make or replay its log and
// shared-memory files beside the user's file. Folders, pipes and devices are refused before
// anything opens them: a pipe would block the opening for ever.
#include <filesystem>
#include <memory>
#include <optional>

#include "base/cmd_error.hpp"
#include "campaign/store/sqlite/sqlite.hpp"
#include "platform/file_lock.hpp"

namespace ruvarivedo::store {

// Refuses at once a path that is a folder or anything but a regular file (links are followed).
// A missing file gives the system's reason; callers that have their own text check it first.
Result<void> check_campaign_path_kind(const std::filesystem::path& file);

// An open campaign file and, when it had to be copied, the private copy, removed with it.
class CampaignSource {
 public:
  CampaignSource() = default;
  CampaignSource(CampaignSource&& o) noexcept;
  CampaignSource& operator=(CampaignSource&& o) noexcept;
  CampaignSource(const CampaignSource&) = delete;
  CampaignSource& operator=(const CampaignSource&) = delete;
  ~CampaignSource() { close(); }

  sqlite::Connection conn;
  void close();
  // Makes `conn` a read-write connection on a private copy of the pages, taken under the file's
  // read lock (nothing when the file is already read through a copy). A rebuild of the file
  // (VACUUM INTO) from a read-only connection spills and reads back most of what it writes, many
  // times slower than from a read-write one; the user's file itself is never opened for writing.
  // On failure `conn` stays as it was.
  void stage_for_rebuild(const std::filesystem::path& stage_dir);
  // The private copy `conn` reads, which another connection may read too; empty when the file
  // is read where it is.
  const std::filesystem::path& staged_path() const { return staged_; }
  // The private copy handed to shared owners: removed once `close` ran and the last owner is gone,
  // so that readers of their own may go on reading it (it is never removed while open). Null
  // when the file is read where it is.
  std::shared_ptr<void> share_staged();

 private:
  friend Result<CampaignSource> open_campaign_source(const std::filesystem::path&, const std::filesystem::path&);
  std::filesystem::path staged_;  // empty when the file is read where it is
  platform::FileHandle staged_mark_;  // holds the copy's in-use mark while it is read
};

// Opens a campaign file for reading; `stage_dir` (the working folder) receives the private copy
// when one is needed.
Result<CampaignSource> open_campaign_source(const std::filesystem::path& file, const std::filesystem::path& stage_dir);

// The same reading for a summary, without any copy: a file in write-ahead-log form is read as it
// was last checkpointed. None when the path is not a regular file or cannot be opened.
std::optional<sqlite::Connection> open_for_summary(const std::filesystem::path& file);

// Removes a private copy's files (the copy, its log, shared memory and journal).
void remove_staged_files(const std::filesystem::path& staged);
// Private copies in the working folder left by an opening that was cut short (their in-use mark
// is free): removed.
void remove_abandoned_stages(const std::filesystem::path& stage_dir);

}  // namespace ruvarivedo::store
