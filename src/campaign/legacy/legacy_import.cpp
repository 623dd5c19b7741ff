#include "campaign/legacy/legacy_import.hpp"

#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/store/document/work_copy.hpp"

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
  auto legacy = read_legacy_campaign(package, work_folder, decode_message);
  if (!legacy) return fail(std::move(legacy.error()));
  auto doc = TRY(store::create_campaign_document(work_folder));
  const std::string source = base::utf8_lossy(last_component(package).string());
  auto report = convert_legacy_campaign(doc, *legacy, source);
  if (!report) {
    store::close_document(std::move(doc));
    return std::unexpected(std::move(report.error()));
  }
  return ImportedLegacy{std::move(doc), std::move(*report)};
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

}  // namespace ruvarivedo::legacy
