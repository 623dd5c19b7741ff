#include "campaign/store/document/recents.hpp"

#include <sys/stat.h>

#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "base/rfc3339.hpp"
#include "base/try.hpp"
#include "campaign/store/file/campaign_source.hpp"
#include "campaign/store/file/db_result.hpp"
#include "campaign/store/file/schema.hpp"
#include "campaign/store/file/lock_file.hpp"
#include "campaign/store/file/saved_elsewhere.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "campaign/store/document/open_doc.hpp"
#include "i18n/text.hpp"
#include "platform/file_lock.hpp"
#include "platform/private_files.hpp"

namespace ruvarivedo::store {
namespace fs = std::filesystem;

namespace {

std::string utc_text(std::time_t t) { return base::utc_text(std::chrono::sys_seconds(std::chrono::seconds(t))); }

using Stamp = base::DateTimeText;

// An RFC 3339 date-time as stored in a sending row; no space between date and time there.
std::optional<Stamp> parse_rfc3339(std::string_view s) { return base::parse_date_time(s, {.space_separator = false}); }

bool later(const Stamp& a, const Stamp& b) { return a.utc != b.utc ? a.utc > b.utc : a.frac_ns > b.frac_ns; }

// Cloud keys are identities, not paths: they match exactly.
bool same_recent_path(std::string_view a, std::string_view b) {
  if (a.starts_with("cloud:") || b.starts_with("cloud:")) return a == b;
  return same_path(fs::path(a), fs::path(b));
}

bool valid_work_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

void remove_file_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

CmdError in_use_error() {
  return cmd_error("Cette copie de récupération est ouverte par une autre instance d'Ruvarivedo.");
}

}  // namespace

std::string now_rfc3339_utc() { return utc_text(std::time(nullptr)); }

std::optional<std::string> file_modified_rfc3339(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return utc_text(st.st_mtime);
}

// ---------------------------------------------------------------- recents

std::vector<Recent> read_recents(const fs::path& recents_file) {
  auto text = platform::read_regular_file(recents_file, 4 << 20);
  if (!text) return {};
  auto list = parse_recents(*text);
  return list ? std::move(*list) : std::vector<Recent>{};
}

void write_recents(const fs::path& recents_file, const std::vector<Recent>& list) {
  std::error_code ec;
  ec = platform::create_private_folders(recents_file.parent_path());
  // Through a temporary file: a crash while writing must not leave half a list.
  (void)platform::write_file_atomically(recents_file, recents_text(list));
}

void add_recent(const fs::path& recents_file, Recent entry) {
  auto list = read_recents(recents_file);
  std::erase_if(list, [&](const Recent& r) { return same_recent_path(r.path, entry.path); });
  list.insert(list.begin(), std::move(entry));
  if (list.size() > max_recents) list.resize(max_recents);
  write_recents(recents_file, list);
}

void add_recent_file(const fs::path& recents_file, const fs::path& file, std::string opened_at) {
  add_recent(recents_file, Recent{file.string(), std::move(opened_at), std::nullopt});
}

void add_recent_cloud(const fs::path& recents_file, std::string account, std::string folder, std::string name,
                      std::string opened_at) {
  CloudRef ref = new_cloud_ref(std::move(account), std::move(folder), std::move(name));
  add_recent(recents_file, Recent{cloud_doc_key(ref), std::move(opened_at), ref});
}

void recents_forget(const fs::path& recents_file, std::string_view path) {
  auto list = read_recents(recents_file);
  std::erase_if(list, [&](const Recent& r) { return same_recent_path(r.path, path); });
  write_recents(recents_file, list);
}

void remove_save_leftovers_of_recents(const fs::path& recents_file) {
  for (const auto& r : read_recents(recents_file)) {
    if (r.cloud || r.path.empty()) continue;
    const fs::path file(r.path);
    std::error_code ec;
    if (!file.is_absolute() || !fs::is_directory(file.parent_path(), ec)) continue;
    remove_abandoned_save_files(file);
  }
}

std::vector<RecentEntry> recents_list(const fs::path& recents_file, const std::optional<std::string>& account) {
  std::vector<RecentEntry> out;
  for (auto& r : read_recents(recents_file)) {
    if (r.cloud) {
      if (!account || *account != r.cloud->account) continue;
      out.push_back(RecentEntry{r.path, r.cloud->name, cloud_folder_label(*r.cloud), r.opened_at, true, r.cloud});
      continue;
    }
    fs::path p(r.path);
    std::error_code ec;
    auto st = fs::status(p, ec);
    bool exists = !ec && fs::exists(st);
    out.push_back(RecentEntry{r.path, p.filename().string(), p.parent_path().string(), r.opened_at, exists, std::nullopt});
  }
  return out;
}

// ---------------------------------------------------------------- summaries

std::optional<RecentSummary> summarize_campaign_file(const fs::path& file) {
  auto conn = open_for_summary(file);
  if (!conn) return std::nullopt;
  auto count = conn->query_int64("SELECT COUNT(*) FROM recipients");
  if (!count || !*count) return std::nullopt;
  RecentSummary s;
  s.path = file.string();
  s.recipients = **count;
  auto msg = conn->query_int64(
      "SELECT TRIM(COALESCE(subject, '')) <> '' AND TRIM(COALESCE(html, '')) <> '' FROM message WHERE id = 1");
  s.has_message = msg && *msg && **msg != 0;

  auto now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
  const Stamp now{std::chrono::sys_seconds(std::chrono::seconds(now_ns / 1'000'000'000)), now_ns % 1'000'000'000, 0};
  std::optional<Stamp> next, last;
  if (auto st = conn->prepare("SELECT status, requested_at, scheduled_for FROM sendings WHERE kind IN ('real', "
                              "'legacy') AND status NOT IN ('cancelled', 'error')")) {
    for (;;) {
      auto row = st->step();
      if (!row || !*row) break;
      std::optional<Stamp> at;
      if (st->column_type(2) == SQLITE_TEXT) at = parse_rfc3339(st->text_view(2));
      if (!at && st->column_type(1) == SQLITE_TEXT) at = parse_rfc3339(st->text_view(1));
      if (!at) continue;
      bool scheduled = st->column_type(0) == SQLITE_TEXT && st->text_view(0) == "scheduled";
      if (later(*at, now)) {
        if (scheduled) {
          ++s.upcoming;
          if (!next || later(*next, *at)) next = at;
        }
      } else if (!last || later(*at, *last)) {
        last = at;
      }
    }
  }
  if (next) s.next_scheduled = base::date_time_text(*next);
  if (last) s.last_sent = base::date_time_text(*last);
  s.modified_at = file_modified_rfc3339(file);
  return s;
}

std::vector<RecentSummary> recents_summary(const std::vector<std::string>& paths) {
  std::vector<RecentSummary> out;
  for (const auto& p : paths) {
    if (auto s = summarize_campaign_file(p)) {
      s->path = p;
      out.push_back(std::move(*s));
    }
  }
  return out;
}

// ---------------------------------------------------------------- orphans

namespace {

// `<id>.<ext>` beside a working copy.
fs::path beside(const fs::path& db, const char* ext) {
  fs::path p = db;
  return p.replace_extension(ext);
}

bool exists_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// The recipients of a working copy; none when it cannot be read.
std::optional<std::int64_t> count_work_rows(const fs::path& db) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(db, ec))) return std::nullopt;
  auto conn = sqlite::Connection::open_read_only(db);
  if (!conn) return std::nullopt;
  auto rows = conn->query_int64("SELECT COUNT(*) FROM recipients");
  if (!rows || !*rows) return std::nullopt;
  return **rows;
}

// Whether a real sending was still in progress in a working copy: the loop leaves its batch
// "pending" until it ends, and only a reopening settles it.
bool has_pending_sending(const fs::path& db) {
  auto conn = sqlite::Connection::open_read_only(db);
  if (!conn) return false;
  auto pending = conn->query_int64("SELECT EXISTS (SELECT 1 FROM sendings WHERE kind = 'real' AND status = 'pending')");
  return pending && *pending && **pending != 0;
}

}  // namespace

std::vector<fs::path> work_copy_sources(const fs::path& work_dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::directory_iterator it(work_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".json") continue;
    auto file = platform::open_read_write(it->path(), false);
    if (!file) continue;
    if (auto text = platform::read_content(*file))
      if (auto info = parse_work_info(*text); info && info->source) out.push_back(*info->source);
  }
  return out;
}

std::vector<WorkOrphan> work_orphans(const fs::path& work_dir) {
  std::error_code ec;
  // Copies whose making was cut short by the end of their process: nothing needs them.
  remove_abandoned_stages(work_dir);
  for (fs::directory_iterator it(work_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".pending") continue;
    auto file = platform::open_read_write(it->path(), false);
    if (!file || !platform::try_lock_exclusive(*file)) continue;  // still being made
    remove_work_files(beside(it->path(), "db"));
  }
  return listed_work_orphans(work_dir);
}

std::vector<WorkOrphan> listed_work_orphans(const fs::path& work_dir) {
  std::vector<WorkOrphan> out;
  std::error_code ec;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(work_dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  for (const auto& entry : entries) {
    // A copy still being made is not offered yet.
    const bool is_sidecar = entry.extension() == ".json" && !exists_no_follow(beside(entry, "pending"));
    // A copy without sidecar (left by an earlier version) is offered as an untitled campaign.
    const bool bare_copy = entry.extension() == ".db" && !exists_no_follow(beside(entry, "json")) &&
                           !exists_no_follow(beside(entry, "pending"));
    if (!is_sidecar && !bare_copy) continue;
    const fs::path db = beside(entry, "db");
    if (!exists_no_follow(db)) continue;
    std::optional<WorkInfo> info;
    if (is_sidecar) {
      auto file = platform::open_read_write(entry, false);
      if (!file) continue;
      if (!platform::try_lock_exclusive(*file)) continue;  // a running document holds it
      platform::unlock(*file);
      if (auto text = platform::read_content(*file)) info = parse_work_info(*text);
    } else {
      info = WorkInfo{};
    }
    WorkOrphan o;
    o.id = entry.stem().string();
    o.modified_at = file_modified_rfc3339(db);
    auto rows = count_work_rows(db);
    // What cannot be read is still listed, so that it can be discarded rather than kept for ever.
    if (!info || !rows) o.state = "damaged";
    o.rows = rows.value_or(0);
    if (rows) o.interrupted_sending = has_pending_sending(db);
    if (!info) info = WorkInfo{};
    if (info->source && info->source->has_filename())
      o.file_name = info->source->filename().string();
    else if (info->cloud)
      o.file_name = info->cloud->name;
    else if (info->suggested && info->suggested->has_filename())
      o.file_name = info->suggested->filename().string();
    else
      o.file_name = untitled_name();
    if (info->source)
      o.source = info->source->string();
    else if (info->cloud)
      o.source = cloud_folder_label(*info->cloud) + " \u203a " + info->cloud->name;
    o.source_path = info->source;
    o.cloud = info->cloud;
    out.push_back(std::move(o));
  }
  return out;
}

nlohmann::json work_orphan_json(const WorkOrphan& o) {
  auto opt = [](const std::optional<std::string>& t) { return t ? nlohmann::json(*t) : nlohmann::json(nullptr); };
  return nlohmann::json{{"id", o.id},     {"fileName", o.file_name}, {"source", opt(o.source)},
                        {"modifiedAt", opt(o.modified_at)}, {"rows", o.rows}, {"state", o.state},
                        {"interruptedSending", o.interrupted_sending}};
}

std::optional<WorkOrphan> recovery_copy_of(const fs::path& work_dir, const fs::path& file) {
  for (auto& o : work_orphans(work_dir))
    if (o.state == "ok" && o.source_path && same_path(*o.source_path, file)) return std::move(o);
  return std::nullopt;
}

std::optional<WorkOrphan> recovery_copy_of_cloud(const fs::path& work_dir, std::string_view account,
                                                 std::string_view folder, std::string_view name) {
  auto trimmed = [](std::string_view f) {
    while (f.size() > 1 && f.back() == '/') f.remove_suffix(1);
    return f;
  };
  for (auto& o : work_orphans(work_dir))
    if (o.state == "ok" && !o.source_path && o.cloud && o.cloud->account == account &&
        trimmed(o.cloud->folder) == trimmed(folder) && o.cloud->name == name)
      return std::move(o);
  return std::nullopt;
}

Result<fs::path> find_work_entry(const fs::path& work_dir, std::string_view id) {
  if (!valid_work_id(id)) return std::unexpected(cmd_error("Copie de récupération inconnue."));
  fs::path db = work_dir / (std::string(id) + ".db");
  std::error_code ec;
  auto st = fs::status(db, ec);
  if (ec || !fs::exists(st)) return std::unexpected(cmd_error("Copie de récupération introuvable."));
  return db;
}

Result<CampaignDoc> recover_work_copy(const fs::path& work_dir, std::string_view id) {
  auto db = TRY(find_work_entry(work_dir, id));
  fs::path sidecar = db;
  sidecar.replace_extension("json");
  // A copy left without sidecar is adopted as an untitled campaign, with a sidecar of its own.
  const bool bare = !exists_no_follow(sidecar) && !exists_no_follow(beside(db, "pending"));
  auto file = platform::open_read_write(sidecar, bare);
  if (!file) return std::unexpected(cmd_error("Copie de récupération illisible."));
  // Held from here on, so no other instance can adopt or delete the copy meanwhile.
  if (!platform::try_lock_exclusive(*file)) return std::unexpected(in_use_error());
  std::optional<WorkInfo> info;
  if (bare) {
    info = WorkInfo{};
  } else if (auto text = platform::read_content(*file)) {
    info = parse_work_info(*text);
  }
  if (!info) return std::unexpected(cmd_error("Copie de récupération illisible."));

  auto doc = open_campaign_db(db);
  // A copy left by a crash may have lost pages with it: it is read whole once before it can be
  // saved over the campaign's file, which would otherwise take its damage as it lies.
  if (doc) {
    auto whole = store::db(doc->conn.query_text("PRAGMA quick_check(1)"));
    if (!whole)
      doc = std::unexpected(std::move(whole.error()));
    else if (whole->value_or("") != "ok")
      doc = std::unexpected(damaged_file_error());
  }
  if (!doc) {
    if (bare) remove_file_quietly(sidecar);  // it stays as it was found
    return doc;  // the lock goes with `file`; the sidecar is untouched
  }
  info->pid = platform::process_id();
  if (auto t = work_info_text(*info)) (void)platform::replace_content(*file, *t);
  doc->work_info_file = std::move(*file);
  if (info->source) {
    std::error_code ec;
    if (fs::exists(*info->source, ec)) {
      (void)take_file_lock(*doc, *info->source);
      // Saved before the stop, the file already knows the copy's sendings: only what is sent from
      // here on is news to it.
      if (file_holds_sent(*doc, *info->source).value_or(false)) note_sent_baseline(*doc);
    }
  }
  doc->path = info->source;
  doc->cloud = info->cloud;
  // A campaign that never had a file keeps the place proposed for it (a converted one's name).
  if (!info->source && !info->cloud) doc->suggested_path = info->suggested;
  doc->forced_dirty = true;
  return doc;
}

Result<void> work_discard(const fs::path& work_dir, std::string_view id) {
  auto db = TRY(find_work_entry(work_dir, id));
  fs::path sidecar = db;
  sidecar.replace_extension("json");
  if (auto file = platform::open_read_write(sidecar, false)) {
    // Deleting a copy that a running instance uses would destroy its unsaved work.
    if (!platform::try_lock_exclusive(*file)) return std::unexpected(in_use_error());
    remove_work_files(db);
    return {};
  }
  remove_work_files(db);
  return {};
}

}  // namespace ruvarivedo::store
