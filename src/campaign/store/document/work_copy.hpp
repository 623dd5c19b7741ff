#pragma once
// Working copies and the life of the open document. A campaign file chosen by the user is never
// edited in place: it is copied into `<id>.db` in the working folder, edited there, and saved
// back by writing a compact copy beside the target and renaming it over the target.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/cmd_error.hpp"
#include "campaign/store/file/cloud_doc_names.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/file/doc_slot.hpp"

namespace ruvarivedo::store {

inline constexpr std::string_view campaign_extension = "ruvarivedo";

// `<token>.db` in the working folder, which is created; nothing else is.
Result<std::filesystem::path> new_work_path(const std::filesystem::path& work_dir);
// Opens `<id>.json`, locks it exclusively (without waiting), writes the sidecar. Only a failure
// to open gives no handle; the lock and the write are best effort.
platform::FileHandle write_work_info(const std::filesystem::path& work_path,
                                     const std::optional<std::filesystem::path>& source,
                                     const std::optional<CloudRef>& cloud);
// Writes the document's proposed place into its sidecar, so that a recovery copy keeps the name
// chosen for a document that has no file yet.
void note_suggested_path(CampaignDoc& doc);
// Deletes `<id>.db`, `-wal`, `-shm`, `.json`, `.upload` and `.pending`, ignoring failures.
void remove_work_files(const std::filesystem::path& work_path);
// `<id>.pending`, created and locked while a working copy is being made. A copy whose mark is
// found unlocked was being made by a process that ended: nothing needs it (a new campaign, a
// copy of a file still on disk, a save-as whose source keeps its own copy), and it is deleted.
platform::FileHandle mark_pending(const std::filesystem::path& work_path);
// The working copy is complete, with its sidecar: the pending mark goes.
void settle_work_copy(CampaignDoc& doc);

// "VACUUM INTO ?1" from the connection.
sqlite::DbResult<void> copy_database_to(sqlite::Connection& conn, std::string_view dest);
Result<void> vacuum_into(CampaignDoc& doc, const std::filesystem::path& dest);

// A checked, migrated working copy of a campaign file (the file itself is only read).
// With `search_early`, a long list's search copy is begun on the file's private copy meanwhile,
// left in `early_search` for start_search_copy to take.
Result<CampaignDoc> open_as_work_copy(const std::filesystem::path& work_dir, const std::filesystem::path& file,
                                      bool search_early = false);
// Opening a campaign file: the working copy, its sidecar and the lock file beside the file.
Result<CampaignDoc> open_campaign_path(const std::filesystem::path& work_dir, const std::filesystem::path& file);
// A new campaign with the two default columns.
Result<CampaignDoc> create_campaign_document(const std::filesystem::path& work_dir);
// An untitled document holding a copy of the document's data; the source is not changed.
Result<CampaignDoc> copy_to_new_work_copy(const std::filesystem::path& work_dir, CampaignDoc& doc);

// Writes the document to `target` (else its own path) and makes it the document's file.
// Removes the temporary files of saves of `file` that were killed before their rename. One that
// a save is writing right now holds its in-use mark and stays.
void remove_abandoned_save_files(const std::filesystem::path& file);

// Over its own file, a save refuses to drop the sendings and sent marks another instance saved
// there since (saved_elsewhere.hpp), unless the user chose to replace them.
enum class OverOthers { keep, replace };
Result<void> save_document_to(CampaignDoc& doc, const std::optional<std::filesystem::path>& target,
                              OverOthers over = OverOthers::keep);
// The save of the document over its own file, its copy written by a connection and a thread of
// their own while `reads` runs here: `reads` only reads the document (a write meanwhile would be
// missing from the file). Its checks come first: a save they refuse returns before `reads` runs.
Result<void> save_document_beside(CampaignDoc& doc, const std::function<void()>& reads);

struct NewCampaign {
  CampaignDoc doc;
  bool cleared = false;  // the copy lost a sending history or tracking settings
};
// A copy without sending history saved to `target`; the source stays as it is. The copy stays
// marked pending until install_document makes it the open document in place of the source.
Result<NewCampaign> save_as_new_campaign(CampaignDoc& doc, const std::filesystem::path& work_dir,
                                         const std::filesystem::path& target);

// The same copy without a file yet, for a save elsewhere (the Cloud); pending likewise.
Result<NewCampaign> copy_as_new_campaign(CampaignDoc& doc, const std::filesystem::path& work_dir);

// Releases the lock file, closes the connection and the sidecar, deletes the working files.
void close_document(CampaignDoc&& doc);
// The same, keeping the lock file: the replacing document holds the same file.
void close_current_document(CampaignDoc&& doc);
// Swaps `doc` into the slot and closes the document it replaces, as the rules for a
// replacement say (the lock file stays when both documents hold the same file).
void install_document(DocSlot& slot, CampaignDoc&& doc);

// A campaign downloaded from the Cloud, opened as an untitled-on-disk Cloud document.
Result<CampaignDoc> open_downloaded_campaign(const std::filesystem::path& work_dir, std::string_view bytes,
                                             const CloudRef& ref);
// The bytes of a compact copy of the campaign, for an upload.
Result<std::string> prepare_upload_copy(CampaignDoc& doc);
// After a successful upload: the document now lives in the Cloud.
void mark_saved_to_cloud(CampaignDoc& doc, const CloudRef& ref);

// The name proposed for the first save of an untitled document: the file name of
// `suggested_path` (its folder kept), or the name of `suggested_cloud` when a Cloud place is
// proposed. Refused once the document has its own file or Cloud place.
Result<void> set_suggested_name(CampaignDoc& doc, std::string_view name);

// "Sans titre.ruvarivedo", translated.
std::string untitled_name();
std::string doc_title(const CampaignDoc& doc);
// The path with ".ruvarivedo" added when its file name has no extension.
std::filesystem::path with_campaign_extension(const std::filesystem::path& path);
// Paths name the same file when equal after being made absolute and normal; letter case and
// "\" are significant, as the file system sees them.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
std::filesystem::path normal_path(const std::filesystem::path& p);
// One file under two paths (a linked folder, a link): by the file's identity when both exist,
// else by same_path.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);
std::string work_db_path_text(const CampaignDoc& doc);

// Forgets the sending history, results and tracking settings, and gives the file a new
// identity; true when there was something to forget.
Result<bool> reset_tracking(CampaignDoc& doc);

}  // namespace ruvarivedo::store
