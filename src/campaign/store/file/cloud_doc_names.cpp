/*
 * Turns Cloud references into identity keys and display labels, and checks names before they are
 * used for a file or folder. The name check first trims and completes the name, then tests the
 * completed text, so its limits apply to what is returned. The first rule broken decides the
 * message shown to the user.
 */
#include "campaign/store/file/cloud_doc_names.hpp"

#include <array>

#include <unicode/utf8.h>

#include "base/windows_1252.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::store {

std::string cloud_doc_key(const CloudRef& ref) {
  std::string key = "cloud:" + ref.account + ":" + ref.folder;
  // The slash is added only when missing, so folders "docs" and "docs/" give the same key; an
  // empty folder gives "/".
  if (ref.folder.empty() || ref.folder.back() != '/') key += '/';
  return key + ref.name;
}

std::string cloud_folder_label(const CloudRef& ref) {
  std::string label = "Cloud";
  std::string_view rest = ref.folder;
  while (!rest.empty()) {
    auto slash = rest.find('/');
    std::string_view seg = rest.substr(0, slash);
    // Empty segments are skipped: "/a//b/" is labelled "Cloud › a › b", and the root is just
    // "Cloud".
    if (!seg.empty()) {
      label += " \u203a ";
      label += seg;
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return label;
}

namespace {

bool in_cp1252(char32_t c) { return windows_1252_byte(c, false) >= 0; }

// Only ASCII letters are folded. Bytes of multi-byte UTF-8 characters fall outside A to Z and must
// match exactly.
bool ends_with_ascii_nocase(std::string_view text, std::string_view tail) {
  if (tail.size() > text.size()) return false;
  text = text.substr(text.size() - tail.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char a = text[i], b = tail[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

bool reserved_by_windows(std::string_view stem) {
  const std::string up = ascii_upper(stem);
  for (std::string_view r : {"CON", "PRN", "AUX", "NUL"})
    if (up == r) return true;
  // Exactly four characters with a final digit: "com1" is reserved, "COM10" is not.
  if (up.size() == 4 && (up.starts_with("COM") || up.starts_with("LPT")) && up[3] >= '0' && up[3] <= '9') return true;
  return false;
}

}  // namespace

Result<std::string> check_cloud_name(std::string_view name, std::string_view extension, bool cloud_rules) {
  std::string checked(trim_unicode_space(name));
  // Without an extension (a folder) nothing is appended and the stem is the whole name.
  const std::string dotted = extension.empty() ? std::string() : "." + std::string(extension);
  if (!dotted.empty() && !ends_with_ascii_nocase(checked, dotted)) checked += dotted;
  // The name now ends with the extension in some letter case, of the same byte length, so the
  // subtraction cannot underflow.
  const std::string stem = checked.substr(0, checked.size() - dotted.size());
  // A name made of the extension alone, such as ".ruvarivedo", is refused here. This also
  // guarantees a non-empty stem for the back() calls below.
  if (trim_unicode_space(stem).empty()) return std::unexpected(cmd_error("Donnez un nom."));

  // The extension counts towards the 200 characters.
  if (char_count(checked) > 200) return std::unexpected(cmd_error("Ce nom est trop long (200 caractères au plus)."));
  const auto* s = reinterpret_cast<const uint8_t*>(checked.data());
  const auto len = static_cast<int32_t>(checked.size());
  for (int32_t i = 0; i < len;) {
    const int32_t start = i;
    UChar32 c;
    // Moves `i` past one character and sets `c` negative on ill-formed UTF-8. The message then
    // shows U+FFFD rather than the broken bytes.
    U8_NEXT(s, i, len, c);
    const std::string shown =
        c < 0 ? std::string("\uFFFD") : checked.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    // The range test comes first because the cast to char is meaningful only for ASCII.
    const bool forbidden = c >= 0 && c < 0x80 && std::string_view(R"(<>:"/\|?*)").find(static_cast<char>(c)) != std::string_view::npos;
    if (c < 0 || control || forbidden)
      return std::unexpected(cmd_error("Le caractère « {c} » n'est pas permis dans un nom.", {{"c", shown}}));
    if (cloud_rules && !in_cp1252(static_cast<char32_t>(c)))
      return std::unexpected(
          cmd_error("Le caractère « {c} » n'est pas accepté par le Cloud : retirez-le du nom.", {{"c", shown}}));
  }
  // The name ends where the extension begins: "Offre .ruvarivedo" ends with a space too.
  if (stem.back() == '.' || stem.back() == ' ')
    return std::unexpected(cmd_error("Un nom ne peut pas finir par un point ou une espace."));
  // Only the part before the first dot counts, trimmed: "con.backup.ruvarivedo" has the stem
  // "con.backup" and is refused for "con".
  if (reserved_by_windows(trim_unicode_space(std::string_view(stem).substr(0, stem.find('.')))))
    return std::unexpected(cmd_error("« {stem} » est un nom réservé par Windows.", {{"stem", stem}}));
  return checked;
}

}  // namespace ruvarivedo::store
