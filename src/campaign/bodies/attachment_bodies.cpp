/*
 * Serves the attachments dialog: shared files, the pattern for one file per recipient, and the
 * list of files put in the Cloud. Bodies that change something do so under the campaign lock and
 * rebuild the whole state in the same hold, so the reply matches what was just stored. Adding and
 * uploading work in three stages: note which campaign is open, read the files (and send them) with
 * the lock free, then take the lock again and go on only if the noted campaign is still the open
 * one.
 */
#include "campaign/bodies/attachment_bodies.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <system_error>

#include "account/api_client.hpp"
#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/message/attachments.hpp"
#include "campaign/store/file/db_result.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/message/personal_attachments.hpp"
#include "campaign/store/document/recents.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/sqlite/sqlite.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "i18n/system_error.hpp"
#include "i18n/text.hpp"
#include "options/regular_file.hpp"

namespace ruvarivedo::bodies {
namespace {

namespace fs = std::filesystem;
using store::CampaignDoc;

// The recipients whose personal files are looked at: each valid address once, first row first.
Result<std::vector<store::AddressedRecipient>> attachment_valid_recipients(store::sqlite::Connection& conn) {
  // Cells are selected in the order of list_columns, after the address, so cell 0 of a recipient
  // is column 1 of the result row.
  auto columns = TRY(store::list_columns(conn));
  std::string sql = "SELECT email";
  for (const auto& c : columns) sql += ", " + store::quoted_column(c.id);
  // The inner query looks at valid rows only, so an invalid row never hides a later valid one.
  // With rows 3 and 7 sharing a key, row 3 is taken; if row 3 is invalid, row 7 is.
  sql += " FROM recipients r WHERE syntax_ok = 1 AND id = (SELECT MIN(id) FROM recipients r2 WHERE r2.syntax_ok = 1 "
         "AND r2.email_key = r.email_key) ORDER BY id";
  auto st = TRY(store::db(conn.prepare(sql)));
  std::vector<store::AddressedRecipient> out;
  while (true) {
    if (!TRY(store::db(st.step()))) break;
    store::AddressedRecipient r{st.text(0), {}};
    // A NULL cell becomes empty text rather than being skipped, which keeps the cells aligned with
    // the columns.
    for (int i = 1; i < st.column_count(); ++i) r.cells.push_back(st.opt_text(i).value_or(""));
    out.push_back(std::move(r));
  }
  return out;
}

// Must run with the campaign locked, as it reads through the document's connection. The recipients
// are loaded only when a pattern is set; without one, `personal` stays empty. `errors` and
// `uploaded` are left unset for the one caller that fills each.
Result<records::AttachmentsState> attachments_state(CampaignDoc& doc) {
  std::optional<store::PersonalCheck> personal;
  auto pattern = TRY(store::get_personal_attachment(doc.conn));
  if (pattern) {
    auto recipients = TRY(attachment_valid_recipients(doc.conn));
    personal = TRY(store::check_personal_attachments(doc, *pattern, recipients));
  }
  auto attachments = TRY(message::list_attachments(doc.conn));
  auto cloud = TRY(store::get_setting(doc, "cloudFiles"));
  auto info = TRY(refreshed_info(doc));
  return records::AttachmentsState{
      .attachments = std::move(attachments),
      .cloudFiles = cloud && cloud->is_array() ? cloud->get<std::vector<json>>() : std::vector<json>{},
      .info = std::move(info),
      .personal = std::move(personal),
      .errors = std::nullopt,
      .uploaded = std::nullopt};
}

// The name of a path as the user sees it; "fichier" when it has none.
std::string attachment_file_name_of(const fs::path& p) {
  // A path ending in a slash has an empty file name, so it takes the fallback too.
  std::string name = p.filename().string();
  if (name.empty() || name == "." || name == "..") return i18n::translate_owned("fichier");
  return name;
}

// What the Cloud never takes from a campaign: hidden files and the kinds a web server runs.
bool refused_for_cloud(const std::string& name) {
  if (name.starts_with(".")) return true;
  // Only the text after the last dot counts, lowered for ASCII letters: "photo.jpg.PHP" gives
  // "php" and is refused, while "php.txt" gives "txt" and passes. A name without a dot has no
  // extension and passes.
  const auto dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
  for (auto& ch : ext)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch + 32);
  for (std::string_view bad : {"js", "exe", "bat", "cmd", "com", "scr", "msi", "php", "vbs", "phtml", "htaccess"})
    if (ext == bad) return true;
  return false;
}

// In bytes, 20 971 520. Both checks use a strict comparison, so a file of exactly this size is
// accepted.
constexpr std::int64_t cloud_file_limit = 20 * 1048576;

// The cloudFiles setting as a list; any other stored value counts as empty.
Result<json> cloud_files_of(CampaignDoc& doc) {
  auto stored = TRY(store::get_setting(doc, "cloudFiles"));
  return stored && stored->is_array() ? *stored : json::array();
}

// Every entry with this address is dropped, duplicates included. Entries that are not objects or
// have no "url" are kept as they are, and the input list is not changed.
json without_url(const json& files, const std::string& url) {
  json kept = json::array();
  for (const auto& f : files)
    if (!(f.is_object() && f.contains("url") && f["url"] == url)) kept.push_back(f);
  return kept;
}

}  // namespace

Result<records::AttachmentsState> attachments_list(DocCallContext& ctx) { return with_open_doc(ctx.doc, attachments_state); }

Result<records::AttachmentsState> attachment_add(DocCallContext& ctx, records::PathsArgs&& a) {
  // Which campaign the files are for: they are read before the lock is taken.
  std::optional<std::string> campaign;
  {
    // The guard lives only in this block. With an unusable slot or no campaign the name stays
    // unset, and the refusal comes from with_open_doc after the reading.
    auto guard = lock_usable(ctx.doc);
    if (guard && guard->doc()) campaign = store::work_db_path_text(*guard->doc());
  }
  std::vector<std::string> errors;
  std::vector<std::pair<std::string, std::string>> files;
  for (const auto& text : a.paths) {
    fs::path path(text);
    std::string name = attachment_file_name_of(path);
    // Asked before the file is opened, because opening a named pipe for reading would wait for a
    // writer.
    if (auto special = options::refuse_special_file(path); !special) {
      errors.push_back(special.error().message);
      continue;
    }
    // stat follows symbolic links, so the kind and size checked are those of the target.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      errors.push_back(i18n::user_message("« {name} » est illisible : {e}", {{"name", name}, {"e", i18n::system_error_text(errno)}}));
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      errors.push_back(i18n::user_message("« {name} » est un dossier.", {{"name", name}}));
      continue;
    }
    if (st.st_size > message::attachment_limit) {  // never read: its size is enough to refuse it
      errors.push_back(message::oversize_refusal(name, st.st_size).message);
      continue;
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    if (in) bytes.assign(std::istreambuf_iterator<char>(in), {});
    // A stream that could not be opened has its fail bit set without the end-of-file bit and is
    // caught here. An empty file opens normally and goes on with zero bytes.
    if (!in && !in.eof()) {
      // An errno of 0 would be worded as a success, so EIO replaces it.
      errors.push_back(
          i18n::user_message("« {name} » est illisible : {e}", {{"name", name}, {"e", i18n::system_error_text(errno ? errno : EIO)}}));
      continue;
    }
    if (std::int64_t(bytes.size()) > message::attachment_limit) {  // grew while it was read
      errors.push_back(message::oversize_refusal(name, std::int64_t(bytes.size())).message);
      continue;
    }
    files.emplace_back(std::move(name), std::move(bytes));
  }
  // Passing ctx.doc and not ctx selects the store's frame, which receives no CallFront: begin_hold
  // and end_hold do not run around this work.
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<records::AttachmentsState> {
    // The path of the work copy identifies the campaign. It is compared under the new lock, since
    // another campaign may have been opened while the lock was free.
    if (campaign && *campaign != store::work_db_path_text(doc))
      return std::unexpected(
          cmd_error("La campagne a changé pendant la lecture des fichiers : aucun fichier n'a été joint."));
    // A refused file adds its message and the loop goes on, so one bad file does not keep the
    // others out. These messages follow those of the reading stage in the same list.
    for (const auto& [name, bytes] : files)
      if (auto added = message::add_attachment(doc.conn, name, bytes); !added) errors.push_back(added.error().message);
    auto state = TRY(attachments_state(doc));
    state.errors = std::move(errors);
    return state;
  });
}

Result<records::AttachmentsState> attachment_rename(DocCallContext& ctx, records::AttachmentRenameArgs&& a) {
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<records::AttachmentsState> {
    TRY(message::rename_attachment(doc.conn, a.id, a.name));
    return attachments_state(doc);
  });
}

Result<records::AttachmentsState> attachment_remove(DocCallContext& ctx, records::IdArg&& a) {
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<records::AttachmentsState> {
    TRY(message::remove_attachment(doc.conn, a.id));
    return attachments_state(doc);
  });
}

// The lock is held only to read the row: a slow viewer never holds the campaign.
Result<std::nullptr_t> attachment_open(DocCallContext& ctx, records::IdArg&& a) {
  auto file = TRY(with_open_doc(ctx.doc, [&](CampaignDoc& doc) { return message::read_attachment(doc.conn, a.id); }));
  TRY(message::open_attachment_copy(ctx.work_dir, file));
  return nullptr;
}

Result<records::AttachmentsState> personal_attachment_set(DocCallContext& ctx, records::PatternArgs&& a) {
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<records::AttachmentsState> {
    // Only the pattern is stored here; attachments_state then reads it back and checks it against
    // the recipients.
    TRY(store::set_personal_attachment(doc, a.pattern));
    return attachments_state(doc);
  });
}

Result<records::AttachmentsState> personal_attachment_guess(DocCallContext& ctx, records::PathArg&& a) {
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<records::AttachmentsState> {
    // A failed guess returns before anything is stored, so the previous pattern stays.
    auto pattern = TRY(store::guess_personal_attachment(doc.conn, a.path));
    TRY(store::set_personal_attachment(doc, pattern));
    return attachments_state(doc);
  });
}

Result<records::AttachmentsState> api_cloud_upload(DocCallContext& ctx, records::PathArg&& a) {
  std::optional<std::string> campaign;
  {
    auto guard = lock_usable(ctx.doc);
    if (guard && guard->doc()) campaign = store::work_db_path_text(*guard->doc());
  }
  const fs::path path(a.path);
  // The name may end up in the stored JSON list, and nlohmann's default dump throws on text that
  // is not valid UTF-8.
  const std::string name = base::utf8_lossy(attachment_file_name_of(path));
  // Decided on the name alone, before the disk is touched.
  if (refused_for_cloud(name))
    return std::unexpected(cmd_error("« {name} » ne peut pas être déposé en ligne (type de fichier refusé).", {{"name", name}}));
  auto unreadable = [&](int err) {
    return std::unexpected(cmd_error("« {name} » est illisible : {e}", {{"name", name}, {"e", i18n::system_error_text(err ? err : EIO)}}));
  };
  TRY(options::refuse_special_file(path));
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return unreadable(errno);
  // A folder opens as a stream that fails at its first read: said before any reading.
  if (S_ISDIR(st.st_mode)) return std::unexpected(cmd_error("« {name} » est un dossier : choisissez un fichier.", {{"name", name}}));
  if (st.st_size > cloud_file_limit)
    return std::unexpected(cmd_error("« {name} » est trop lourd pour être déposé en ligne (20 Mo au plus).", {{"name", name}}));
  std::ifstream in(path, std::ios::binary);
  std::string bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), {});
  if (!in && !in.eof()) return unreadable(errno);
  if (std::int64_t(bytes.size()) > cloud_file_limit)  // grew while it was read
    return std::unexpected(cmd_error("« {name} » est trop lourd pour être déposé en ligne (20 Mo au plus).", {{"name", name}}));
  // Taken now because the bytes are moved into the upload below, after which their size can no
  // longer be relied on.
  const std::uint64_t size = bytes.size();
  auto api = TRY(require_api_access(ctx));
  // The transfer runs with no campaign lock held, so a slow network does not block other work on
  // the campaign.
  auto answer = TRY(account::api_upload(api, "/cloud/file?overwrite=true", {}, name, std::move(bytes)));
  // Success needs a non-empty text under "http". Without it nothing is noted in the campaign,
  // although the file has been sent.
  const json* link = answer.is_object() && answer.contains("http") ? &answer["http"] : nullptr;
  if (!link || !link->is_string() || link->get<std::string>().empty())
    return std::unexpected(cmd_error("Le fichier est déposé, mais le Cloud n'a pas donné de lien public."));
  const std::string url = link->get<std::string>();
  // On a missing key, operator[] adds a null, which is not a string, so the local name is used.
  // The answer is known to be an object here, since a link was found in it.
  const std::string shown = answer["name"].is_string() ? answer["name"].get<std::string>() : name;
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<records::AttachmentsState> {
    // The link belongs to the campaign the file was chosen for.
    if (campaign && *campaign != store::work_db_path_text(doc))
      return std::unexpected(cmd_error("La campagne a changé pendant l'envoi du fichier : son lien n'a pas été noté."));
    // An entry with the same address is replaced, not doubled, and the new one goes last:
    // uploading A again turns [A, B] into [B, A].
    json list = without_url(TRY(cloud_files_of(doc)), url);
    list.push_back({{"at", store::now_rfc3339_utc()}, {"name", shown}, {"size", size}, {"url", url}});
    TRY(store::set_setting(doc, "cloudFiles", list));
    auto state = TRY(attachments_state(doc));
    // Set on the reply only; the lasting trace of the upload is the list entry stored above.
    state.uploaded = url;
    return state;
  });
}

Result<records::AttachmentsState> cloud_file_forget(DocCallContext& ctx, records::UrlArgs&& a) {
  return with_open_doc(ctx.doc, [&](CampaignDoc& doc) -> Result<records::AttachmentsState> {
    // Only the campaign's list changes: no request is made to the Cloud here.
    auto files = TRY(cloud_files_of(doc));
    json list = without_url(files, a.url);
    // An address that is not in the list causes no write.
    if (list != files) TRY(store::set_setting(doc, "cloudFiles", list));
    return attachments_state(doc);
  });
}

}  // namespace ruvarivedo::bodies
