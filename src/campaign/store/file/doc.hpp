#pragma once
// The open campaign: its working copy's connection, the grid view, the undo state and where the
// campaign lives. DocState holds at most one.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"
#include "campaign/records/send_records.hpp"
#include "campaign/records/view_records.hpp"
#include "campaign/store/file/cloud_doc_names.hpp"
#include "campaign/store/file/source_table.hpp"
#include "campaign/store/file/view_ids.hpp"
#include "campaign/store/sqlite/sqlite.hpp"
#include "platform/file_lock.hpp"

namespace ruvarivedo::store {

struct StateCache;
struct SearchCopy;
struct SearchBuild;
struct TrackingReading;
struct KeptSort;
class LogCopy;

struct UndoStep {
  std::string label;  // French
  std::int64_t from_seq = 0;
  std::int64_t to_seq = 0;  // the step is the log rows with from_seq < seq <= to_seq
};

// A file as the file system describes it: a save renames a new file into place, so another save
// in between changes at least the inode and the modification time.
struct FileStamp {
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = 0, modified_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

// What the document's file (or Cloud place) knows of its sendings, as of the last open or save:
// the accepted count of each real sending and the time after which a sent mark is news.
struct SentBaseline {
  std::unordered_map<std::int64_t, std::int64_t> ok;
  std::string at;
};

struct CampaignDoc {
  // The grid view, as the page asked it (its finder is not read from the `grid` setting at
  // opening); a new document's order is the file's, descending when a column is named.
  records::ViewSpec view = [] {
    records::ViewSpec v;
    v.sortAsc = false;
    return v;
  }();
  ViewIds view_ids;
  // Bumped whenever view_ids is recomputed; with its address and size it tells view_position
  // that its table of places is stale.
  std::uint64_t view_generation = 0;
  struct ViewPlaces {
    std::vector<std::uint64_t> by_id;  // dense ids: place + 1 by id, 0 for none
    std::unordered_map<std::int64_t, std::uint64_t> sparse;
    const std::int64_t* data = nullptr;
    std::size_t size = 0;
    std::uint64_t generation = 0;
    bool built = false;
  } view_places;

  // Store and undo state; the connection is used only while DocState is locked.
  sqlite::Connection conn;
  std::int64_t clean_changes = 0;
  std::optional<std::size_t> clean_depth;
  std::vector<UndoStep> undo_stack;
  std::vector<UndoStep> redo_stack;
  std::optional<std::string> pending_label;
  std::int64_t log_mark = 0;
  std::shared_ptr<StateCache> state_cache;  // the recipients' states between changes (recipient_states.hpp)
  std::shared_ptr<SearchCopy> search_copy;  // the quick search's folded rows (search_copy.hpp)
  // That copy's reading begun during the opening on the file the working copy was made from,
  // until start_search_copy takes it.
  std::shared_ptr<SearchBuild> early_search;
  // The rows' results and events read during the opening on that same file, until
  // follow_tracking_keys takes them.
  std::shared_ptr<TrackingReading> early_tracking;
  std::shared_ptr<KeptSort> kept_sort;  // the last order by a column or the address (kept_sort.hpp)
  // The checklist's passes over the whole list as the file stood when they were made: read again
  // only once anything was written on the working copy, by this connection or another.
  struct ChecklistPasses {
    std::int64_t changes = 0, data_version = 0;
    sending::Filters filters;  // the sending filters they were made under
    sending::SendSelection selection;
    std::int64_t typos = 0;
  };
  std::optional<ChecklistPasses> checklist_passes;
  // The rows the last finder selected (its view less the sort), while nothing was written since: a
  // header clicked under a search sorts these instead of searching again. Shared with the view
  // they make, which copies them only to change them.
  struct FinderRows {
    records::ViewSpec filters;
    std::int64_t changes = 0, data_version = 0;
    std::shared_ptr<const std::vector<std::int64_t>> ids;
  };
  std::optional<FinderRows> finder_rows;

  // Files. At most one of `path` and `cloud` is set.
  platform::FileHandle work_info_file;  // the locked sidecar, while the document is open
  platform::FileHandle pending_mark;  // the locked `<id>.pending`, while the working copy is being made
  std::filesystem::path work_path;
  std::optional<std::filesystem::path> path;
  std::optional<CloudRef> cloud;
  std::optional<CloudRef> suggested_cloud;
  std::optional<std::filesystem::path> suggested_path;
  std::optional<std::filesystem::path> lock_path;
  platform::FileHandle lock_mark;  // our presence mark on that lock file (lock_file.hpp)
  // The line of another instance that held the file when this document took its lock: until a
  // reopening finds nobody else, this document does not send, and its closing puts the line back.
  std::optional<std::string> lock_found;
  // The user of such a line. It stays when the document moves to another file: what it shows
  // still misses what that instance may have sent.
  std::optional<std::string> held_by;
  // The instance of `lock_found` had no mark left on the lock file: it stopped without handing the
  // file back, maybe after a sending the file never learnt of. Its line is put back at closing
  // until this document has asked the service what it holds of the campaign and left nothing
  // unsaved. `held_by` stays empty: the sending looks on the service first instead.
  bool lock_found_gone = false;
  // The lock file's last change once this document wrote its line there: an instance that closes
  // finding our line in place of its own touches the file, so a change since tells a closing of
  // the instance of `lock_found` from its stopping.
  std::optional<std::int64_t> lock_written_ns;
  // A real sending's look on the service for sendings of this campaign made elsewhere answered.
  bool looked_elsewhere = false;
  // What that look found on the service that the file does not know: no real sending leaves
  // until the user answers (batch_matching.hpp).
  std::optional<sending::ElsewhereQuestion> elsewhere;
  // Our presence mark on the campaign file itself, which every name of it shares (a hard link
  // has a lock file of its own); moved to each file a save writes.
  platform::FileHandle file_mark;
  // `path` as this document last read or wrote it (saved_elsewhere.hpp); none after a recovery.
  std::optional<FileStamp> file_stamp;
  // None: the document has no file that knows any of its sendings (new, copied, recovered).
  std::optional<SentBaseline> sent_baseline;
  std::optional<std::string> warning;  // shown once, with the next document information
  bool forced_dirty = false;
  // True while a sending of this campaign runs its loop: set and cleared under the lock by the
  // sending command.
  bool sending = false;
  // True from the start of a sending command to its end, the steps before its first post
  // included (tracking account, lists, what the service already holds, seconds of network): the
  // campaign cannot be closed, replaced or copied as a new one meanwhile, nor sent once more.
  bool sending_held = false;
  // The last successful connector stage of this document: its sub-command name and arguments,
  // read when the staged rows are committed and the list is linked to its source.
  std::optional<std::pair<std::string, nlohmann::json>> staged_origin;
  // The pending import: rows fetched by the last stage (an account list, an outside service),
  // in memory only, until a commit or another stage takes their place.
  std::optional<SourceTable> staged_rows;
  // What this session found of the one-file-per-recipient pattern for this campaign and list:
  // confirmed here or held. Edits the user makes here since keep a confirmed one confirmed; the
  // record outside the campaign is brought up to the list when next needed (personal_attachments.hpp).
  struct KeptPattern {
    std::string pattern, uuid;
    bool confirmed = false;
    bool edited = false;  // the list changed by edits made here since the record was written
  };
  std::optional<KeptPattern> kept_pattern;
  // The log of a large write being copied back into the working copy meanwhile (log_copy.hpp).
  // Last: it goes first, its copy cut short, before anything else of the document.
  std::shared_ptr<LogCopy> log_copy;
};

// "Erreur du fichier de campagne : {e}": every database error of the store.
CmdError campaign_file_error(const sqlite::Error& e);

// Foreign keys, write-ahead log, synchronous NORMAL.
sqlite::DbResult<void> apply_connection_pragmas(sqlite::Connection& conn);

// A recipients column name we accept: one of the fixed names, or c followed by digits.
bool is_known_recipient_column(std::string_view name);

// The recipients table's column names in table order; `foreign` names the first column we did
// not make ourselves (such a name must never reach SQL text).
struct RecipientColumnScan {
  std::vector<std::string> names;
  std::optional<std::string> foreign;
};
Result<RecipientColumnScan> scan_recipient_columns(sqlite::Connection& conn);
// The recipients columns are all ours and every row of `columns` has its column.
Result<void> check_recipient_columns(sqlite::Connection& conn);
// Every row of `columns` has its column in `recipients`.
Result<void> check_user_columns(sqlite::Connection& conn, const std::vector<std::string>& sql_columns);

void mark_clean(CampaignDoc& doc);
// The rows changed by an edit made here (a step of its own, an undo, a redo), or by something else:
// the first keeps a pattern known as confirmed confirmed, the second leaves it to be checked anew.
void note_rows_edited_here(CampaignDoc& doc);
void note_rows_changed_elsewhere(CampaignDoc& doc);
bool is_dirty(const CampaignDoc& doc);

}  // namespace ruvarivedo::store
