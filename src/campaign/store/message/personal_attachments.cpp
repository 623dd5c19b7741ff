/*
 * Gives each recipient a file of their own by filling list fields into a file-name pattern.
 * Setting a pattern records the choice, with a digest of the list, before storing the pattern;
 * held_reason later compares a fresh digest with the recorded choices and explains any mismatch.
 * For one recipient, personal_file_name builds the path, check_personal_attachment tests the file,
 * and read_personal_file turns it into a JSON object. The CampaignDoc overloads also keep the last
 * verdict in kept_pattern, so edits made in the open campaign can be confirmed without holding the
 * pattern.
 */
#include "campaign/store/message/personal_attachments.hpp"

#include <cmath>
#include <filesystem>
#include <memory>
#include <unordered_set>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <unicode/utf8.h>

#include "base/regex.hpp"
#include "base/unicode_text.hpp"
#include "base/try.hpp"
#include "campaign/store/message/attachment_types.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/recipients/email_address.hpp"
#include "campaign/store/file/chosen_here.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/recipients/merge_keys.hpp"
#include "campaign/store/message/merge_tags.hpp"
#include "campaign/store/recipients/row_reading.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "campaign/store/file/db_result.hpp"
#include "i18n/text.hpp"
#include "platform/file_lock.hpp"

namespace ruvarivedo::store {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view setting_key = "personalAttachment";

constexpr std::string_view held_message =
    "Un fichier par destinataire : confirmez sur ce poste le dossier des fichiers, {folder} (la campagne a été "
    "préparée sur un autre poste ou par un autre utilisateur). Choisissez-le dans « Pièces jointes ».";

constexpr std::string_view list_changed_message =
    "Un fichier par destinataire : la liste a changé depuis le choix du dossier des fichiers sur ce poste, {folder}. "
    "Choisissez-le à nouveau dans « Pièces jointes » pour confirmer les destinataires et leurs fichiers.";

constexpr std::string_view digest_failed = "L'empreinte de la liste n'a pas pu être calculée.";

constexpr std::string_view network_message =
    "Chemin réseau refusé : placez les fichiers sur ce poste, ou sur un partage réseau monté dans un dossier "
    "(/mnt/partage par exemple).";
constexpr std::string_view full_path_message =
    "Indiquez le chemin complet du fichier, dossier compris (choisissez un des fichiers pour le remplir).";

// Only the folder goes into the message: "/f/{{Code}}.pdf" shows "/f".
std::string folder_text(std::string_view message, std::string_view pattern) {
  return i18n::user_message(message, {{"folder", split_dir_file(trim_unicode_space(pattern)).first}});
}

// Ill-formed UTF-8 gives a negative code point, which is not a control character and so passes.
bool is_control(UChar32 c) { return (c >= 0 && c <= 0x1F) || (c >= 0x7F && c <= 0x9F); }

bool has_control(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto len = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < len;) {
    UChar32 c;
    U8_NEXT(s, i, len, c);
    if (is_control(c)) return true;
  }
  return false;
}

// A local absolute path: "/" then anything but a second "/" (a "//" path names a network share).
bool is_local_absolute(std::string_view path) { return path.starts_with('/') && !path.starts_with("//"); }

// Labels and columns come in the same order, which lets callers pair a label with a cell by index.
// The labels are copied before the columns are moved to out.
Result<std::vector<std::string>> column_labels(sqlite::Connection& conn, std::vector<Column>* out = nullptr) {
  auto columns = TRY(list_columns(conn));
  std::vector<std::string> labels;
  for (const auto& c : columns) labels.push_back(c.label);
  if (out) *out = std::move(columns);
  return labels;
}

// id, token and email take result columns 0 to 2 and the list's columns follow from 3.
// read_recipient depends on this layout, and COALESCE makes a NULL cell an empty one.
std::string recipient_select(const std::vector<Column>& columns) {
  std::string sql = "SELECT id, token, email";
  for (const auto& c : columns) sql += fmt::format(", COALESCE({}, '')", quoted_column(c.id));
  return sql;
}

PersonalRecipient read_recipient(const sqlite::Statement& st, std::size_t columns) {
  PersonalRecipient r{st.int64(0), st.text(1), st.text(2), {}};
  for (std::size_t i = 0; i < columns; ++i) r.cells.push_back(st.text(static_cast<int>(3 + i)));
  return r;
}

// Where `needle` first occurs in `text`, letter case aside: (offset, length) in `text`.
std::optional<std::pair<std::size_t, std::size_t>> find_caseless(std::string_view text, std::string_view needle) {
  // PCRE2_LITERAL makes a dot or a plus sign in a cell's value match only itself.
  auto re = base::Regex::compile(needle, PCRE2_LITERAL | PCRE2_CASELESS, false);  // one subject: no JIT
  if (!re) return std::nullopt;
  base::Matcher m(*re);
  if (!m.find(text)) return std::nullopt;
  // The length comes from the match and not from needle, because characters equal but for case can
  // differ in UTF-8 length.
  return std::pair{m.begin(), m.end() - m.begin()};
}

const base::Regex& personal_field_pattern() {
  // At least one character is needed between the brackets and none may be a bracket: "[]" is left
  // alone, and "[a[b]" matches only "[b]".
  static const base::Regex re = base::Regex::fixed(R"(\[([^\[\]]+)\])");
  return re;
}

// With the size in front, the cells "ab" and "c" digest differently from "a" and "bc".
void digest_cell(EVP_MD_CTX* md, std::string_view cell) {
  const std::uint64_t size = cell.size();  // sized, so that no two cells run into each other
  EVP_DigestUpdate(md, &size, sizeof size);
  EVP_DigestUpdate(md, cell.data(), cell.size());
}

// What a pattern was chosen for: the pattern itself and a digest of everything a sending takes to
// pick a file and an address for it: every row's address, search key and validity, the cells its
// file name takes, and the test addresses. A list changed since (rows added, values or keys changed
// by whoever sent the file back, a test address of theirs) no longer matches, so no file goes
// through it to addresses nobody confirmed here.
Result<std::string> pattern_choice(sqlite::Connection& conn, std::string_view pattern) {
  std::vector<Column> columns;
  TRY(column_labels(conn, &columns));
  std::string sql = "SELECT email, email_key, syntax_ok";
  // Fields are allowed only in the file name, so the folder is not searched for tags. A change in
  // a column the name does not use leaves the digest as it was.
  for (const auto& tag : find_merge_tags(split_dir_file(pattern).second)) {
    const std::string key = to_merge_key(tag.name);
    for (const auto& c : columns)
      if (to_merge_key(c.label) == key) sql += fmt::format(", COALESCE({}, '')", quoted_column(c.id));
  }
  // A fixed row order is needed, or the same list could give a different digest from one run to
  // the next.
  auto st = TRY(store::db(conn.prepare(sql + " FROM recipients ORDER BY id")));
  // The owning pointer frees the context on the early returns hidden in TRY as well.
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) return std::unexpected(cmd_error(digest_failed));
  const int n = st.column_count();
  for (;;) {
    if (!TRY(store::db(st.step()))) break;
    for (int i = 0; i < n; ++i) digest_cell(md.get(), st.text_view(i));
  }
  // The rows end where the test addresses begin: a marker no row's cell count can give.
  const std::uint64_t tests_marker = ~std::uint64_t{0};
  EVP_DigestUpdate(md.get(), &tests_marker, sizeof tests_marker);
  auto tests = TRY(store::db(conn.prepare("SELECT email FROM test_addresses ORDER BY email")));
  while (TRY(store::db(tests.step()))) digest_cell(md.get(), tests.text_view(0));
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(md.get(), digest, &len) != 1) return std::unexpected(cmd_error(digest_failed));
  // The result is the trimmed pattern, a newline and 64 hexadecimal digits. held_reason relies on
  // that newline to separate the two parts.
  std::string out(trim_unicode_space(pattern));
  out += '\n';
  for (unsigned int i = 0; i < len; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

// Why the pattern is held here, or nothing when it was chosen here for the list as it stands.
Result<std::optional<std::string>> held_reason(sqlite::Connection& conn, std::string_view pattern) {
  const std::string choice = TRY(pattern_choice(conn, pattern));
  const auto chosen = TRY(chosen_values(conn, ChoiceKind::pattern));
  // Any one of the recorded choices is enough, so earlier choices for other patterns do no harm to
  // this one.
  if (std::find(chosen.begin(), chosen.end(), choice) != chosen.end()) return std::optional<std::string>{};
  // The newline is kept in the compared prefix, so the pattern "/f/{{a}}.pd" is not mistaken for
  // the start of "/f/{{a}}.pdf".
  const std::string_view same_pattern = std::string_view(choice).substr(0, choice.find('\n') + 1);
  const bool list_changed =
      std::any_of(chosen.begin(), chosen.end(), [&](const std::string& c) { return c.starts_with(same_pattern); });
  return std::optional<std::string>{folder_text(list_changed ? list_changed_message : held_message, pattern)};
}

// The uuid is compared too, so a verdict remembered for one campaign file is not reused for
// another with the same pattern.
bool kept_for(const CampaignDoc& doc, std::string_view pattern, std::string_view uuid) {
  return doc.kept_pattern && doc.kept_pattern->pattern == pattern && doc.kept_pattern->uuid == uuid;
}

// held_reason for the open campaign. A pattern found confirmed and edited here since is confirmed
// without a look at the list, which is written to the record instead; otherwise the record decides
// and the session remembers what it said.
Result<std::optional<std::string>> held_reason(CampaignDoc& doc, std::string_view pattern) {
  const std::string trimmed(trim_unicode_space(pattern));
  const std::string uuid = TRY(file_uuid(doc.conn)).value_or(std::string());
  if (kept_for(doc, trimmed, uuid) && doc.kept_pattern->edited) {
    // The digest is taken afresh, so the record covers the list with its edits. The flag is
    // cleared only after the record is written; a failure leaves it set and the next call tries
    // again.
    TRY(remember_chosen(doc.conn, ChoiceKind::pattern, TRY(pattern_choice(doc.conn, trimmed))));
    doc.kept_pattern->edited = false;
    return std::optional<std::string>{};
  }
  auto held = TRY(held_reason(doc.conn, trimmed));
  // Whatever was remembered is replaced as a whole. The third member is true when there is no
  // reason to hold the pattern, and the edited flag starts out false.
  doc.kept_pattern = CampaignDoc::KeptPattern{trimmed, uuid, !held, false};
  return held;
}

// Turns a reason into an error, and the absence of one into success.
Result<void> held_failure(std::optional<std::string> held) {
  if (!held) return {};
  return fail(*held);
}

}  // namespace

// Rewrites bracketed fields as merge tags: "/f/[Code].pdf" becomes "/f/{{Code}}.pdf". Text outside
// the brackets, including tags already in braces, is copied unchanged.
std::string personal_pattern_to_merge_tags(std::string_view pattern) {
  const std::string_view trimmed = trim_unicode_space(pattern);
  std::string out;
  base::Matcher m(personal_field_pattern());
  std::size_t at = 0;
  // A match is at least three bytes long, so at moves forward on every round and the loop ends.
  for (; m.find(trimmed, at); at = m.end()) {
    out.append(trimmed.substr(at, m.begin() - at)).append("{{").append(m.group(1)).append("}}");
  }
  return out.append(trimmed.substr(at));
}

std::string format_file_size(std::int64_t bytes) {
  if (bytes < 1048576) {
    // Rounds up, so a file of 1 byte shows as 1 Ko and one of 1,025 bytes as 2 Ko.
    std::int64_t kb = (bytes + 1023) / 1024;
    return i18n::user_message("{size} Ko", {{"size", std::to_string(kb)}});
  }
  // From 1,048,576 bytes on, one decimal is shown: 1,572,864 bytes give 1.5, written 1,5 in
  // French.
  std::string mb = fmt::format("{:.1f}", static_cast<double>(bytes) / 1048576.0);
  if (i18n::ui_language() == i18n::Language::French)
    for (auto& c : mb)
      if (c == '.') c = ',';
  return i18n::user_message("{size} Mo", {{"size", mb}});
}

Result<std::optional<std::string>> get_personal_attachment(sqlite::Connection& conn) {
  auto stored = TRY(get_setting(conn, setting_key));
  // A setting that is not a string is treated like a missing one, and so is a blank pattern below.
  if (!stored || !stored->is_string()) return std::optional<std::string>{};
  std::string pattern(trim_unicode_space(stored->get<std::string>()));
  if (pattern.empty()) return std::optional<std::string>{};
  return std::optional<std::string>{std::move(pattern)};
}

Result<void> set_personal_attachment(sqlite::Connection& conn, const std::optional<std::string>& pattern) {
  std::string trimmed = pattern ? std::string(trim_unicode_space(*pattern)) : std::string();
  // Clearing the pattern returns before the test on shared attachments, so it is possible even
  // when some exist.
  if (trimmed.empty()) {
    TRY(store::db(conn.run("DELETE FROM settings WHERE key = ?1", setting_key)));
    return {};
  }
  auto shared = TRY(store::db(conn.query_int64("SELECT EXISTS (SELECT 1 FROM attachments)")));
  if (shared.value_or(0))
    return std::unexpected(cmd_error("Retirez d'abord les pièces jointes communes : un fichier par destinataire ne se "
                                     "combine pas avec d'autres pièces jointes."));
  // The choice is recorded here first: a pattern stored without it is held, never the other way round.
  TRY(remember_chosen(conn, ChoiceKind::pattern, TRY(pattern_choice(conn, trimmed))));
  return set_setting(conn, setting_key, nlohmann::json(trimmed));
}

Result<bool> personal_attachment_confirmed(sqlite::Connection& conn, std::string_view pattern) {
  return !TRY(held_reason(conn, pattern));
}

Result<void> check_personal_confirmed(sqlite::Connection& conn, std::string_view pattern) {
  return held_failure(TRY(held_reason(conn, pattern)));
}

Result<void> set_personal_attachment(CampaignDoc& doc, const std::optional<std::string>& pattern) {
  // The old verdict goes first, so a failure further down cannot leave it standing for a pattern
  // that may have changed.
  doc.kept_pattern.reset();
  TRY(set_personal_attachment(doc.conn, pattern));
  // The pattern is read back so that the remembered text is the trimmed one in the database. It is
  // marked confirmed because the call above has just recorded the choice; after a removal nothing
  // is remembered.
  if (auto stored = TRY(get_personal_attachment(doc.conn)))
    doc.kept_pattern = CampaignDoc::KeptPattern{*stored, TRY(file_uuid(doc.conn)).value_or(std::string()), true, false};
  return {};
}

Result<bool> personal_attachment_confirmed(CampaignDoc& doc, std::string_view pattern) {
  return !TRY(held_reason(doc, pattern));
}

Result<void> check_personal_confirmed(CampaignDoc& doc, std::string_view pattern) {
  return held_failure(TRY(held_reason(doc, pattern)));
}

Result<void> learn_personal_pattern(CampaignDoc& doc) {
  auto pattern = TRY(get_personal_attachment(doc.conn));
  if (!pattern) return {};
  // A verdict already held for this pattern and file spares the digest of the whole list.
  if (kept_for(doc, *pattern, TRY(file_uuid(doc.conn)).value_or(std::string()))) return {};
  // Called for its side effect of filling kept_pattern; the reason itself is dropped, and only a
  // failure reaches the caller.
  TRY(held_reason(doc, *pattern));
  return {};
}

void record_personal_edits(CampaignDoc& doc) {
  if (!doc.kept_pattern || !doc.kept_pattern->edited) return;
  (void)held_reason(doc, std::string(doc.kept_pattern->pattern));
}

// The slash belongs to neither part: "/a/b.pdf" gives "/a" and "b.pdf". Both "b.pdf" and "/b.pdf"
// give an empty folder, so a caller that must tell them apart has to look at the path.
std::pair<std::string, std::string> split_dir_file(std::string_view path) {
  auto cut = path.rfind('/');
  if (cut == std::string_view::npos) return {std::string(), std::string(path)};
  return {std::string(path.substr(0, cut)), std::string(path.substr(cut + 1))};
}

Result<void> check_personal_path(std::string_view pattern, const std::vector<std::string>& column_labels) {
  const std::string_view trimmed = trim_unicode_space(pattern);
  if (trimmed.starts_with("//")) return std::unexpected(cmd_error(network_message));
  auto [folder, file] = split_dir_file(trimmed);
  if (folder.empty() || !trimmed.starts_with('/')) return std::unexpected(cmd_error(full_path_message));
  // With no tag in the folder, all the recipients' files share the one directory that the held
  // messages name.
  if (!find_merge_tags(folder).empty())
    return std::unexpected(cmd_error("Les champs ne peuvent être que dans le nom du fichier, pas dans le dossier."));
  auto tags = find_merge_tags(file);
  if (tags.empty())
    return std::unexpected(cmd_error(
        "Le nom du fichier doit contenir un champ de la liste, par exemple {{Code client}}.pdf : sinon tous les "
        "destinataires recevraient le même fichier (joignez-le plutôt comme pièce jointe commune)."));
  // The address is always available as a field, even though it is not one of the list's columns.
  std::unordered_set<std::string> known{"email"};
  for (const auto& l : column_labels) known.insert(to_merge_key(l));
  std::string unknown;
  // Unknown fields are gathered first so that a single error names them all.
  for (const auto& t : tags)
    if (!known.contains(to_merge_key(t.name))) {
      if (!unknown.empty()) unknown += ", ";
      unknown += "{{" + t.name + "}}";
    }
  if (!unknown.empty())
    return std::unexpected(cmd_error("Champ sans colonne dans la liste : {fields}.", {{"fields", unknown}}));
  return {};
}

// Expects cells in the order of column_labels and a pattern that check_personal_path accepts. A
// tag without a matching column is treated here as an empty field. With the value "A12",
// "/f/{{Code}}.pdf" gives "/f/A12.pdf".
std::expected<std::string, Reason> personal_file_name(std::string_view pattern,
                                                      const std::vector<std::string>& column_labels,
                                                      const std::string& email, const std::vector<std::string>& cells) {
  auto [folder, file] = split_dir_file(pattern);
  const auto values = row_merge_values(column_labels, cells, email);
  std::string name;
  std::size_t at = 0;
  // Both flags are collected over all the tags and reported after the loop; when both are set, the
  // empty field is the reason given.
  bool empty = false, unsafe = false;
  for (const auto& tag : find_merge_tags(file)) {
    name.append(file, at, tag.begin - at);
    at = tag.end;
    auto it = values.find(to_merge_key(tag.name));
    std::string_view value = it == values.end() ? std::string_view() : trim_unicode_space(it->second);
    if (value.empty()) empty = true;
    // The value becomes part of a path: it must stay one file name inside the folder.
    if (value.find_first_of("/\\") != std::string_view::npos || value == ".." || has_control(value)) unsafe = true;
    name.append(value);
  }
  name.append(file, at);
  // Values that join into "." or ".." would name the folder or its parent, not a file in it.
  if (name == "." || name == "..") unsafe = true;
  if (empty) return std::unexpected(i18n::translate_owned("champ vide dans la liste"));
  if (unsafe) return std::unexpected(i18n::translate_owned("la valeur du champ n'est pas un nom de fichier"));
  return folder + "/" + name;
}

Result<std::optional<PersonalRecipient>> personal_field_values(sqlite::Connection& conn, std::string_view email) {
  std::vector<Column> columns;
  TRY(column_labels(conn, &columns));
  // When an address occurs on several rows, the one with the lowest id is tried first.
  auto st = TRY(store::db(conn.prepare(recipient_select(columns) +
                         " FROM recipients WHERE email_key = ?1 AND syntax_ok = 1 ORDER BY id")));
  const std::string key = unicode_lower(trim_unicode_space(email));
  st.bind(1, key);
  // Only a row whose own address gives that key: a search key written by another program (or by
  // whoever sent the file back) never lends a recipient's file to another address.
  while (TRY(store::db(st.step())))
    if (email_key(st.text_view(2)) == key) return std::optional<PersonalRecipient>{read_recipient(st, columns.size())};
  return std::optional<PersonalRecipient>{};
}

std::expected<std::int64_t, Reason> check_personal_attachment(const std::string& path) {
  // The type and the form of the path are judged from the text alone, before any file access, so a
  // "//" path is refused without reaching for a share.
  if (!attachment_type(attachment_extension(split_dir_file(path).second)))
    return std::unexpected(i18n::translate_owned("type de fichier non accepté (PDF, images, texte ou CSV)"));
  if (!is_local_absolute(path)) return std::unexpected(i18n::translate_owned("chemin réseau refusé"));
  std::error_code ec;
  // symlink_status describes the link and not its target, so a symbolic link fails the
  // regular-file test below even when it leads to a good file.
  auto status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return std::unexpected(i18n::translate_owned("fichier introuvable"));
  if (!fs::is_regular_file(status)) return std::unexpected(i18n::translate_owned("ce n'est pas un fichier"));
  auto size = fs::file_size(path, ec);
  if (ec) return std::unexpected(i18n::translate_owned("fichier introuvable"));
  if (size == 0) return std::unexpected(i18n::translate_owned("fichier vide"));
  if (static_cast<std::int64_t>(size) > personal_file_limit)
    return std::unexpected(
        i18n::user_message("trop lourd ({size}, 200 Ko au plus)", {{"size", format_file_size(std::int64_t(size))}}));
  return static_cast<std::int64_t>(size);
}

// The file can change between the check and the reading, so the size limit is passed to the read
// as well, and the type is judged on the bytes actually read.
std::expected<nlohmann::ordered_json, Reason> read_personal_file(const std::string& path) {
  TRY(check_personal_attachment(path));
  // Read without following a link, even one put in the file's place since the check.
  auto read = platform::read_regular_file(path, personal_file_limit);
  if (!read) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    // The file may have grown since it was checked.
    if (!ec && static_cast<std::int64_t>(size) > personal_file_limit)
      return std::unexpected(i18n::user_message("trop lourd ({size}, 200 Ko au plus)",
                                                {{"size", format_file_size(std::int64_t(size))}}));
    return std::unexpected(i18n::user_message("fichier illisible ({e})", {{"e", read.error()}}));
  }
  const std::string& bytes = *read;
  const std::string name = base::utf8_lossy(split_dir_file(path).second);
  const std::string ext = attachment_extension(name);
  const AttachmentType* type = attachment_type(ext);
  // The extension and the bytes must agree: a PNG image renamed to .pdf has the kind "png" where
  // "pdf" is required, and is refused.
  if (!type || content_kind(bytes) != type->kind)
    return std::unexpected(
        i18n::user_message("Le contenu de « {display} » ne correspond pas à son extension « .{ext} » : fichier refusé.",
                           {{"display", attachment_display_name(name, ext)}, {"ext", ext}}));
  // ordered_json keeps the fields in the order they are added, whereas the plain json type would
  // sort them by name.
  nlohmann::ordered_json object;
  object["FileName"] = name;
  object["ContentType"] = std::string(type->mime);
  object["B64Content"] = base64_encode(bytes);
  return object;
}

// Looks in the file's name for a value from the list and puts that field's tag in its place. With
// "A12" in the column Code, "/f/Facture_A12.pdf" gives "/f/Facture_{{Code}}.pdf". Only the part
// before the last dot is searched, so the extension is left as it is.
Result<std::string> guess_personal_attachment(sqlite::Connection& conn, const std::string& path) {
  auto [folder, file] = split_dir_file(path);
  auto dot = file.rfind('.');
  const std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);

  std::vector<Column> columns;
  TRY(column_labels(conn, &columns));
  // Only the first 5,000 valid rows are read; a file belonging to a later row may find no field.
  auto st = TRY(store::db(conn.prepare(recipient_select(columns) + " FROM recipients WHERE syntax_ok = 1 ORDER BY id LIMIT 5000")));

  // The longest value found so far. at and len locate the match in stem, while value_bytes is the
  // size a later value must exceed.
  struct Best {
    std::string field;
    std::size_t value_bytes = 0;
    std::size_t at = 0, len = 0;
  };
  std::optional<Best> best;
  auto consider = [&](const std::string& field, std::string_view raw) {
    std::string value = unicode_lower(trim_unicode_space(raw));
    // A single character would match almost any name, and personal_file_name refuses values that
    // contain a slash.
    if (char_count(value) < 2 || value.find_first_of("/\\") != std::string::npos) return;
    // Longer values win: in "Facture_A12" the cell "A12" beats "12". Comparing sizes before
    // searching also avoids compiling an expression for a value that could not win.
    if (best && value.size() <= best->value_bytes) return;  // ties keep the earlier one
    auto where = find_caseless(stem, value);
    if (!where) return;
    best = Best{field, value.size(), where->first, where->second};
  };
  for (;;) {
    auto row = TRY(store::db(st.step()));
    if (!row) break;
    PersonalRecipient r = read_recipient(st, columns.size());
    // The address is tried before the row's cells, so it wins over a cell of equal length.
    consider("email", r.email);
    for (std::size_t i = 0; i < columns.size(); ++i) consider(columns[i].label, r.cells[i]);
  }
  // No value occurs in the name, so the path comes back without a field; check_personal_path would
  // then refuse it as a pattern.
  if (!best) return path;
  // An empty folder can come from "x.pdf" or from "/x.pdf". Testing the path itself gives the
  // slash back to the second and adds none to the first.
  const std::string head = path.find('/') == std::string::npos ? std::string() : folder + "/";
  return head + stem.substr(0, best->at) + "{{" + best->field + "}}" + stem.substr(best->at + best->len) + ext;
}

namespace {

// Shared by both overloads below, which differ in how they obtain held. An unusable pattern is
// reported in the result as problem; an error is returned only when a database step fails.
Result<PersonalCheck> checked_files(sqlite::Connection& conn, const std::string& pattern,
                                    const std::vector<AddressedRecipient>& recipients, std::optional<std::string> held) {
  auto labels = TRY(column_labels(conn));
  std::optional<std::string> problem;
  if (auto r = check_personal_path(pattern, labels); !r) problem = r.error().message;
  // Noted before held is moved from, so check.held stays true even when a fault in the pattern
  // itself takes the place of the message.
  const bool is_held = held.has_value();
  if (held && !problem) problem = std::move(*held);
  // The counts and lists below are filled as the files are looked at.
  PersonalCheck check{.pattern = pattern,
                      .problem = std::move(problem),
                      .recipients = static_cast<std::int64_t>(recipients.size()),
                      .found = 0,
                      .issueCount = 0,
                      .issues = {},
                      .example = std::nullopt,
                      .testMissing = {},
                      .folder = split_dir_file(pattern).first,
                      .held = is_held};

  auto tests = TRY(store::db(conn.prepare("SELECT email FROM test_addresses ORDER BY email")));
  std::vector<std::string> addresses;
  for (;;) {
    auto row = TRY(store::db(tests.step()));
    if (!row) break;
    addresses.push_back(tests.text(0));
  }
  // This runs before the early return below, so test addresses without a row in the list are
  // reported even when the pattern has a problem.
  for (auto& a : addresses) {
    auto found = TRY(personal_field_values(conn, a));
    if (!found) check.testMissing.push_back(std::move(a));
  }

  // No file is looked at in these cases: found and issueCount stay 0 although recipients holds the
  // full number, so zeros here do not mean that the files are missing.
  if (check.problem || recipients.size() > personal_check_limit) return check;
  for (const auto& r : recipients) {
    auto path = personal_file_name(pattern, labels, r.email, r.cells);
    // A name that cannot be built carries its reason over into size, so both kinds of failure are
    // counted by the same code below.
    std::expected<std::int64_t, Reason> size =
        path ? check_personal_attachment(*path) : std::expected<std::int64_t, Reason>(std::unexpect, path.error());
    if (size) {
      ++check.found;
      // The example is the first recipient, in the order given, whose file passes.
      if (!check.example) check.example = PersonalExample{r.email, base::utf8_lossy(split_dir_file(*path).second), *size};
      continue;
    }
    ++check.issueCount;
    // issueCount goes on counting past the limit, so it can exceed the number of issues listed.
    if (check.issues.size() < personal_issue_limit)
      check.issues.push_back(
          PersonalIssue{r.email, path ? base::utf8_lossy(split_dir_file(*path).second) : std::string(), size.error()});
  }
  return check;
}

}  // namespace

Result<PersonalCheck> check_personal_attachments(sqlite::Connection& conn, const std::string& pattern,
                                                 const std::vector<AddressedRecipient>& recipients) {
  return checked_files(conn, pattern, recipients, TRY(held_reason(conn, pattern)));
}

Result<PersonalCheck> check_personal_attachments(CampaignDoc& doc, const std::string& pattern,
                                                 const std::vector<AddressedRecipient>& recipients) {
  // Unlike the overload above, this one can write a new choice to the record and refresh
  // doc.kept_pattern, through the CampaignDoc form of held_reason.
  return checked_files(doc.conn, pattern, recipients, TRY(held_reason(doc, pattern)));
}

}  // namespace ruvarivedo::store
