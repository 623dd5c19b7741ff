/*
 * Opens packages of the earlier product as new campaigns or as an import source, and keeps the
 * state of the notice about that product in two marker files in the parent of the work folder.
 * Both ways of reading a package refuse special files first and share one decoder for the message
 * file. The content of the markers is not read: their presence alone is the state. An import hands
 * its converted campaign to replace_document and returns its report beside the information.
 */
#include "campaign/bodies/legacy_bodies.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/bodies/result_writing.hpp"
#include "campaign/legacy/legacy_import.hpp"
#include "campaign/lists/source_file.hpp"
#include "campaign/lists/text_decoding.hpp"
#include "campaign/store/file/cloud_doc_names.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "i18n/system_error.hpp"
#include "i18n/text.hpp"
#include "options/regular_file.hpp"

namespace ruvarivedo::bodies {

namespace fs = std::filesystem;

namespace {

// An empty folder answers false, since the name alone would be looked up in the current directory.
// The error code overload turns a path that cannot be examined into an absent marker instead of
// throwing.
bool marker_present(const fs::path& data_dir, const char* name) {
  if (data_dir.empty()) return false;
  std::error_code ec;
  return fs::is_regular_file(data_dir / name, ec);
}

// Text that cannot be decoded becomes an empty string, because this signature has no way to report
// an error.
std::string decode_message_file(std::string bytes) {
  auto text = lists::encoding_from_label(std::move(bytes), std::nullopt);
  return text ? std::move(text->text) : std::string();
}

}  // namespace

legacy::MessageDecoder legacy_message_decoder() { return decode_message_file; }

Result<store::SourceTable> legacy_package_contacts(const fs::path& path) {
  TRY(options::refuse_special_file(path));
  auto legacy = legacy::read_legacy_campaign(path, fs::temp_directory_path(), decode_message_file);
  if (!legacy) return fail(std::move(legacy.error()));
  store::SourceTable table;
  table.label = lists::source_file_label(path);
  table.headers.push_back("e-mail");
  for (const auto& c : legacy->columns) table.headers.push_back(c);
  for (const auto& r : legacy->recipients) {
    table.rows.begin_row();
    table.rows.add_cell(r.email);
    for (const auto& v : r.values) table.rows.add_cell(v);
  }
  return table;
}

Result<records::LegacyStatus> legacy_status(DocCallContext& ctx) {
  const fs::path data = ctx.work_dir.parent_path();
  const bool replaced = marker_present(data, "legacy-replaced.txt");
  const bool hidden = marker_present(data, "legacy-notice-hidden.txt");
  // With both markers present this gives notice false and rollback true: hiding the notice does
  // not withdraw the rollback.
  return records::LegacyStatus{replaced && !hidden, replaced};
}

Result<bool> legacy_notice_dismiss(DocCallContext& ctx) {
  const fs::path data = ctx.work_dir.parent_path();
  if (data.empty()) return true;
  const fs::path marker = data / "legacy-notice-hidden.txt";
  std::ofstream out(marker, std::ios::binary | std::ios::trunc);
  if (out) out << '1';
  if (out) out.close();
  // Tested after the close, so that a failed flush is caught too; EIO stands in when errno holds
  // no code.
  if (!out)
    return std::unexpected(cmd_error("Réglage non enregistré ({path}) : {e}",
                                     {{"path", marker.string()}, {"e", i18n::system_error_text(errno ? errno : EIO)}}));
  return true;
}

Result<records::LegacyImportReply> legacy_import(DocCallContext& ctx, records::LegacyImportArgs&& a) {
  TRY(options::refuse_special_file(fs::path(a.path)));
  std::optional<std::string> name;
  // Checked before the conversion starts, so a refused name leaves the open campaign as it was.
  if (a.newName) name = TRY(store::check_cloud_name(*a.newName, store::campaign_extension, false));
  std::optional<records::LegacyReport> report;
  // The open campaign's lock only refuses a running sending and installs the result: the
  // conversion itself runs outside it.
  auto info = TRY(replace_document(ctx.doc, [&]() -> Result<store::CampaignDoc> {
    auto imported = TRY(legacy::import_legacy_file(ctx.work_dir, fs::path(a.path), decode_message_file));
    if (name && imported.first.suggested_path)
      imported.first.suggested_path = imported.first.suggested_path->parent_path() / *name;  // the check adds the extension
    // Killed before its first save, the campaign comes back under that name.
    store::note_suggested_path(imported.first);
    // The callback can return the campaign alone, so the report leaves through the captured
    // variable.
    report = std::move(imported.second);
    return std::move(imported.first);
  }));
  return records::LegacyImportReply{std::move(info), std::move(report)};
}

}  // namespace ruvarivedo::bodies
