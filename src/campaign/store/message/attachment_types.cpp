/*
 * Maps a file name to an accepted type, cleans the name for display and tells from the first bytes
 * what a file holds. attachment_extension normalises the extension, attachment_type looks it up in
 * a fixed table, and the kind found there is meant to be compared with the answer of content_kind.
 * The functions keep no state, so they can be called in any order.
 */
#include "campaign/store/message/attachment_types.hpp"

#include <array>

#include <unicode/utf8.h>

#include "campaign/store/file/unicode_case.hpp"

namespace ruvarivedo::store {
namespace {

// txt and csv share the kind "text" because neither has a signature. There is no jpeg row since
// attachment_extension already turns it into jpg. Pointers returned by attachment_type lead into
// this array and stay valid for the whole program.
constexpr std::array<AttachmentType, 6> accepted_types = {{{"pdf", "application/pdf", "pdf"},
                                                           {"png", "image/png", "png"},
                                                           {"jpg", "image/jpeg", "jpg"},
                                                           {"gif", "image/gif", "gif"},
                                                           {"txt", "text/plain", "text"},
                                                           {"csv", "text/csv", "text"}}};

bool is_control_char(UChar32 c) { return (c >= 0 && c <= 0x1F) || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string attachment_extension(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  // A name ending in a dot gives an empty extension, as does a name without one; "a.tar.PDF" gives
  // "pdf".
  std::string ext = unicode_lower(name.substr(dot + 1));
  return ext == "jpeg" ? "jpg" : ext;
}

const AttachmentType* attachment_type(std::string_view ext) {
  for (const auto& t : accepted_types)
    if (t.ext == ext) return &t;
  return nullptr;
}

std::string attachment_display_name(std::string_view name, std::string_view ext) {
  auto cut = name.find_last_of("/\\");
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  std::string kept;
  const auto* s = reinterpret_cast<const uint8_t*>(name.data());
  const auto len = static_cast<int32_t>(name.size());
  for (int32_t i = 0; i < len;) {
    int32_t start = i;
    UChar32 c;
    // U8_NEXT moves i past one code point and sets c negative for ill-formed bytes. Those are not
    // control characters, so they are kept as they stand.
    U8_NEXT(s, i, len, c);
    if (!is_control_char(c)) kept.append(name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
  }
  std::string trimmed(trim_unicode_space(kept));
  if (trimmed.empty() || trimmed == "." || trimmed == "..") return "piece-jointe." + std::string(ext);
  // Counting code points keeps the cut from splitting a UTF-8 sequence: 250 letters é take 500
  // bytes and are cut to 400.
  if (char_count(trimmed) > 200) {
    std::size_t bytes = 0, chars = 0;
    while (bytes < trimmed.size() && chars < 200) {
      int32_t i = static_cast<int32_t>(bytes);
      UChar32 c;
      U8_NEXT(reinterpret_cast<const uint8_t*>(trimmed.data()), i, static_cast<int32_t>(trimmed.size()), c);
      bytes = static_cast<std::size_t>(i);
      ++chars;
    }
    trimmed.resize(bytes);
  }
  return trimmed;
}

std::string_view content_kind(std::string_view bytes) {
  // substr stops at the end of the input, so bytes shorter than a signature simply compare
  // unequal. Empty input passes every test below and counts as "text".
  auto starts = [&](std::string_view sig) { return bytes.substr(0, sig.size()) == sig; };
  if (starts("%PDF-")) return "pdf";
  if (starts(std::string_view("\x89PNG\r\n\x1a\n", 8))) return "png";
  if (starts("\xFF\xD8\xFF")) return "jpg";
  if (starts("GIF87a") || starts("GIF89a")) return "gif";
  // Only the sniffing window is looked at: a NUL further on does not make a text binary.
  return bytes.substr(0, 65536).find('\0') == std::string_view::npos ? "text" : "binary";
}

}  // namespace ruvarivedo::store
