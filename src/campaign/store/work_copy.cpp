/*
 * Keeps each open campaign in a private SQLite database in the work folder, apart from the user's
 * own file, which is read at opening and replaced whole at saving. Opening, creating and
 * duplicating all pick a fresh path, fill a database there and write a locked JSON sidecar next to
 * it. Saving and uploading go the other way and write a compact copy out of the live connection.
 * The CampaignDoc carries the shared state: connection, work path, sidecar handle, file lock, and
 * the local path or cloud reference it belongs to. A failed step deletes the files it made, and
 * close_document removes the whole set.
 */
#include "campaign/store/work_copy.hpp"

#include <fmt/format.h>

#include "campaign/store/file_records.hpp"
#include "campaign/store/grid_view.hpp"
#include "campaign/store/lock_file.hpp"
#include "campaign/store/rows.hpp"
#include "campaign/store/schema.hpp"
#include "campaign/store/undo_log.hpp"
#include "i18n/text.hpp"
#include "platform/file_lock.hpp"

namespace ruvarivedo::store {
namespace fs = std::filesystem;

namespace {

CmdError work_folder_error(const std::string& e) { return cmd_error("Dossier de travail inaccessible : {e}", {{"e", e}}); }

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// A file name has an extension when a dot follows its first character.
bool has_extension(const fs::path& p) {
  // Searching from index 1 leaves a leading dot out: ".liste" has no extension, while "liste.v2"
  // has one and keeps its name as it is.
  std::string name = p.filename().string();
  return name.size() > 1 && name.find('.', 1) != std::string::npos;
}

}  // namespace

// Only picks the name and creates nothing but the folder; the database appears when the caller
// writes to it. symlink_status does not follow links, so a dangling link counts as a taken name
// too.
Result<fs::path> new_work_path(const fs::path& work_dir) {
  std::error_code ec;
  fs::create_directories(work_dir, ec);
  if (ec) return std::unexpected(work_folder_error(ec.message()));
  for (;;) {  // never hand out the name of a copy that exists: failures delete what they made
    fs::path p = work_dir / (new_token() + ".db");
    if (!fs::exists(fs::symlink_status(p, ec))) return p;
  }
}

// The sidecar shares the work copy's stem: "ab.db" gets "ab.json". The returned handle has to stay
// open in the document, since closing it gives up the lock. A failure yields an empty handle
// rather than an error, so a campaign still opens without its sidecar.
platform::FileHandle write_work_info(const fs::path& work_path, const std::optional<fs::path>& source,
                                     const std::optional<CloudRef>& cloud) {
  fs::path sidecar = work_path;
  sidecar.replace_extension("json");
  auto file = platform::open_read_write(sidecar, true);
  if (!file) return {};
  (void)platform::try_lock_exclusive(*file);
  if (auto text = work_info_text(WorkInfo{source, cloud, platform::process_id()}))
    (void)platform::replace_content(*file, *text);
  return std::move(*file);
}

// replace_extension turns "ab.db" into "ab.db-wal" and "ab.db-shm", the names SQLite gives its
// side files. The sidecar and the upload copy share the stem as well. Files that do not exist are
// passed over silently, so this can run after a failure at any stage.
void remove_work_files(const fs::path& work_path) {
  for (const char* ext : {"db", "db-wal", "db-shm", "json", "upload"}) {
    fs::path p = work_path;
    p.replace_extension(ext);
    remove_quietly(p);
  }
}

// VACUUM INTO reads one consistent state, including what is still in the write-ahead log, and
// leaves the source unchanged, so a read-only connection will do. SQLite refuses it inside an open
// transaction or when the destination is a non-empty file; callers therefore pass a new name or
// delete the old file first.
sqlite::DbResult<void> copy_database_to(sqlite::Connection& conn, std::string_view dest) {
  return conn.run("VACUUM INTO ?1", dest);
}

Result<void> vacuum_into(CampaignDoc& doc, const fs::path& dest) {
  std::string text = dest.string();
  // SQLite takes file names as UTF-8, whereas a path on some systems may hold arbitrary bytes.
  if (!platform::is_valid_utf8(text)) return std::unexpected(cmd_error("Chemin de fichier non pris en charge."));
  if (auto r = copy_database_to(doc.conn, text); !r)
    return std::unexpected(cmd_error("Enregistrement impossible : {e}", {{"e", r.error().message}}));
  return {};
}

Result<CampaignDoc> open_as_work_copy(const fs::path& work_dir, const fs::path& file) {
  auto source = sqlite::Connection::open_read_only(file);
  if (!source) return std::unexpected(cmd_error("Ouverture impossible : {e}", {{"e", source.error().message}}));
  // Checked before a work path is chosen, so a refused file leaves nothing to clean up.
  if (auto v = check_campaign_file(*source); !v) return std::unexpected(v.error());
  auto work_path = new_work_path(work_dir);
  if (!work_path) return std::unexpected(work_path.error());
  if (auto r = copy_database_to(*source, work_path->string()); !r) {
    remove_work_files(*work_path);  // a partial copy has no sidecar and would only take space
    return std::unexpected(cmd_error("Lecture du fichier impossible : {e}", {{"e", r.error().message}}));
  }
  // From here on the campaign lives in the copy alone, and the file it came from is free to be
  // replaced or deleted.
  source->close();
  auto doc = open_campaign_db(*work_path);
  if (!doc) remove_work_files(*work_path);
  return doc;
}

Result<CampaignDoc> open_campaign_path(const fs::path& work_dir, const fs::path& file) {
  std::error_code ec;
  auto st = fs::status(file, ec);
  // Tested ahead of SQLite so that a missing file is reported by name instead of through a general
  // opening error.
  if (ec || !fs::exists(st)) return std::unexpected(cmd_error("Le fichier « {name} » est introuvable.", {{"name", file.string()}}));
  auto doc = open_as_work_copy(work_dir, file);
  if (!doc) return doc;
  doc->work_info_file = write_work_info(doc->work_path, file, std::nullopt);
  // The lock is looked at only once the copy has opened, so a failed opening has none to release.
  // Unlike a save, opening keeps the warning.
  auto lock = check_foreign_lock(file);
  doc->lock_path = std::move(lock.lock_path);
  doc->lock_replaced = std::move(lock.replaced);
  doc->warning = std::move(lock.warning);
  doc->path = file;
  return doc;
}

Result<CampaignDoc> create_campaign_document(const fs::path& work_dir) {
  auto work_path = new_work_path(work_dir);
  if (!work_path) return std::unexpected(work_path.error());
  auto doc = create_campaign_db(*work_path, {i18n::translate_in_context("colonne", "Nom"), i18n::translate_owned("Prénom")});
  if (!doc) {
    remove_work_files(*work_path);
    return doc;
  }
  doc->work_info_file = write_work_info(doc->work_path, std::nullopt, std::nullopt);
  return doc;
}

// Copies the live database, so edits not yet saved are included. The path, cloud reference and
// lock of the original are not carried over, and the original stays open as it was.
Result<CampaignDoc> copy_to_new_work_copy(const fs::path& work_dir, CampaignDoc& doc) {
  auto work_path = new_work_path(work_dir);
  if (!work_path) return std::unexpected(work_path.error());
  if (auto r = copy_database_to(doc.conn, work_path->string()); !r) {
    remove_work_files(*work_path);
    return std::unexpected(cmd_error("Copie de la campagne impossible : {e}", {{"e", r.error().message}}));
  }
  auto copy = open_campaign_db(*work_path);
  if (!copy) {
    remove_work_files(*work_path);
    return copy;
  }
  copy->work_info_file = write_work_info(copy->work_path, std::nullopt, std::nullopt);
  return copy;
}

// Without a given path this saves back to the document's own; a campaign that has none is refused.
// The document's path, lock and clean state change only after the rename, so a failed save leaves
// both the document and the previous file as they were.
Result<void> save_document_to(CampaignDoc& doc, const std::optional<fs::path>& given) {
  std::optional<fs::path> chosen = given ? given : doc.path;
  if (!chosen) return std::unexpected(cmd_error("Choisissez où enregistrer la campagne."));
  fs::path target = *chosen;
  if (!has_extension(target)) target += std::string(".") + std::string(campaign_extension);

  // The temporary file sits in the target's own folder because a rename can replace a file in one
  // step only within a file system.
  fs::path tmp = target.parent_path() / fmt::format(".{}.{}.tmp", target.filename().string(), new_token());
  auto fail_with = [&](CmdError e) -> Result<void> {
    remove_quietly(tmp);
    return std::unexpected(std::move(e));
  };
  if (auto r = vacuum_into(doc, tmp); !r) return fail_with(r.error());
  // Flushed before the rename; otherwise a power cut could leave the final name on content that
  // never reached the disk.
  if (auto r = platform::flush_file(tmp); !r) return fail_with(cmd_error("Enregistrement impossible : {e}", {{"e", r.error()}}));
  if (auto r = platform::rename_replacing(tmp, target); !r)
    return fail_with(cmd_error(
        "Enregistrement impossible (le fichier est peut-être ouvert dans un autre programme) : {e}", {{"e", r.error()}}));

  // Saving over the document's own local file keeps its lock and sidecar. A first save, another
  // path or a move from the cloud to disk has to give up the old lock and record the new place.
  if (!(doc.path && same_path(*doc.path, target) && !doc.cloud)) {
    release_file_lock(doc);
    auto lock = check_foreign_lock(target);  // a save reports no foreign holder
    doc.lock_path = std::move(lock.lock_path);
    doc.lock_replaced = std::move(lock.replaced);
    doc.path = target;
    doc.cloud.reset();
    doc.suggested_cloud.reset();
    // The sidecar's path does not change, so the old handle and its lock must go before
    // write_work_info opens and locks the same file again.
    doc.work_info_file.close();
    doc.work_info_file = write_work_info(doc.work_path, target, std::nullopt);
  }
  // Rows changed since the last step (an anonymisation) are settled in the history first: its
  // later bookkeeping would otherwise move the change count past the clean point just taken.
  (void)close_undo_step(doc);
  mark_clean(doc);
  doc.forced_dirty = false;
  return {};
}

// Returns whether there were sendings or a 'tracking' setting. A campaign holding only 'stats'
// gives false, yet is cleared all the same. An early return before the commit rolls everything
// back through the Transaction's destructor.
Result<bool> reset_tracking(CampaignDoc& doc) {
  auto tx = sqlite::Transaction::begin(doc.conn);
  if (!tx) return std::unexpected(campaign_file_error(tx.error()));
  // Asked before the deletions, after which the answer would be 0 for every campaign.
  auto had = doc.conn.query_int64(
      "SELECT EXISTS (SELECT 1 FROM sendings) OR EXISTS (SELECT 1 FROM settings WHERE key = 'tracking')");
  if (!had) return std::unexpected(campaign_file_error(had.error()));
  if (auto r = doc.conn.exec(
          "DELETE FROM events; DELETE FROM sending_recipients; DELETE FROM sendings; DELETE FROM settings WHERE key IN "
          "('stats', 'tracking', 'trackingCampaignName'); UPDATE recipients SET block_seen_at = NULL, sent_marked_at = "
          "NULL, sent_reset = NULL; UPDATE message SET editor_ref = NULL;");
      !r)
    return std::unexpected(campaign_file_error(r.error()));
  // In the same transaction as the deletions, so the file never has a new identity with the old
  // tracking, or the reverse.
  if (auto r = set_file_uuid(doc.conn, new_token()); !r) return std::unexpected(campaign_file_error(r.error()));
  if (auto r = tx->commit(); !r) return std::unexpected(campaign_file_error(r.error()));
  if (auto r = rebuild_undo_triggers(doc); !r) return std::unexpected(r.error());
  if (auto r = refresh_view_ids(doc); !r) return std::unexpected(r.error());
  return had->value_or(0) != 0;
}

// The current document is left alone: clearing and saving act on a second work copy, which the
// caller receives open and tied to the target. If either step fails, close_document deletes that
// copy.
Result<NewCampaign> save_as_new_campaign(CampaignDoc& doc, const fs::path& work_dir, const fs::path& target) {
  auto copy = copy_to_new_work_copy(work_dir, doc);
  if (!copy) return std::unexpected(copy.error());
  auto cleared = reset_tracking(*copy);
  if (!cleared) {
    close_document(std::move(*copy));
    return std::unexpected(cleared.error());
  }
  if (auto r = save_document_to(*copy, target); !r) {
    close_document(std::move(*copy));
    return std::unexpected(r.error());
  }
  return NewCampaign{std::move(*copy), *cleared};
}

void close_document(CampaignDoc&& doc) {
  CampaignDoc gone = std::move(doc);
  release_file_lock(gone);
  // The connection and the sidecar are closed before the deletion, since some systems refuse to
  // delete an open file.
  gone.conn.close();
  gone.work_info_file.close();
  // With an empty path, replace_extension would yield ".db", ".json" and so on, and the deletion
  // would hit those names in the current folder.
  if (!gone.work_path.empty()) remove_work_files(gone.work_path);
}

void close_current_document(CampaignDoc&& doc) {
  // Forgetting the lock first leaves release_file_lock nothing to undo: the line in the lock file
  // now serves the new document on the same file.
  doc.lock_path.reset();
  doc.lock_replaced.reset();
  close_document(std::move(doc));
}

void install_document(commands::DocSlot& slot, CampaignDoc&& doc) {
  auto old = std::exchange(slot.doc, std::make_shared<CampaignDoc>(std::move(doc)));
  if (!old) return;
  auto& now = *slot.doc;
  // Two documents without a local path, such as cloud campaigns, never count as the same file and
  // take the ordinary close.
  bool same_file = old->path && now.path && same_path(*old->path, *now.path);
  if (same_file) {
    // The new document found our own line; the other holder it replaced is still to be restored.
    if (!now.lock_replaced) now.lock_replaced = std::move(old->lock_replaced);
    close_current_document(std::move(*old));
  } else {
    close_document(std::move(*old));
  }
}

Result<CampaignDoc> open_downloaded_campaign(const fs::path& work_dir, std::string_view bytes, const CloudRef& ref) {
  std::error_code ec;
  fs::create_directories(work_dir, ec);
  if (ec) return std::unexpected(work_folder_error(ec.message()));
  fs::path download = work_dir / (new_token() + ".download");
  if (auto w = platform::write_regular_file(download, bytes); !w) {
    remove_quietly(download);
    return std::unexpected(cmd_error("Copie de la campagne téléchargée impossible : {e}", {{"e", w.error()}}));
  }
  auto doc = open_as_work_copy(work_dir, download);
  // Deleted before the result is examined, so neither outcome leaves the download behind. The
  // document gets the cloud reference and not this temporary path.
  remove_quietly(download);
  if (!doc) return doc;
  doc->work_info_file = write_work_info(doc->work_path, std::nullopt, ref);
  doc->cloud = ref;
  return doc;
}

// Returns the campaign's current content, unsaved edits included, without marking anything saved;
// mark_saved_to_cloud does that separately.
Result<std::string> prepare_upload_copy(CampaignDoc& doc) {
  fs::path upload = doc.work_path;
  upload.replace_extension("upload");
  // A copy left by an interrupted upload would make VACUUM INTO fail.
  remove_quietly(upload);
  if (auto r = vacuum_into(doc, upload); !r) return std::unexpected(r.error());
  auto bytes = platform::read_regular_file(upload, std::size_t{1} << 40);
  remove_quietly(upload);
  if (!bytes) return std::unexpected(cmd_error("Préparation de l'envoi impossible : {e}", {{"e", bytes.error()}}));
  return std::move(*bytes);
}

void mark_saved_to_cloud(CampaignDoc& doc, const CloudRef& ref) {
  // Released while the document still knows its local lock; afterwards it has no path, so a save
  // without a given target is refused.
  release_file_lock(doc);
  doc.path.reset();
  doc.suggested_path.reset();
  doc.suggested_cloud.reset();
  doc.work_info_file.close();
  doc.work_info_file = write_work_info(doc.work_path, std::nullopt, ref);
  doc.cloud = ref;
  mark_clean(doc);
  doc.forced_dirty = false;
}

Result<void> set_suggested_name(CampaignDoc& doc, std::string_view name) {
  if (doc.path || doc.cloud)
    return std::unexpected(cmd_error("Cette campagne a déjà son fichier : utilisez « Enregistrer sous »."));
  if (doc.suggested_cloud) {
    auto checked = check_cloud_name(name, campaign_extension, true);
    if (!checked) return std::unexpected(checked.error());
    doc.suggested_cloud->name = std::move(*checked);
    return {};
  }
  auto checked = check_cloud_name(name, campaign_extension, false);
  if (!checked) return std::unexpected(checked.error());
  // Only the last part changes, so a suggested folder survives: "/a/Old.x" renamed to "New.x"
  // becomes "/a/New.x".
  if (!doc.suggested_path)
    doc.suggested_path = fs::path(*checked);
  else
    doc.suggested_path->replace_filename(*checked);
  return {};
}

std::string untitled_name() {
  return i18n::fill_placeholders(i18n::translate("Sans titre.{ext}"), {{"ext", std::string(campaign_extension)}});
}

// A real location wins over a suggested one. Paths ending in a separator have no file name and
// fall through to the next choice.
std::string doc_title(const CampaignDoc& doc) {
  if (doc.cloud) return doc.cloud->name;
  if (doc.path && doc.path->has_filename()) return doc.path->filename().string();
  if (doc.suggested_path && doc.suggested_path->has_filename()) return doc.suggested_path->filename().string();
  if (doc.suggested_cloud) return doc.suggested_cloud->name;
  return untitled_name();
}

fs::path with_campaign_extension(const fs::path& path) {
  if (has_extension(path)) return path;
  fs::path out = path;
  out += std::string(".") + std::string(campaign_extension);
  return out;
}

// Works on the text alone, so the file need not exist: "/a/b/../c" becomes "/a/c". Links are not
// resolved, and two names for one file through a link compare as different.
fs::path normal_path(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) abs = p;
  return abs.lexically_normal();
}

bool same_path(const fs::path& a, const fs::path& b) { return normal_path(a) == normal_path(b); }

std::string work_db_path_text(const CampaignDoc& doc) { return doc.work_path.string(); }

}  // namespace ruvarivedo::store
