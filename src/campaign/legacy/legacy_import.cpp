#include "campaign/legacy/legacy_import.hpp"

#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/legacy/legacy_campaign_tables.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "i18n/system_error.hpp"
#include "i18n/text.hpp"
#include "platform/file_lock.hpp"
#include "platform/private_files.hpp"

namespace ruvarivedo::legacy {

namespace fs = std::filesystem;

namespace {

// The last component as text; none for a drive root or a path ending in "..".
fs::path last_component(const fs::path& p) {
  fs::path name = p.filename();
  if (name.empty()) name = p.parent_path().filename();  // a folder given with a trailing separator
  if (name == "." || name == "..") return {};
  return name;
}

}  // namespace

Result<ImportedLegacy> import_legacy_campaign(const fs::path& work_folder, const fs::path& package,
                                              const MessageDecoder& decode_message) {
  const std::string source = base::utf8_lossy(last_component(package).string());
  std::optional<Result<ImportedLegacy>> converted;
  // The recipients go from the old database into the new document as they are read: the old
  // list is never held whole.
  auto read = read_legacy_campaign_leaving_recipients(
      package, work_folder, decode_message, [&](LegacyCampaign& legacy, LegacyRecipientRows& rows) {
        auto doc = store::create_campaign_document(work_folder);
        if (!doc) {
          converted = std::unexpected(std::move(doc.error()));
          return;
        }
        const RecipientFeed feed{rows.announced(), [&](const auto& fn) { return rows.each(fn); }};
        auto report = convert_legacy_campaign(*doc, legacy, feed, source);
        if (!report) {
          store::close_document(std::move(*doc));
          converted = std::unexpected(std::move(report.error()));
          return;
        }
        converted = ImportedLegacy{std::move(*doc), std::move(*report)};
      });
  if (!read) return fail(std::move(read.error()));
  return std::move(*converted);
}

fs::path legacy_save_path(const fs::path& package) {
  fs::path base = package;
  if (base.filename().empty()) base = base.parent_path();
  const std::string name = base.filename().string();
  const auto dot = name.rfind('.');
  const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  return base.parent_path() / (stem + ".ruvarivedo");
}

Result<ImportedLegacy> import_legacy_file(const fs::path& work_folder, const fs::path& package,
                                          const MessageDecoder& decode_message) {
  auto imported = TRY(import_legacy_campaign(work_folder, package, decode_message));
  imported.first.suggested_path = legacy_save_path(package);
  return imported;
}

Result<ImportedLegacy> open_downloaded_legacy(const fs::path& work_folder, std::string bytes, std::string_view name,
                                              const MessageDecoder& decode_message) {
  // The file keeps its own name, which the conversion records as the rows' source; a name that is
  // no file name (empty, a folder, "." or "..") could land the bytes outside the conversion's folder.
  const fs::path file_name = fs::path(std::string(name)).filename();
  if (file_name.empty() || file_name == "." || file_name == "..")
    return std::unexpected(cmd_error("Nom de campagne invalide."));
  const fs::path folder = work_folder / (store::new_token() + ".legacy");
  struct RemoveFolder {
    fs::path path;
    ~RemoveFolder() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } remove{folder};
  if (auto ec = platform::create_private_folders(folder))
    return std::unexpected(cmd_error("Dossier de travail inaccessible : {e}", {{"e", i18n::system_error_text(ec.value())}}));
  const fs::path file = folder / file_name;
  if (auto w = platform::write_regular_file(file, bytes); !w)
    return std::unexpected(cmd_error("Copie de la campagne téléchargée impossible : {e}", {{"e", w.error()}}));
  bytes = {};
  return import_legacy_campaign(work_folder, file, decode_message);
}

}  // namespace ruvarivedo::legacy
