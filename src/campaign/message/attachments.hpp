#pragma once
// The campaign's shared attachments: up to three files of six accepted kinds, stored as BLOBs in
// the campaign file, each checked by its bytes as well as its name. Every operation runs on the
// caller's thread under the document lock the caller holds.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"
#include "campaign/records/attachment_records.hpp"
#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::message {

inline constexpr std::int64_t attachment_limit = 1048576;        // bytes per shared file
inline constexpr std::int64_t message_total_limit = 5242880;     // HTML + Base64 of the files
inline constexpr std::int64_t max_attachments = 3;

struct CheckedFile {
  std::string display;  // the name the recipients see
  std::string mime;
};

// Type, emptiness, size, then content against the extension; the first refusal is answered.
Result<CheckedFile> check_attachment_file(std::string_view name, std::string_view bytes);
// The size refusal of a file too large to be read (its type is judged first).
CmdError oversize_refusal(std::string_view name, std::int64_t size);

Result<std::vector<Attachment>> list_attachments(store::sqlite::Connection& conn);
Result<std::int64_t> add_attachment(store::sqlite::Connection& conn, std::string_view name, std::string_view bytes);
struct StoredFile {
  std::string file_name;
  std::string data;
};
Result<StoredFile> read_attachment(store::sqlite::Connection& conn, std::int64_t id);
Result<void> rename_attachment(store::sqlite::Connection& conn, std::int64_t id, std::string_view name);
Result<void> remove_attachment(store::sqlite::Connection& conn, std::int64_t id);
// Base64 length of the stored bytes, summed in SQL without reading them.
Result<std::int64_t> attachments_encoded_size(store::sqlite::Connection& conn);
// The refusals the stored files would get now, then the count beyond three.
Result<std::vector<std::string>> check_stored_attachments(store::sqlite::Connection& conn);
// One {FileName, ContentType, B64Content} object per stored file, in id order.
Result<nlohmann::json> load_attachments_data(store::sqlite::Connection& conn);

// The copy a user opens to look at a stored file: checked again, written under its base name
// alone, owner-only, into `<work>/ouvertes` (emptied first, so it holds the last copy only),
// then handed to the desktop's default application. Files that look executable are never
// handed over.
Result<void> open_attachment_copy(const std::filesystem::path& work_dir, const StoredFile& file);

}  // namespace ruvarivedo::message
