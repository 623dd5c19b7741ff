#pragma once
// The six kinds of file a campaign may attach, shared by the shared attachments and the
// one-file-per-recipient mode: extension, MIME type, and what the first bytes must show.
#include <string>
#include <string_view>

namespace ruvarivedo::store {

struct AttachmentType {
  std::string_view ext;   // "pdf", "png", "jpg", "gif", "txt", "csv"
  std::string_view mime;  // stored with the file and sent with it
  std::string_view kind;  // the content kind its bytes must show
};

// The text after the last "." of the name, lower-cased (Unicode), "jpeg" read as "jpg"; empty
// without a ".".
std::string attachment_extension(std::string_view name);
// The accepted type of that extension, or null.
const AttachmentType* attachment_type(std::string_view ext);
inline bool is_accepted_attachment_ext(std::string_view name) { return attachment_type(attachment_extension(name)); }

// The name the recipients see: the part after the last "/" or "\\", without control characters,
// trimmed, cut to 200 characters; "piece-jointe." + ext when nothing is left (or "." or "..").
std::string attachment_display_name(std::string_view name, std::string_view ext);

// What the bytes are, from their signature: "pdf", "png", "jpg", "gif", else "text" when none
// of the first 65,536 bytes is NUL, else "binary".
std::string_view content_kind(std::string_view bytes);

}  // namespace ruvarivedo::store
