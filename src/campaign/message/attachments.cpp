/*
 * Keeps the campaign's shared attachments in its database and hands copies of them to the desktop.
 * check_attachment_file is the common gate: a file passes it before being stored, again when the
 * stored set is checked, and again before a copy is opened, so a row is not taken on trust because
 * it was once accepted. The limits that depend on the rest of the campaign (number of files, name
 * clashes, total size) are tested in add_attachment with separate queries ahead of the insert, so
 * nothing else may write to the campaign between them.
 */
#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/message/attachments.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "campaign/store/message/attachment_types.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/message/merge_tags.hpp"
#include "campaign/store/message/personal_attachments.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "campaign/store/file/db_result.hpp"
#include "i18n/system_error.hpp"
#include "i18n/text.hpp"
#include "platform/opener.hpp"

namespace ruvarivedo::message {
namespace {

namespace fs = std::filesystem;

std::string else_link() { return i18n::translate_owned("Pour un autre fichier, déposez-le en ligne et mettez un lien dans le message."); }

// Four characters for each group of three bytes, a started group counting whole: 0 gives 0, 1 and
// 3 give 4, 4 gives 8.
std::int64_t base64_length(std::int64_t n) { return 4 * ((n + 2) / 3); }

// Only A to Z are folded. Other bytes must match exactly, so "É.pdf" and "é.pdf" count as two
// different names.
bool same_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The type refusal, or nothing when the extension is accepted.
std::optional<CmdError> type_refusal(const std::string& ext, const std::string& display) {
  if (store::attachment_type(ext)) return std::nullopt;
  std::string shown = ext.empty() ? i18n::translate_owned("sans extension")
                                  : i18n::user_message("« .{ext} »", {{"ext", ext}});
  return cmd_error(
      "« {display} » ne peut pas être joint (fichier {shown}) : seuls les fichiers {accepted} sont acceptés. {else_link}",
      {{"display", display},
       {"shown", shown},
       {"accepted", i18n::translate_owned("PDF, images (PNG, JPG, GIF), texte et CSV")},
       {"else_link", else_link()}});
}

CmdError size_refusal(const std::string& display, std::int64_t size) {
  return cmd_error("« {display} » est trop lourd ({size}) : 1 Mo au plus par pièce jointe. {else_link}",
                   {{"display", display}, {"size", store::format_file_size(size)}, {"else_link", else_link()}});
}

// Programs and scripts: bytes that start like one are never handed to the desktop, whatever the
// name says (the content checks already refuse binaries; a script can still pass as text).
bool looks_executable(std::string_view bytes) {
  // The ELF literal is split because \x takes every hex digit that follows: joined, the E would
  // become part of the escape.
  return bytes.starts_with("#!") || bytes.starts_with("\x7f" "ELF") || bytes.starts_with("MZ");
}

}  // namespace

Result<CheckedFile> check_attachment_file(std::string_view name, std::string_view bytes) {
  std::string ext = store::attachment_extension(name);
  std::string display = store::attachment_display_name(name, ext);
  if (auto refused = type_refusal(ext, display)) return std::unexpected(*refused);
  if (bytes.empty()) return std::unexpected(cmd_error("« {display} » est vide.", {{"display", display}}));
  // The limit itself is accepted: 1048576 bytes pass, 1048577 are refused.
  if (std::int64_t(bytes.size()) > attachment_limit) return std::unexpected(size_refusal(display, std::int64_t(bytes.size())));
  // type_refusal has already looked up this same extension and found a type, so the pointer can be
  // used below without a null test. Moving this above that check would lose the guarantee.
  const auto* type = store::attachment_type(ext);
  if (store::content_kind(bytes) != type->kind)
    return std::unexpected(
        cmd_error("Le contenu de « {display} » ne correspond pas à son extension « .{ext} » : fichier refusé.",
                  {{"display", display}, {"ext", ext}}));
  return CheckedFile{display, std::string(type->mime)};
}

// Works from the size alone, for a caller that has not loaded the bytes. An unaccepted type is
// reported first, since a smaller file of that type would be refused too.
CmdError oversize_refusal(std::string_view name, std::int64_t size) {
  std::string ext = store::attachment_extension(name);
  std::string display = store::attachment_display_name(name, ext);
  if (auto refused = type_refusal(ext, display)) return *refused;
  return size_refusal(display, size);
}

Result<std::vector<Attachment>> list_attachments(store::sqlite::Connection& conn) {
  // Asks for length(data) rather than data, so listing does not bring the files' contents into
  // memory.
  auto st = TRY(store::db(conn.prepare("SELECT id, file_name, content_type, length(data) FROM attachments ORDER BY id")));
  std::vector<Attachment> out;
  while (true) {
    auto row = TRY(store::db(st.step()));
    if (!row) break;
    out.push_back({st.int64(0), st.text(1), st.text(2), st.int64(3)});
  }
  return out;
}

Result<std::int64_t> attachments_encoded_size(store::sqlite::Connection& conn) {
  // SUM over an empty table is NULL; COALESCE makes it 0, so a campaign without attachments has an
  // encoded size of 0.
  auto total = TRY(store::db(conn.query_int64("SELECT COALESCE(SUM(length(data)), 0) FROM attachments")));
  return base64_length(total.value_or(0));
}

// Returns the id of the new row. The file is judged on its own first, then against what the
// campaign already holds; the name compared and stored is the cleaned display name, not the one
// passed in.
Result<std::int64_t> add_attachment(store::sqlite::Connection& conn, std::string_view name, std::string_view bytes) {
  auto checked = TRY(check_attachment_file(name, bytes));
  const std::string& display = checked.display;
  auto personal = TRY(store::get_personal_attachment(conn));
  if (personal)
    return std::unexpected(cmd_error(
        "« {name} » n'est pas joint : la campagne envoie un fichier par destinataire, qui ne se combine pas avec "
        "d'autres pièces jointes.",
        {{"name", display}}));
  auto stored = TRY(list_attachments(conn));
  // The new file is not in the list yet, hence >=: with two stored it may still come in, with
  // three it is refused.
  if (std::int64_t(stored.size()) >= max_attachments)
    return std::unexpected(cmd_error("« {name} » n'est pas joint : {max} pièces jointes au plus. {else_link}",
                                     {{"name", display}, {"max", "3"}, {"else_link", else_link()}}));
  for (const auto& a : stored)
    if (same_ascii_nocase(a.fileName, display))
      return std::unexpected(cmd_error("Une pièce jointe s'appelle déjà « {name} ».", {{"name", display}}));
  auto message = TRY(store::read_message(conn));
  auto encoded = TRY(attachments_encoded_size(conn));
  std::int64_t html = message.html ? std::int64_t(message.html->size()) : 0;
  // Files count at their Base64 length, as they travel, and the HTML at its byte length. With two
  // files of 1048576 bytes stored (2796204 encoded), a third adds 1398104, which makes 4194308 and
  // leaves 1048572 bytes for the HTML.
  if (html + base64_length(std::int64_t(bytes.size())) + encoded > message_total_limit)
    return std::unexpected(cmd_error(
        "« {name} » n'est pas joint : le message et ses pièces jointes ne peuvent dépasser 5 Mo. {else_link}",
        {{"name", display}, {"else_link", else_link()}}));
  auto st = TRY(store::db(conn.prepare(
      "INSERT INTO attachments (file_name, content_type, data, added_at) "
      "VALUES (?1, ?2, ?3, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))")));
  st.bind(1, display).bind(2, checked.mime);
  st.bind_blob(3, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  TRY(store::db(st.run()));
  return conn.last_insert_rowid();
}

// A failed query and a missing row give the same answer, so callers cannot tell a database error
// from an unknown id.
Result<StoredFile> read_attachment(store::sqlite::Connection& conn, std::int64_t id) {
  auto st = conn.prepare("SELECT file_name, data FROM attachments WHERE id = ?1");
  if (!st) return std::unexpected(cmd_error("Pièce jointe introuvable."));
  st->bind(1, id);
  auto row = st->step();
  if (!row || !*row) return std::unexpected(cmd_error("Pièce jointe introuvable."));
  auto blob = st->blob(1);
  // The bytes are copied into a string so that the result outlives the statement that produced
  // them.
  return StoredFile{st->text(0), std::string(reinterpret_cast<const char*>(blob.data()), blob.size())};
}

Result<void> rename_attachment(store::sqlite::Connection& conn, std::int64_t id, std::string_view name) {
  auto current = conn.query_text("SELECT file_name FROM attachments WHERE id = ?1", id);
  // The outer test catches a failed query, the inner one an id without a row.
  if (!current || !*current) return std::unexpected(cmd_error("Pièce jointe introuvable."));
  const std::string old = store::attachment_extension(**current);
  std::string wanted(base::trim_unicode_space(name));
  const std::string ext = store::attachment_extension(wanted);
  // Typing another accepted extension would change what the file is: refused.
  if (wanted.find('.') != std::string::npos && store::char_count(ext) == 3 && ext != old && store::attachment_type(ext))
    return std::unexpected(
        cmd_error("L'extension ne peut pas changer : la pièce jointe reste un fichier « .{ext} ».", {{"ext", old}}));
  // The stored extension always ends the name: with old = "pdf", "report" becomes "report.pdf" and
  // "report.final" becomes "report.final.pdf", while "report.pdf" is left as typed.
  std::string full = ext != old ? wanted + "." + old : wanted;
  std::string display = store::attachment_display_name(full, old);
  // Serves only to find out whether a real name remains once the extension is taken off, as often
  // as it is repeated: a display name of ".pdf.pdf" ends up empty and is refused. What gets stored
  // is display, not stem.
  std::string stem = display;
  const std::string suffix = "." + old;
  while (stem.size() >= suffix.size() && stem.ends_with(suffix)) stem.resize(stem.size() - suffix.size());
  if (base::trim_unicode_space(stem).empty()) return std::unexpected(cmd_error("Donnez un nom à la pièce jointe."));
  // The row being renamed is left out, so changing only the letter case of its own name is not
  // taken for a clash.
  auto st = TRY(store::db(conn.prepare("SELECT id, file_name FROM attachments WHERE id <> ?1")));
  st.bind(1, id);
  while (true) {
    auto row = TRY(store::db(st.step()));
    if (!row) break;
    if (same_ascii_nocase(st.text_view(1), display))
      return std::unexpected(cmd_error("Une pièce jointe s'appelle déjà « {name} ».", {{"name", display}}));
  }
  TRY(store::db(conn.run("UPDATE attachments SET file_name = ?1 WHERE id = ?2", display, id)));
  return {};
}

// An id without a row deletes nothing and is not an error.
Result<void> remove_attachment(store::sqlite::Connection& conn, std::int64_t id) {
  TRY(store::db(conn.run("DELETE FROM attachments WHERE id = ?1", id)));
  // Counted after the delete, so the row just removed no longer weighs. The setting goes whenever
  // no file of that exact name is left, whichever attachment was removed.
  auto left = TRY(store::db(conn.query_int64("SELECT COUNT(*) FROM attachments WHERE file_name = 'invitation.ics'")));
  // The calendar invitation lives only as long as its file.
  if (left.value_or(0) == 0)
    TRY(store::db(conn.run("DELETE FROM settings WHERE key = 'ical'")));
  return {};
}

// A refused file adds its message and the loop goes on, so the user sees all the problems at once;
// only a database failure ends the check early. An empty list means nothing was refused.
Result<std::vector<std::string>> check_stored_attachments(store::sqlite::Connection& conn) {
  auto st = TRY(store::db(conn.prepare("SELECT file_name, data FROM attachments ORDER BY id")));
  std::vector<std::string> problems;
  std::int64_t rows = 0;
  while (true) {
    auto row = TRY(store::db(st.step()));
    if (!row) break;
    ++rows;
    auto blob = st.blob(1);
    // The name and bytes are views into the current row, so they must be used before the next
    // step.
    auto checked = check_attachment_file(st.text_view(0), {reinterpret_cast<const char*>(blob.data()), blob.size()});
    if (!checked) problems.push_back(checked.error().message);
  }
  if (rows > max_attachments)
    problems.push_back(i18n::user_message("{n} pièces jointes : {max} au plus.",
                                          {{"n", i18n::format_thousands(rows)}, {"max", "3"}}));
  return problems;
}

Result<nlohmann::json> load_attachments_data(store::sqlite::Connection& conn) {
  auto st = TRY(store::db(conn.prepare("SELECT file_name, content_type, data FROM attachments ORDER BY id")));
  // Starts as an explicit array so that a campaign without attachments yields [] and not null.
  nlohmann::json out = nlohmann::json::array();
  while (true) {
    auto row = TRY(store::db(st.step()));
    if (!row) break;
    auto blob = st.blob(2);
    out.push_back({{"FileName", st.text(0)},
                   {"ContentType", st.text(1)},
                   {"B64Content", store::base64_encode({reinterpret_cast<const char*>(blob.data()), blob.size()})}});
  }
  return out;
}

Result<void> open_attachment_copy(const fs::path& work_dir, const StoredFile& file) {
  auto checked = check_attachment_file(file.file_name, file.data);
  if (!checked) return std::unexpected(cmd_error("Ouverture refusée : {e}", {{"e", checked.error().message}}));
  auto invalid = [] { return std::unexpected(cmd_error("Ouverture refusée : nom de fichier invalide.")); };
  // filename() drops any folder part, so "a/b.pdf" is written as "b.pdf". The dot names are
  // refused below because they would designate a folder.
  fs::path name = fs::path(checked->display).filename();
  if (name.empty() || name == "." || name == "..") return invalid();
  if (looks_executable(file.data))
    return std::unexpected(cmd_error("Ouverture refusée : {e}", {{"e", i18n::translate_owned("fichier exécutable")}}));
  const fs::path folder = work_dir / "ouvertes";
  std::error_code ec;
  // Errors are ignored here because the later steps catch what matters: a folder that cannot be
  // made fails at mkdir, and a leftover file of the same name fails at the exclusive open.
  fs::remove_all(folder, ec);  // copies opened earlier go
  fs::create_directories(work_dir, ec);
  // The folder is created owner-only from the start. EEXIST is accepted since the removal above
  // may have failed, and the chmod then asks for the same mode on a folder that was already there.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    std::error_code e(errno, std::generic_category());
    return std::unexpected(cmd_error("Dossier de travail inaccessible : {e}", {{"e", i18n::system_error_text(e.value())}}));
  }
  ::chmod(folder.c_str(), 0700);
  const fs::path target = folder / name;
  if (target.parent_path() != folder) return invalid();
  // O_EXCL makes the open fail if anything already has this name, a symbolic link included, so the
  // copy is always a new file and never overwrites or follows something left in the folder.
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  auto copy_error = [](int err) {
    std::error_code e(err, std::generic_category());
    return std::unexpected(cmd_error("Copie de la pièce jointe impossible : {e}", {{"e", i18n::system_error_text(e.value())}}));
  };
  if (fd < 0) return copy_error(errno);
  std::size_t at = 0;
  // write may take fewer bytes than offered, so at moves on by what was really written and the
  // rest is offered again. An interrupted call is retried from the same place.
  while (at < file.data.size()) {
    ssize_t n = ::write(fd, file.data.data() + at, file.data.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved before close, which may change errno and hide the real cause.
      int err = errno;
      ::close(fd);
      return copy_error(err);
    }
    at += std::size_t(n);
  }
  // Closed before the desktop gets the path. close can still report a late write error, which
  // counts as a failed copy, so the file is not opened.
  if (::close(fd) != 0) return copy_error(errno);
  // The copy stays on disk after this returns, since the application may still be reading it; the
  // next opening clears it away.
  if (auto opened = platform::open_file_with_default_app(target.string()); !opened)
    return std::unexpected(cmd_error("Ouverture impossible : {e}", {{"e", opened.error()}}));
  return {};
}

}  // namespace ruvarivedo::message
