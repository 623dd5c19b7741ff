#include "campaign/store/document/work_copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <set>
#include <span>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/store/file/campaign_source.hpp"
#include "campaign/store/file/file_bytes.hpp"
#include "campaign/store/file/file_records.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "campaign/store/recipients/search_copy.hpp"
#include "campaign/store/recipients/tracking_keys.hpp"
#include "campaign/store/file/lock_file.hpp"
#include "campaign/store/file/log_copy.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/file/saved_elsewhere.hpp"
#include "campaign/store/file/schema.hpp"
#include "campaign/store/recipients/undo_recording.hpp"
#include "campaign/store/file/db_result.hpp"
#include "campaign/store/document/open_doc.hpp"
#include "campaign/store/message/personal_attachments.hpp"
#include "i18n/text.hpp"
#include "platform/file_lock.hpp"
#include "platform/private_files.hpp"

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
  std::string name = p.filename().string();
  return name.size() > 1 && name.find('.', 1) != std::string::npos;
}

// A file or folder is written only when the system lets us and one of its write bits is set:
// a read-only file is refused even to a user whose rights would let them override it.
bool writable(const fs::path& p, const struct stat& st) {
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return ::access(p.c_str(), W_OK) == 0 || (errno != EACCES && errno != EROFS && errno != EPERM);
}

// A regular file of this user, never one another user left under a name like ours.
void remove_if_ours(const fs::path& p) {
  struct stat st{};
  if (::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) remove_quietly(p);
}

// A save's temporary file with whatever SQLite left beside it.
void remove_temporary(const fs::path& tmp) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) remove_quietly(tmp.string() + suffix);
}

// ".<name>.<token>.tmp" of a save of `name`, with or without one of SQLite's suffixes.
std::optional<std::string> temporary_stem(std::string_view entry, std::string_view name) {
  std::string prefix = fmt::format(".{}.", name);
  if (!entry.starts_with(prefix)) return std::nullopt;
  std::string_view rest = entry.substr(prefix.size());
  if (rest.size() < 25 || rest[0] != 'd' || rest.substr(21, 4) != ".tmp") return std::nullopt;
  for (char c : rest.substr(1, 20))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::nullopt;
  std::string_view suffix = rest.substr(25);
  if (!(suffix.empty() || suffix == "-journal" || suffix == "-wal" || suffix == "-shm")) return std::nullopt;
  return std::string(entry.substr(0, prefix.size() + 25));
}

}  // namespace

void remove_abandoned_save_files(const fs::path& file) {
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
  const std::string name = file.filename().string();
  std::error_code ec;
  std::set<std::string> stems;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (auto stem = temporary_stem(it->path().filename().string(), name)) stems.insert(*stem);
  for (const auto& stem : stems) {
    const fs::path tmp = folder / stem;
    // A folder others may write holds their saves too: only a file of ours that we open and mark
    // is a leftover, and it stays marked while it goes. One we may not open is not ours to judge.
    auto f = platform::open_read_write(tmp, false);
    if (!f && f.error() != platform::missing_file_text()) continue;
    if (f) {
      struct stat st{};
      if (::fstat(f->fd(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
          !platform::try_lock_in_use_mark(*f))
        continue;
    }
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) remove_if_ours(tmp.string() + suffix);
  }
}

Result<fs::path> new_work_path(const fs::path& work_dir) {
  std::error_code ec;
  // Working copies hold the user's recipients: nobody else on the machine reads them, nor lists
  // the folders above them that the application makes.
  ec = platform::create_private_folders(work_dir);
  if (ec) return std::unexpected(work_folder_error(ec.message()));
  for (;;) {  // never hand out the name of a copy that exists: failures delete what they made
    fs::path p = work_dir / (new_token() + ".db");
    if (!fs::exists(fs::symlink_status(p, ec))) return p;
  }
}

platform::FileHandle write_work_info(const fs::path& work_path, const std::optional<fs::path>& source,
                                     const std::optional<CloudRef>& cloud) {
  fs::path sidecar = work_path;
  sidecar.replace_extension("json");
  auto file = platform::open_read_write(sidecar, true);
  if (!file) return {};
  (void)platform::try_lock_exclusive(*file);
  if (auto text = work_info_text(
          WorkInfo{.source = source, .cloud = cloud, .pid = platform::process_id(), .suggested = std::nullopt}))
    (void)platform::replace_content(*file, *text);
  return std::move(*file);
}

void note_suggested_path(CampaignDoc& doc) {
  if (!doc.work_info_file || doc.path || doc.cloud) return;
  if (auto text = work_info_text(WorkInfo{std::nullopt, std::nullopt, platform::process_id(), doc.suggested_path}))
    (void)platform::replace_content(doc.work_info_file, *text);
}

void remove_work_files(const fs::path& work_path) {
  for (const char* ext : {"db", "db-wal", "db-shm", "json", "upload", "pending"}) {
    fs::path p = work_path;
    p.replace_extension(ext);
    if (std::string_view(ext) == "db")
      platform::remove_file_in_background(p);
    else
      remove_quietly(p);
  }
}

platform::FileHandle mark_pending(const fs::path& work_path) {
  fs::path p = work_path;
  p.replace_extension("pending");
  // Locked under another name first, so that no scan ever sees the mark unlocked.
  fs::path fresh = p;
  fresh += ".new";
  auto f = platform::open_read_write(fresh, true);
  if (!f) return {};
  (void)platform::try_lock_exclusive(*f);
  if (::rename(fresh.c_str(), p.c_str()) != 0) {
    remove_quietly(fresh);
    return {};
  }
  return std::move(*f);
}

void settle_work_copy(CampaignDoc& doc) {
  if (!doc.pending_mark) return;
  fs::path p = doc.work_path;
  remove_quietly(p.replace_extension("pending"));
  doc.pending_mark.close();
}

sqlite::DbResult<void> copy_database_to(sqlite::Connection& conn, std::string_view dest) {
  // VACUUM INTO fills an empty file as it finds it: made first, the copy is private from the start.
  (void)platform::create_private_file(fs::path(dest));
  // VACUUM INTO gives the copy the connection's cache size. With the large cache of an open
  // campaign, every page written would take fresh memory, which costs more than the writing: the
  // copy is made with a small cache, and the connection gets its own back after.
  auto cache = TRY(conn.query_int64("PRAGMA cache_size"));
  TRY(conn.exec("PRAGMA cache_size = -8192"));
  auto copied = conn.run("VACUUM INTO ?1", dest);
  auto restored = conn.exec(fmt::format("PRAGMA cache_size = {}", cache.value_or(-2000)));
  TRY(std::move(copied));
  return restored;
}

namespace {

// The failure of a save writing into `folder`. A disk without room is said as such, whatever
// part of the save met it (SQLite's copy, a write, the flush): the libraries' own words for it
// say nothing of what to do, and nothing of the campaign's file, which is left as it was.
CmdError name_too_long() {
  return cmd_error("Enregistrement impossible : le nom du fichier est trop long. Choisissez un nom plus court.");
}

CmdError save_error(const fs::path& folder, std::string_view detail, bool full = false) {
  if (detail == std::strerror(ENAMETOOLONG)) return name_too_long();
  full = full || detail == std::strerror(ENOSPC) || detail == std::strerror(EDQUOT) || detail == sqlite3_errstr(SQLITE_FULL);
  if (full)
    return cmd_error(
        "Enregistrement impossible : il n'y a plus de place sur le disque de « {folder} ». Libérez de la place puis "
        "réessayez ; le fichier de la campagne n'a pas été modifié.",
        {{"folder", (folder.empty() ? fs::path(".") : folder).string()}});
  return cmd_error("Enregistrement impossible : {e}", {{"e", std::string(detail)}});
}

}  // namespace

namespace {

CmdError damaged_copy_error() {
  return cmd_error(
      "La copie de travail de cette campagne est endommagée : enregistrement refusé pour ne pas remplacer un fichier "
      "sain par un fichier endommagé. Le fichier de la campagne n'a pas été modifié.");
}

// A copy copies damaged rows as they lie: a working copy in which damage was met, by any
// reading since it was opened, is never written out over a file.
Result<void> refuse_damaged_copy(const CampaignDoc& doc) {
  if (doc.conn.damage_seen()) return std::unexpected(damaged_copy_error());
  return {};
}

// The failure of a compact copy written into `folder`.
CmdError copy_out_error(const fs::path& folder, const sqlite::Error& e) {
  if ((e.code & 0xff) == SQLITE_CORRUPT) return damaged_copy_error();
  return save_error(folder, e.message, (e.code & 0xff) == SQLITE_FULL);
}

// The copy of what `conn` sees into `dest` (a path already checked), its failure said as a save's.
Result<void> copy_into(sqlite::Connection& conn, const fs::path& dest) {
  if (auto r = copy_database_to(conn, dest.string()); !r) return std::unexpected(copy_out_error(dest.parent_path(), r.error()));
  return {};
}

}  // namespace

Result<void> vacuum_into(CampaignDoc& doc, const fs::path& dest) {
  if (!base::is_valid_utf8(dest.string())) return std::unexpected(cmd_error("Chemin de fichier non pris en charge."));
  TRY(refuse_damaged_copy(doc));
  return copy_into(doc.conn, dest);
}

namespace {

// SQLite says "database or disk is full" when the copy of a damaged file runs past what the
// file can hold too (a page count or a free list pointing far beyond it): only a disk that truly
// lacks room for the copy is told as such.
CmdError full_copy_error(const fs::path& work_dir, const fs::path& file) {
  std::error_code ec, size_ec;
  const auto space = fs::space(work_dir, ec);
  const auto size = fs::file_size(file, size_ec);
  if (!ec && !size_ec && space.available / 2 > size) return damaged_file_error();
  return cmd_error("Espace disque insuffisant pour ouvrir la campagne : libérez de la place puis réessayez.");
}

}  // namespace

namespace {

// The states of a file's rows, read on a connection of its own from the private copy of the file
// while the working copy is written from that copy on another.
class EarlyStates {
 public:
  EarlyStates() = default;
  EarlyStates(const EarlyStates&) = delete;
  EarlyStates& operator=(const EarlyStates&) = delete;
  ~EarlyStates() { finish(); }

  void start(const fs::path& staged) {
    try {
      reader_ = std::thread([this, staged] {
        std::shared_ptr<const OpeningKeys> keys;
        read(staged, keys);
        keys_.set_value(std::move(keys));
      });
    } catch (const std::system_error&) {
      // No thread: the working copy reads its states itself.
      keys_.set_value(nullptr);
    }
  }
  // The keys the scan read beside the states, once it is over (none when it failed).
  std::shared_future<std::shared_ptr<const OpeningKeys>> keys() { return keys_future_; }
  // Waits for the reading: the document whose states the copy may take, or none.
  CampaignDoc* finish() {
    if (reader_.joinable()) reader_.join();
    return read_ ? &*read_ : nullptr;
  }
  void close() {
    finish();
    read_.reset();
  }

 private:
  void read(const fs::path& staged, std::shared_ptr<const OpeningKeys>& keys) {
    auto conn = sqlite::Connection::open_read_only(staged);
    if (!conn) return;
    auto doc = prepare_campaign_connection(std::move(*conn), false);
    if (!doc) return;
    // The one scan of the rows the opening makes before its reply: it also reads what the
    // search pane's first criteria on negative reactions and domains need.
    if (!doc->state_cache) doc->state_cache = std::make_shared<StateCache>();
    doc->state_cache->read_opening_keys = true;
    if (auto states = doc_row_states(*doc); !states || !*states) return;
    keys = doc->state_cache->opening_keys;
    read_ = std::move(*doc);
  }

  std::promise<std::shared_ptr<const OpeningKeys>> keys_;
  std::shared_future<std::shared_ptr<const OpeningKeys>> keys_future_ = keys_.get_future().share();
  std::thread reader_;
  std::optional<CampaignDoc> read_;
};

// A file being written, flushed to disk again and again on a thread of its own until stopped.
class FlushAlong {
 public:
  FlushAlong() = default;
  FlushAlong(const FlushAlong&) = delete;
  FlushAlong& operator=(const FlushAlong&) = delete;
  ~FlushAlong() { stop(); }

  void start(const fs::path& file) {
    try {
      flusher_ = std::thread([this, file] {
        std::unique_lock lock(m_);
        while (!done_) {
          lock.unlock();
          (void)platform::flush_file(file);
          lock.lock();
          woken_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; });
        }
      });
    } catch (const std::system_error&) {
      // No thread: the final flush writes it all.
    }
  }
  void stop() {
    {
      std::lock_guard lock(m_);
      done_ = true;
    }
    woken_.notify_all();
    if (flusher_.joinable()) flusher_.join();
  }

 private:
  std::mutex m_;
  std::condition_variable woken_;
  bool done_ = false;
  std::thread flusher_;
};

}  // namespace

Result<CampaignDoc> open_as_work_copy(const fs::path& work_dir, const fs::path& file, bool search_early) {
  auto source = TRY(open_campaign_source(file, work_dir));
  const auto version = TRY(check_campaign_file(source.conn));
  // Checked before the copy too: a column the copy cannot carry would fail it with a riddle.
  TRY(check_recipient_columns(source.conn));
  source.stage_for_rebuild(work_dir);
  auto work_path = TRY(new_work_path(work_dir));
  auto pending = mark_pending(work_path);
  // A file that needs no migration has the rows its copy will have: their states are read from it
  // while the copy is written.
  EarlyStates early;
  const bool same_rows = version == campaign_schema_version && !source.staged_path().empty();
  if (same_rows) early.start(source.staged_path());
  // The search copy's readers hold the private copy until they are done: it goes with its last holder.
  std::shared_ptr<SearchBuild> search;
  std::shared_ptr<TrackingReading> tracking;
  std::shared_ptr<void> stage;
  if (same_rows && search_early) {
    const auto staged = source.staged_path();
    stage = source.share_staged();
    search = start_early_search_copy(staged, stage);
    // And the rows' results and events, for the search pane's first criterion on them.
    tracking = start_early_tracking_keys(staged, stage, early.keys());
  }
  // The copy is flushed whole once written (SQLite's switch to its log does it): written to disk
  // as it grows, the flush then finds little left.
  FlushAlong along;
  along.start(work_path);
  auto copied = copy_database_to(source.conn, work_path.string());
  along.stop();
  if (auto& r = copied; !r) {
    early.finish();
    search.reset();
    tracking.reset();
    remove_work_files(work_path);  // a partial copy has no sidecar and would only take space
    if ((r.error().code & 0xff) == SQLITE_FULL) return std::unexpected(full_copy_error(work_dir, file));
    return std::unexpected(source_read_error(r.error()));
  }
  auto doc = open_campaign_db(work_path, false);
  if (doc) {
    // Taking them over is only quicker: without them the copy reads its own when asked.
    if (CampaignDoc* read = early.finish()) (void)take_over_row_states(*doc, *read, false);
    // With the states there, the view of every row in id order is theirs, not a read of the table.
    if (auto view = refresh_view_ids(*doc); !view) doc = std::unexpected(std::move(view.error()));
  }
  // The private copy's last reader goes before it: its removal then frees the space off this path.
  early.close();
  source.close();
  stage.reset();
  if (!doc) {
    search.reset();
    tracking.reset();
    remove_work_files(work_path);
    return doc;
  }
  doc->pending_mark = std::move(pending);
  doc->early_search = std::move(search);
  doc->early_tracking = std::move(tracking);
  return doc;
}

Result<CampaignDoc> open_campaign_path(const fs::path& work_dir, const fs::path& file) {
  std::error_code ec;
  auto st = fs::status(file, ec);
  if (ec || !fs::exists(st)) return std::unexpected(cmd_error("Le fichier « {name} » est introuvable.", {{"name", file.string()}}));
  auto stamp = file_stamp_of(file);  // before the copy: a save made during it is found at our next save
  auto doc = TRY(open_as_work_copy(work_dir, file, true));
  doc.file_stamp = stamp;
  doc.work_info_file = write_work_info(doc.work_path, file, std::nullopt);
  settle_work_copy(doc);
  doc.warning = take_file_lock(doc, file);
  doc.path = file;
  note_sent_baseline(doc);
  return doc;
}

Result<CampaignDoc> create_campaign_document(const fs::path& work_dir) {
  auto work_path = TRY(new_work_path(work_dir));
  auto pending = mark_pending(work_path);
  auto doc = create_campaign_db(work_path, {i18n::translate_in_context("colonne", "Nom"), i18n::translate_owned("Prénom")});
  if (!doc) {
    remove_work_files(work_path);
    return doc;
  }
  doc->pending_mark = std::move(pending);
  doc->work_info_file = write_work_info(doc->work_path, std::nullopt, std::nullopt);
  settle_work_copy(*doc);
  return doc;
}

namespace {

// What a new campaign forgets of its source: the sendings with their results and events, the
// tracking settings, and the marks a sending left on the rows.
constexpr std::string_view history_tables[] = {"events", "sending_recipients", "sendings"};
constexpr std::string_view forgotten_settings = "('stats', 'tracking', 'trackingCampaignName')";
constexpr std::string_view marked_rows =
    "block_seen_at IS NOT NULL OR sent_marked_at IS NOT NULL OR sent_reset IS NOT NULL";
constexpr std::string_view unmark_rows =
    "UPDATE main.recipients SET block_seen_at = NULL, sent_marked_at = NULL, sent_reset = NULL";

// A new campaign's own identity, without the message editor's reference to its source's.
sqlite::DbResult<void> renew_identity_in(sqlite::Connection& conn, std::string_view uuid) {
  TRY(conn.exec("UPDATE message SET editor_ref = NULL"));
  return set_file_uuid(conn, uuid);
}

// What the two files of a new campaign are given in place of what they forget, read once from
// the source: the settings they keep and their shared new identity.
struct Forgetting {
  bool had = false;  // the source had a sending or tracking settings
  struct Setting {
    std::int64_t rowid;
    std::string key, value;
  };
  std::vector<Setting> kept_settings;
  std::string uuid = new_token();
};

sqlite::DbResult<Forgetting> read_forgetting(sqlite::Connection& conn) {
  Forgetting out;
  out.had = TRY(conn.query_int64("SELECT EXISTS (SELECT 1 FROM sendings) OR EXISTS (SELECT 1 FROM settings WHERE "
                                 "key = 'tracking')")).value_or(0) != 0;
  auto st = TRY(conn.prepare(fmt::format("SELECT rowid, key, value FROM settings WHERE key NOT IN {} ORDER BY rowid",
                                         forgotten_settings)));
  while (TRY(st.step())) out.kept_settings.push_back({st.int64(0), st.text(1), st.text(2)});
  return out;
}

// During a copy for a new campaign, the copy's inserts into the history tables and the settings
// are left out: VACUUM INTO then writes everything else as it always does, compact, and the
// forgotten rows are neither copied nor deleted afterwards (the settings kept are put back).
int leave_history_behind(void*, int action, const char* table, const char*, const char* schema, const char*) {
  if (action != SQLITE_INSERT || !table || !schema || std::string_view(schema) == "main") return SQLITE_OK;
  const std::string_view name = table;
  if (name == "settings") return SQLITE_IGNORE;
  for (auto history : history_tables)
    if (name == history) return SQLITE_IGNORE;
  return SQLITE_OK;
}

// "VACUUM INTO" from `conn` into `dest`, without the history (above). The copy is not flushed
// to disk: the forgetting rewrites its pages next, and whoever keeps the file flushes it once
// that is done (VACUUM INTO flushes what it wrote unless the connection's own writes go unsynced).
sqlite::DbResult<void> copy_without_history(sqlite::Connection& conn, std::string_view dest) {
  auto level = TRY(conn.query_int64("PRAGMA synchronous"));
  TRY(conn.exec("PRAGMA synchronous = OFF"));
  ::sqlite3_set_authorizer(conn.handle(), leave_history_behind, nullptr);
  auto copied = copy_database_to(conn, dest);
  ::sqlite3_set_authorizer(conn.handle(), nullptr, nullptr);
  auto restored = conn.exec(fmt::format("PRAGMA synchronous = {}", level.value_or(1)));
  TRY(std::move(copied));
  return restored;
}

// The rest of the forgetting, in a file copy_without_history has just written and nobody else
// uses yet: a failure deletes it, so nothing is journaled. `rows_marked` false: no row carries a
// mark, and the rows are not looked through. False when a page was freed (a row that shrank off
// a page of its own): the file is not compact.
// In a new campaign's file nobody else uses yet, unjournaled: `settings` puts its settings as the
// new campaign has them, then the marks are lifted and the identity renewed, in one transaction.
// False when a page was freed.
template <class Settings>
sqlite::DbResult<bool> forget_unjournaled(const fs::path& file, const Forgetting& f, bool rows_marked, Settings&& settings) {
  auto conn = TRY(sqlite::Connection::open_read_write(file));
  TRY(conn.write_unjournaled());
  {
    auto tx = TRY(sqlite::Transaction::begin(conn));
    TRY(settings(conn));
    if (rows_marked) TRY(conn.exec(fmt::format("{} WHERE {}", unmark_rows, marked_rows)));
    TRY(renew_identity_in(conn, f.uuid));
    TRY(tx.commit());
  }
  auto free_pages = TRY(conn.query_int64("PRAGMA freelist_count"));
  conn.close();
  return free_pages.value_or(1) == 0;
}

sqlite::DbResult<bool> forget_in_new_file(const fs::path& file, const Forgetting& f, bool rows_marked) {
  return forget_unjournaled(file, f, rows_marked, [&](sqlite::Connection& conn) -> sqlite::DbResult<void> {
    auto put = TRY(conn.prepare("INSERT INTO settings (rowid, key, value) VALUES (?1, ?2, ?3)"));
    for (const auto& s : f.kept_settings) {
      put.reset();
      TRY(put.bind_all(s.rowid, s.key, s.value).run());
    }
    return {};
  });
}

// Whether any row of the document carries a sending's mark, looked for on a connection of its own
// while the copies are written: the copies then forget the marks without reading their whole
// table again when there are none. Asked from both copies' threads.
class MarkLook {
 public:
  MarkLook() = default;
  MarkLook(const MarkLook&) = delete;
  MarkLook& operator=(const MarkLook&) = delete;
  ~MarkLook() {
    if (looker_.joinable()) looker_.join();
  }

  void start(const fs::path& work_path) {
    std::packaged_task<bool()> look([work_path] {
      auto conn = sqlite::Connection::open_read_only(work_path);
      if (!conn) return true;
      auto found = conn->query_int64(fmt::format("SELECT EXISTS (SELECT 1 FROM recipients WHERE {})", marked_rows));
      return !found || !*found || **found != 0;
    });
    auto marked = look.get_future().share();
    try {
      looker_ = std::thread(std::move(look));
      marked_ = std::move(marked);
    } catch (const std::system_error&) {
      // No thread: the copies look through their rows themselves.
    }
  }
  // True unless the look found that no row carries a mark.
  std::shared_future<bool> rows_marked() const { return marked_; }
  static bool said_marked(const std::shared_future<bool>& marked) { return !marked.valid() || marked.get(); }

 private:
  std::thread looker_;
  std::shared_future<bool> marked_;
};

// Copies every byte of the file at `from` into the empty file `out`.
std::expected<void, std::string> copy_path_bytes(const fs::path& from, int out) {
  platform::FileHandle in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return std::unexpected(std::string(std::strerror(errno)));
  return store::copy_file_bytes(in.fd(), out);
}

CmdError copy_error(std::string_view e) { return cmd_error("Copie de la campagne impossible : {e}", {{"e", std::string(e)}}); }

// Writes into `dest` (empty) the document without its sending history, forgotten as a new
// campaign forgets it. True when no page of `dest` was freed: it is what a VACUUM INTO writes.
sqlite::DbResult<bool> write_forgetting_copy(CampaignDoc& doc, const fs::path& dest, const Forgetting& forgetting) {
  MarkLook look;
  // The look reads what the copy reads: the committed rows, as no transaction is open.
  if (!doc.conn.in_transaction()) look.start(doc.work_path);
  TRY(copy_without_history(doc.conn, dest.string()));
  return forget_in_new_file(dest, forgetting, MarkLook::said_marked(look.rows_marked()));
}

// A campaign with nothing of a sending's in its history tables: its new campaign keeps every page.
sqlite::DbResult<bool> history_is_empty(sqlite::Connection& conn) {
  return TRY(conn.query_int64("SELECT NOT (EXISTS (SELECT 1 FROM sendings) OR EXISTS (SELECT 1 FROM "
                              "sending_recipients) OR EXISTS (SELECT 1 FROM events))")).value_or(0) != 0;
}

// The document's committed pages copied as they lie into each of `outs` (empty), each copy given
// the rollback-journal form of a saved file. Only when the copy can carry nothing a compact copy
// would not: no free page, and freed content already overwritten by the library. First the log
// is folded back into the file; then, under a read transaction begun with nothing committed
// since, which keeps any later commit in the log and any checkpoint out of the file, the file's
// bytes are copied. False, with `outs` untouched, when any of that does not hold: the caller
// writes the copy itself. `look` is started on the document once the log is folded, to run beside
// the copy.
sqlite::DbResult<bool> copy_pages_as_they_lie(CampaignDoc& doc, std::span<const int> outs, MarkLook& look) {
  auto& conn = doc.conn;
  if (conn.in_transaction() || TRY(conn.query_int64("PRAGMA secure_delete")).value_or(0) == 0) return false;
  const auto version = TRY(conn.query_int64("PRAGMA data_version")).value_or(-1);
  {
    // Every frame of the log folded back into the file, or nothing is copied: a copy running
    // beside (log_copy.hpp) is let finish first.
    if (doc.log_copy) doc.log_copy->wait();
    auto folded = TRY(conn.prepare("PRAGMA wal_checkpoint(PASSIVE)"));
    if (!TRY(folded.step()) || folded.int64(0) != 0 || folded.int64(1) != folded.int64(2)) return false;
  }
  look.start(doc.work_path);
  auto tx = TRY(sqlite::Transaction::begin(conn));
  const auto free_pages = TRY(conn.query_int64("PRAGMA freelist_count")).value_or(1);
  const auto pages = TRY(conn.query_int64("PRAGMA page_count")).value_or(0);
  const auto page_size = TRY(conn.query_int64("PRAGMA page_size")).value_or(0);
  // Nothing committed since the log was folded: our read sees the file alone, and the file stays
  // as it is until the read ends (a checkpoint waits for such a reader).
  const auto now = TRY(conn.query_int64("PRAGMA data_version")).value_or(-2);
  if (free_pages != 0 || pages <= 0 || page_size <= 0 || now != version) return false;
  platform::FileHandle in(::open(doc.work_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return false;
  const off_t size = static_cast<off_t>(pages * page_size);
  struct stat st{};
  if (::fstat(in.fd(), &st) != 0 || st.st_size < size) return false;
  std::expected<void, std::string> copied;
  for (int out : outs)
    if (copied) {
      if (::lseek(in.fd(), 0, SEEK_SET) != 0) copied = std::unexpected(platform::system_error_text(errno));
      else copied = store::copy_file_bytes(in.fd(), out);
    }
  TRY(tx.commit());
  auto fail = [&](std::string e) -> sqlite::DbResult<bool> {
    const bool full = e == platform::system_error_text(ENOSPC) || e == platform::system_error_text(EDQUOT);
    return std::unexpected(sqlite::Error{full ? SQLITE_FULL : SQLITE_IOERR, std::move(e)});
  };
  if (!copied) return fail(copied.error());
  // Bytes 18 and 19 name the journal form: 1, a rollback journal, in place of the log's 2.
  const unsigned char rollback[2] = {1, 1};
  for (int out : outs)
    if (::ftruncate(out, size) != 0 || ::pwrite(out, rollback, sizeof rollback, 18) != sizeof rollback)
      return fail(platform::system_error_text(errno));
  return true;
}

// The rest of the forgetting in a new campaign's file that is a copy of the document's pages:
// the settings a new campaign forgets go, the marks are lifted, the identity is new. Unjournaled
// as forget_in_new_file is. False when a page was freed.
sqlite::DbResult<bool> forget_in_page_copy(const fs::path& file, const Forgetting& f, bool rows_marked) {
  return forget_unjournaled(file, f, rows_marked, [](sqlite::Connection& conn) {
    return conn.exec(fmt::format("DELETE FROM main.settings WHERE key IN {}", forgotten_settings));
  });
}

// The file at `work_path`, now whole, opened as the document's copy, still marked pending: the
// caller settles it once it is complete. Its rows are the source's: so are their states, and the
// view is read with them.
Result<CampaignDoc> adopt_pending(const fs::path& work_path, platform::FileHandle pending, CampaignDoc& doc, bool forgot) {
  auto copy = open_campaign_db(work_path, false);
  if (copy) {
    if (auto taken = take_over_row_states(*copy, doc, forgot); !taken)
      copy = std::unexpected(std::move(taken.error()));
    else if (auto view = refresh_view_ids(*copy); !view)
      copy = std::unexpected(std::move(view.error()));
  }
  if (!copy) {
    remove_work_files(work_path);
    return copy;
  }
  copy->pending_mark = std::move(pending);
  copy->work_info_file = write_work_info(copy->work_path, std::nullopt, std::nullopt);
  return copy;
}

// The copy, still marked pending. Given `forgetting`, the copy leaves the sending history behind.
CmdError damaged_source_error() {
  return cmd_error("La copie de travail de cette campagne est endommagée : elle ne peut pas servir à une nouvelle campagne.");
}

Result<CampaignDoc> copy_pending(const fs::path& work_dir, CampaignDoc& doc, const Forgetting* forgetting = nullptr) {
  record_personal_edits(doc);  // the copy does not know what this session knew
  // The copy would carry the damage as it lies into a campaign that nothing marks as damaged.
  if (doc.conn.damage_seen()) return std::unexpected(damaged_source_error());
  auto work_path = TRY(new_work_path(work_dir));
  auto pending = mark_pending(work_path);
  sqlite::DbResult<void> made;
  if (!forgetting)
    made = copy_database_to(doc.conn, work_path.string());
  else if (auto forgot = write_forgetting_copy(doc, work_path, *forgetting); !forgot)
    made = std::unexpected(std::move(forgot.error()));  // its compactness is the saved file's concern alone
  if (!made) {
    remove_work_files(work_path);
    if ((made.error().code & 0xff) == SQLITE_CORRUPT) return std::unexpected(damaged_source_error());
    return std::unexpected(copy_error(made.error().message));
  }
  return adopt_pending(work_path, std::move(pending), doc, forgetting != nullptr);
}

// A file flushed to disk on a thread of its own while the caller goes on.
class SideFlush {
 public:
  SideFlush() = default;
  SideFlush(const SideFlush&) = delete;
  SideFlush& operator=(const SideFlush&) = delete;
  ~SideFlush() { (void)finish(); }

  void start(const fs::path& file) {
    try {
      flusher_ = std::thread([this, file] { flushed_ = platform::flush_file(file); });
    } catch (const std::system_error&) {
      flushed_ = platform::flush_file(file);  // no thread: flushed here
    }
  }
  // The flush's outcome: an error it met is told once only, so it is kept for the caller.
  std::expected<void, std::string> finish() {
    if (flusher_.joinable()) flusher_.join();
    return std::exchange(flushed_, {});
  }

 private:
  std::thread flusher_;
  std::expected<void, std::string> flushed_;
};

// The file put in the write-ahead-log form of a working copy. SQLite's switch would flush the
// whole file first; its caller flushes it instead, beside what comes next.
sqlite::DbResult<void> switch_to_log_unflushed(const fs::path& file) {
  auto conn = TRY(sqlite::Connection::open_read_write(file));
  return conn.exec("PRAGMA synchronous = OFF; PRAGMA journal_mode = WAL");
}

// The working copy at `work_path`, already marked pending, of a new campaign whose saved file
// `saved` is written: its bytes, copied while that file is flushed to disk.
Result<CampaignDoc> copy_pending_from(const fs::path& work_path, platform::FileHandle pending, CampaignDoc& doc,
                                      const fs::path& saved) {
  auto copied = [&]() -> std::expected<void, std::string> {
    auto out = TRY(platform::create_private_file(work_path));
    return copy_path_bytes(saved, out.fd());
  }();
  if (copied)
    if (auto wal = switch_to_log_unflushed(work_path); !wal) copied = std::unexpected(wal.error().message);
  if (!copied) {
    remove_work_files(work_path);
    return std::unexpected(copy_error(copied.error()));
  }
  // The copy goes to disk while it is opened, as it would have during the switch.
  SideFlush flush;
  flush.start(work_path);
  auto copy = adopt_pending(work_path, std::move(pending), doc, true);
  auto flushed = flush.finish();
  if (copy && !flushed) {
    close_document(std::move(*copy));
    return std::unexpected(copy_error(flushed.error()));
  }
  return copy;
}

}  // namespace

Result<CampaignDoc> copy_to_new_work_copy(const fs::path& work_dir, CampaignDoc& doc) {
  auto copy = copy_pending(work_dir, doc);
  if (copy) settle_work_copy(*copy);
  return copy;
}

namespace {

// Where a save writes: the target, the file a link there leads to, and the temporary file beside
// it, made private, marked in use and still empty.
struct SaveSpot {
  fs::path target, written, tmp;
  struct stat before{};
  bool replacing = false;
  bool same_file = false;  // the target is the document's own file
  platform::FileHandle mark;
};

// The checks of a save to `given` (else the document's own file), then its temporary file. `doc`
// is none for a new campaign, which has no file of its own yet.
Result<SaveSpot> prepare_save(CampaignDoc* doc, const std::optional<fs::path>& given, OverOthers over) {
  std::optional<fs::path> chosen = given ? given : doc ? doc->path : std::nullopt;
  if (!chosen) return std::unexpected(cmd_error("Choisissez où enregistrer la campagne."));
  SaveSpot spot;
  spot.target = *chosen;
  if (!has_extension(spot.target)) spot.target += std::string(".") + std::string(campaign_extension);
  const fs::path& target = spot.target;

  // A link stays a link: the file it points to is the one written.
  spot.written = link_destination(target);
  const fs::path& written = spot.written;
  spot.replacing = ::stat(written.c_str(), &spot.before) == 0 && S_ISREG(spot.before.st_mode);
  if (spot.replacing && !writable(written, spot.before))
    return std::unexpected(cmd_error("Le fichier « {name} » est en lecture seule : enregistrez la campagne sous un autre nom.",
                                     {{"name", target.string()}}));
  spot.same_file = doc && doc->path && same_file(*doc->path, target);
  if (doc && spot.replacing && over == OverOthers::keep && spot.same_file && !doc->cloud)
    if (auto unknown = TRY(unknown_on_disk(*doc, written)); unknown.any())
      return std::unexpected(saved_elsewhere_error(target, unknown));
  const fs::path folder = written.parent_path().empty() ? fs::path(".") : written.parent_path();
  struct stat fst{};
  const bool folder_seen = ::stat(folder.c_str(), &fst) == 0;
  // A folder removed or renamed since it was chosen (or a file in its place): said as such.
  if ((!folder_seen && (errno == ENOENT || errno == ENOTDIR)) || (folder_seen && !S_ISDIR(fst.st_mode)))
    return std::unexpected(cmd_error("Le dossier « {folder} » n'existe plus : enregistrez la campagne ailleurs.",
                                     {{"folder", folder.string()}}));
  if (folder_seen && !writable(folder, fst))
    return std::unexpected(cmd_error("Le dossier « {folder} » n'est pas accessible en écriture : enregistrez la campagne ailleurs.",
                                     {{"folder", folder.string()}}));

  spot.tmp = written.parent_path() / fmt::format(".{}.{}.tmp", written.filename().string(), new_token());
  // The temporary file's name is the target's and a few more bytes: a name the folder cannot hold
  // with them is told as such, before anything is written.
  const long name_max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (spot.tmp.filename().string().size() > std::size_t(name_max > 0 ? name_max : NAME_MAX)) return std::unexpected(name_too_long());
  // Made by us, private from the start, and marked in use while we write it: a later save that
  // finds it unmarked knows it for a leftover.
  if (!base::is_valid_utf8(spot.tmp.string())) return std::unexpected(cmd_error("Chemin de fichier non pris en charge."));
  auto mark = platform::create_private_file(spot.tmp);
  if (!mark) return std::unexpected(save_error(spot.tmp.parent_path(), mark.error()));
  (void)platform::try_lock_in_use_mark(*mark);
  spot.mark = std::move(*mark);
  return spot;
}

// The temporary file, now whole, flushed and renamed onto the target, which becomes the
// document's file. On failure the temporary file goes and the document is unchanged.
Result<void> complete_save(CampaignDoc& doc, SaveSpot& spot) {
  const fs::path& tmp = spot.tmp;
  auto fail_with = [&](CmdError e) -> Result<void> {
    remove_temporary(tmp);
    return std::unexpected(std::move(e));
  };
  if (auto r = platform::flush_file(tmp); !r) return fail_with(save_error(tmp.parent_path(), r.error()));
  auto stamp = file_stamp_of(tmp);  // a rename keeps the inode and the times: the file as we leave it
  if (auto r = platform::rename_replacing(tmp, spot.written); !r)
    return fail_with(cmd_error(
        "Enregistrement impossible (le fichier est peut-être ouvert dans un autre programme) : {e}", {{"e", r.error()}}));
  // The file keeps its permission bits (and owner, where we may), given only once it has its
  // name: a save killed before that leaves a copy of the recipients that only its owner reads.
  if (spot.replacing) {
    (void)!::fchown(spot.mark.fd(), spot.before.st_uid, spot.before.st_gid);
    (void)!::fchmod(spot.mark.fd(), spot.before.st_mode & 07777);
  }
  remove_temporary(tmp);  // only the side files SQLite may have left: the file itself is renamed
  spot.mark.close();
  remove_abandoned_save_files(spot.written);

  const fs::path& target = spot.target;
  if (!(doc.path && spot.same_file && !doc.cloud)) {
    release_file_lock(doc);
    (void)take_file_lock(doc, target);  // a save reports no foreign holder
    doc.path = target;
    doc.cloud.reset();
    doc.suggested_cloud.reset();
    doc.work_info_file.close();
    doc.work_info_file = write_work_info(doc.work_path, target, std::nullopt);
  } else {
    mark_campaign_file(doc, target);  // the file is the one just written
  }
  doc.file_stamp = stamp;
  note_sent_baseline(doc);
  // Rows changed since the last step (an anonymisation) are settled in the history first: its
  // later bookkeeping would otherwise move the change count past the clean point just taken.
  (void)close_undo_step(doc);
  mark_clean(doc);
  doc.forced_dirty = false;
  return {};
}

}  // namespace

Result<void> save_document_to(CampaignDoc& doc, const std::optional<fs::path>& given, OverOthers over) {
  TRY(refuse_damaged_copy(doc));
  record_personal_edits(doc);  // the record follows the list the file now holds
  auto spot = TRY(prepare_save(&doc, given, over));
  if (auto r = vacuum_into(doc, spot.tmp); !r) {
    remove_temporary(spot.tmp);
    return std::unexpected(r.error());
  }
  return complete_save(doc, spot);
}

Result<void> save_document_beside(CampaignDoc& doc, const std::function<void()>& reads) {
  // The copy's connection sees what is committed: with a transaction open, the document is saved
  // as a plain save does, then read. It has the document's settings (its synchronous level goes to
  // the copy) and is opened for writing, though it writes nothing: SQLite copies from a read-only
  // connection many times slower.
  std::optional<sqlite::Connection> reader;
  if (!doc.conn.in_transaction())
    if (auto opened = sqlite::Connection::open_read_write(doc.work_path); opened && apply_connection_pragmas(*opened))
      reader = std::move(*opened);
  if (!reader) {
    TRY(save_document_to(doc, std::nullopt));
    reads();
    return {};
  }
  TRY(refuse_damaged_copy(doc));
  record_personal_edits(doc);
  auto spot = TRY(prepare_save(&doc, std::nullopt, OverOthers::keep));
  if (!base::is_valid_utf8(spot.tmp.string())) {
    remove_temporary(spot.tmp);
    return std::unexpected(cmd_error("Chemin de fichier non pris en charge."));
  }
  Result<void> copied;
  std::thread copier;
  struct Joined {
    std::thread& t;
    ~Joined() {
      if (t.joinable()) t.join();
    }
  } joined{copier};
  try {
    copier = std::thread([&] { copied = copy_into(*reader, spot.tmp); });
  } catch (const std::system_error&) {
    copied = copy_into(*reader, spot.tmp);  // no thread: copied before the reads
  }
  reads();
  if (copier.joinable()) copier.join();
  if (!copied) {
    remove_temporary(spot.tmp);
    return std::unexpected(copied.error());
  }
  return complete_save(doc, spot);
}

namespace {

// What a campaign forgets of its sending history.
std::string forgetting_sql() {
  return fmt::format(
      "DELETE FROM events; DELETE FROM sending_recipients; DELETE FROM sendings; DELETE FROM settings WHERE key IN {}; "
      "{} WHERE {};",
      forgotten_settings, unmark_rows, marked_rows);
}

// A copy of the document that forgets its sending history, still pending.
Result<NewCampaign> new_campaign_copy(CampaignDoc& doc, const fs::path& work_dir) {
  auto forgetting = TRY(store::db(read_forgetting(doc.conn)));
  auto copy = TRY(copy_pending(work_dir, doc, &forgetting));
  return NewCampaign{std::move(copy), forgetting.had};
}

}  // namespace

Result<bool> reset_tracking(CampaignDoc& doc) {
  // Only the rows that carry a mark are rewritten: a list never sent is not written out again.
  // The look for marks reads the whole table: mapped, its pages are not copied through the cache.
  auto mapped = TRY(store::db(doc.conn.query_int64("PRAGMA mmap_size")));
  TRY(store::db(doc.conn.exec("PRAGMA mmap_size = 2147418112")));
  struct Unmap {
    sqlite::Connection& conn;
    std::int64_t size;
    ~Unmap() { (void)conn.exec(fmt::format("PRAGMA mmap_size = {}", size)); }
  } unmap{doc.conn, mapped.value_or(0)};
  auto tx = TRY(store::db(sqlite::Transaction::begin(doc.conn)));
  auto had = TRY(store::db(doc.conn.query_int64(
      "SELECT EXISTS (SELECT 1 FROM sendings) OR EXISTS (SELECT 1 FROM settings WHERE key = 'tracking')")));
  const auto before = doc.conn.total_changes();
  TRY(store::db(doc.conn.exec(forgetting_sql())));
  const bool forgot = doc.conn.total_changes() != before;
  TRY(store::db(renew_identity_in(doc.conn, new_token())));
  TRY(store::db(tx.commit()));
  TRY(rebuild_undo_triggers(doc));
  // The view is read again only when something it may show (a state, a sent mark, an event) went.
  if (forgot) TRY(refresh_view_ids(doc));
  return had.value_or(0) != 0;
}

Result<NewCampaign> save_as_new_campaign(CampaignDoc& doc, const fs::path& work_dir, const fs::path& target) {
  TRY(refuse_damaged_copy(doc));
  auto spot = TRY(prepare_save(nullptr, target, OverOthers::keep));
  struct Leftover {
    SaveSpot& spot;
    bool armed = true;
    ~Leftover() {
      if (armed) remove_temporary(spot.tmp);
    }
  } leftover{spot};
  const fs::path folder = spot.tmp.parent_path();
  auto forgetting = TRY(store::db(read_forgetting(doc.conn)));
  // The saved file is written first, straight beside its target; the working copy is its bytes,
  // copied while the file goes to disk, instead of after.
  // Pending until saved: a crash meanwhile must not offer this copy beside the source's own.
  auto work_path = TRY(new_work_path(work_dir));
  auto pending = mark_pending(work_path);
  // Without a history to leave behind, the saved file is the document's pages as they lie, with
  // the forgetting done in it, written to disk as it goes: a copy of bytes in place of SQLite's
  // rebuild of every table. The working copy is then its bytes, as below.
  auto compact = [&]() -> sqlite::DbResult<bool> {
    if (TRY(history_is_empty(doc.conn))) {
      MarkLook look;
      const int outs[] = {spot.mark.fd()};
      if (TRY(copy_pages_as_they_lie(doc, outs, look))) {
        FlushAlong along;
        along.start(spot.tmp);
        return forget_in_page_copy(spot.tmp, forgetting, MarkLook::said_marked(look.rows_marked()));
      }
    }
    return write_forgetting_copy(doc, spot.tmp, forgetting);
  }();
  if (!compact) {
    remove_work_files(work_path);
    return std::unexpected(copy_out_error(folder, compact.error()));
  }
  SideFlush flush;
  if (*compact) flush.start(spot.tmp);
  auto copied = copy_pending_from(work_path, std::move(pending), doc, spot.tmp);
  auto flushed = flush.finish();
  NewCampaign made{TRY(std::move(copied)), forgetting.had};
  auto& copy = made.doc;
  auto fail_with = [&](CmdError e) -> Result<NewCampaign> {
    close_document(std::move(copy));
    return std::unexpected(std::move(e));
  };
  if (!flushed) return fail_with(save_error(folder, flushed.error()));
  if (!*compact) {
    // The forgetting freed a page: the file is written again, compact, from the copy.
    remove_quietly(spot.tmp.string() + "-journal");
    if (::ftruncate(spot.mark.fd(), 0) != 0 || ::lseek(spot.mark.fd(), 0, SEEK_SET) != 0)
      return fail_with(save_error(folder, platform::system_error_text(errno)));
    if (auto r = vacuum_into(copy, spot.tmp); !r) return fail_with(r.error());
  }
  leftover.armed = false;  // the save removes its temporary file itself from here
  if (auto r = complete_save(copy, spot); !r) return fail_with(r.error());
  // Still pending: it is settled once it replaces the source (install_document), so that a crash
  // in between finds one copy of the campaign, not two.
  return made;
}

Result<NewCampaign> copy_as_new_campaign(CampaignDoc& doc, const fs::path& work_dir) {
  return new_campaign_copy(doc, work_dir);
}

void close_document(CampaignDoc&& doc) {
  CampaignDoc gone = std::move(doc);
  release_file_lock(gone);
  gone.conn.close();
  gone.work_info_file.close();
  if (!gone.work_path.empty()) remove_work_files(gone.work_path);
}

void close_current_document(CampaignDoc&& doc) {
  doc.lock_path.reset();
  close_document(std::move(doc));
}

void install_document(DocSlot& slot, CampaignDoc&& doc) {
  auto old = std::exchange(slot.doc, std::make_shared<CampaignDoc>(std::move(doc)));
  if (!old) {
    settle_work_copy(*slot.doc);
    return;
  }
  auto& now = *slot.doc;
  // One rename makes the new copy the live one and the old one abandoned: its pending mark, still
  // locked by us, becomes the old copy's. A process ended before it finds the old copy whole and
  // the new one abandoned; after it, the new one whole and the old one abandoned, however far
  // the old one's removal went. Never both, never neither.
  if (now.pending_mark && !old->work_path.empty()) {
    fs::path from = now.work_path, to = old->work_path;
    if (::rename(from.replace_extension("pending").c_str(), to.replace_extension("pending").c_str()) == 0)
      old->pending_mark = std::move(now.pending_mark);
  }
  // Another name of the same file (a hard link) has a lock file of its own, which the old one releases.
  if (old->path && now.path && same_lock_file(*old->path, *now.path)) {
    // The new document found our own line: what the old one found there holds for it, as long
    // as that instance is still there.
    auto found = std::move(old->lock_found);
    auto held = std::move(old->held_by);
    const bool gone = old->lock_found_gone;
    close_current_document(std::move(*old));
    if (found && !now.lock_found && now.lock_path && (gone || others_hold_lock(now))) {
      now.lock_found = std::move(found);
      now.held_by = std::move(held);
      now.lock_found_gone = gone;
    }
  } else {
    close_document(std::move(*old));
  }
  settle_work_copy(now);
}

Result<CampaignDoc> open_downloaded_campaign(const fs::path& work_dir, std::string_view bytes, const CloudRef& ref) {
  std::error_code ec;
  ec = platform::create_private_folders(work_dir);
  if (ec) return std::unexpected(work_folder_error(ec.message()));
  fs::path download = work_dir / (new_token() + ".download");
  if (auto w = platform::write_regular_file(download, bytes); !w) {
    remove_quietly(download);
    return std::unexpected(cmd_error("Copie de la campagne téléchargée impossible : {e}", {{"e", w.error()}}));
  }
  auto doc = open_as_work_copy(work_dir, download);
  remove_quietly(download);
  if (!doc) return doc;
  doc->work_info_file = write_work_info(doc->work_path, std::nullopt, ref);
  settle_work_copy(*doc);
  doc->cloud = ref;
  note_sent_baseline(*doc);
  return doc;
}

Result<std::string> prepare_upload_copy(CampaignDoc& doc) {
  fs::path upload = doc.work_path;
  upload.replace_extension("upload");
  remove_quietly(upload);
  TRY(vacuum_into(doc, upload));
  auto bytes = platform::read_regular_file(upload, std::size_t{1} << 40);
  remove_quietly(upload);
  if (!bytes) return std::unexpected(cmd_error("Préparation de l'envoi impossible : {e}", {{"e", bytes.error()}}));
  return std::move(*bytes);
}

void mark_saved_to_cloud(CampaignDoc& doc, const CloudRef& ref) {
  release_file_lock(doc);
  doc.path.reset();
  doc.suggested_path.reset();
  doc.suggested_cloud.reset();
  doc.work_info_file.close();
  doc.work_info_file = write_work_info(doc.work_path, std::nullopt, ref);
  doc.cloud = ref;
  note_sent_baseline(doc);
  mark_clean(doc);
  doc.forced_dirty = false;
}

Result<void> set_suggested_name(CampaignDoc& doc, std::string_view name) {
  if (doc.path || doc.cloud)
    return std::unexpected(cmd_error("Cette campagne a déjà son fichier : utilisez « Enregistrer sous »."));
  if (doc.suggested_cloud) {
    auto checked = TRY(check_cloud_name(name, campaign_extension, true));
    doc.suggested_cloud->name = std::move(checked);
    return {};
  }
  auto checked = TRY(check_cloud_name(name, campaign_extension, false));
  if (!doc.suggested_path)
    doc.suggested_path = fs::path(checked);
  else
    doc.suggested_path->replace_filename(checked);
  return {};
}

std::string untitled_name() {
  return i18n::fill_placeholders(i18n::translate("Sans titre.{ext}"), {{"ext", std::string(campaign_extension)}});
}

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

fs::path normal_path(const fs::path& p) {
  std::error_code ec;
  fs::path abs = fs::absolute(p, ec);
  if (ec) abs = p;
  return abs.lexically_normal();
}

bool same_path(const fs::path& a, const fs::path& b) { return normal_path(a) == normal_path(b); }

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ea, eb, eq;
  if (fs::exists(a, ea) && fs::exists(b, eb)) {
    bool same = fs::equivalent(a, b, eq);
    if (!eq) return same;
  }
  return same_path(a, b);
}

std::string work_db_path_text(const CampaignDoc& doc) { return doc.work_path.string(); }

}  // namespace ruvarivedo::store
