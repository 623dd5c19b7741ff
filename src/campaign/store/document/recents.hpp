#pragma once
// Recent campaigns (recents.json, newest first, at most 10), the summaries of local campaign
// files, and the working copies a crashed instance left behind.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/file/file_records.hpp"

namespace ruvarivedo::store {

inline constexpr std::size_t max_recents = 10;

struct RecentEntry {
  std::string path;
  std::string file_name;
  std::string folder;
  std::string opened_at;
  bool exists = false;
  std::optional<CloudRef> cloud;
};

struct RecentSummary {
  std::string path;
  std::int64_t recipients = 0;
  bool has_message = false;
  std::optional<std::string> next_scheduled;
  std::int64_t upcoming = 0;
  std::optional<std::string> last_sent;
  std::optional<std::string> modified_at;
};

struct WorkOrphan {
  std::string id;
  std::string file_name;
  std::optional<std::string> source;
  std::optional<std::string> modified_at;
  std::int64_t rows = 0;
  // "ok", or "damaged" when its database or its sidecar cannot be read: it can only be discarded.
  std::string state = "ok";
  // A real sending was in progress in the copy when its process stopped (a batch left pending):
  // the copy then knows who it reached; otherwise it holds edits only.
  bool interrupted_sending = false;
  // What the copy was opened from, as its sidecar says.
  std::optional<std::filesystem::path> source_path;
  std::optional<CloudRef> cloud;
};

// The current UTC time as RFC 3339 with whole seconds and Z (2024-05-01T12:34:56Z).
std::string now_rfc3339_utc();
// A file's modification time in the same form; none when it cannot be read.
std::optional<std::string> file_modified_rfc3339(const std::filesystem::path& path);

// Never fail: an unreadable file reads as an empty list, a failed write is ignored.
std::vector<Recent> read_recents(const std::filesystem::path& recents_file);
void write_recents(const std::filesystem::path& recents_file, const std::vector<Recent>& list);
void add_recent(const std::filesystem::path& recents_file, Recent entry);
void add_recent_file(const std::filesystem::path& recents_file, const std::filesystem::path& file,
                     std::string opened_at);
void add_recent_cloud(const std::filesystem::path& recents_file, std::string account, std::string folder,
                      std::string name, std::string opened_at);
// At start-up: the temporary files that killed saves left beside the recent local campaigns,
// which hold their recipients. A save in progress (its file locked) keeps its own.
void remove_save_leftovers_of_recents(const std::filesystem::path& recents_file);
void recents_forget(const std::filesystem::path& recents_file, std::string_view path);
std::vector<RecentEntry> recents_list(const std::filesystem::path& recents_file,
                                      const std::optional<std::string>& account);

std::optional<RecentSummary> summarize_campaign_file(const std::filesystem::path& file);
std::vector<RecentSummary> recents_summary(const std::vector<std::string>& paths);

// Working copies whose sidecar no running instance holds; the copies whose making was cut short
// go first.
std::vector<WorkOrphan> work_orphans(const std::filesystem::path& work_dir);
// The same list, removing nothing: for a question that must leave the folder as it is.
std::vector<WorkOrphan> listed_work_orphans(const std::filesystem::path& work_dir);
// The files the working copies of the folder belong to, running documents' included, read from
// their sidecars alone: no copy is opened and no sidecar locked, so that work_orphans running at
// the same moment (the page asks it at start) finds every copy as it is.
std::vector<std::filesystem::path> work_copy_sources(const std::filesystem::path& work_dir);
// {id, fileName, source, modifiedAt, rows, state, interruptedSending}: the answer of work_orphans, one element.
nlohmann::json work_orphan_json(const WorkOrphan& o);
// The readable recovery copy of a campaign file on this computer, or of a Cloud document: a copy
// that a stopped process left behind knows more than the file (what a sending in progress had
// sent), so it is offered before the file is opened.
std::optional<WorkOrphan> recovery_copy_of(const std::filesystem::path& work_dir, const std::filesystem::path& file);
std::optional<WorkOrphan> recovery_copy_of_cloud(const std::filesystem::path& work_dir, std::string_view account,
                                                 std::string_view folder, std::string_view name);
Result<std::filesystem::path> find_work_entry(const std::filesystem::path& work_dir, std::string_view id);
// Adopts an orphan as the open document (dirty until saved); refused while another instance holds it.
Result<CampaignDoc> recover_work_copy(const std::filesystem::path& work_dir, std::string_view id);
// Deletes an orphan's files; refused while another instance holds it.
Result<void> work_discard(const std::filesystem::path& work_dir, std::string_view id);

}  // namespace ruvarivedo::store
