/*
 * Decides from two files on disk whether the return to the previous generation can be offered and
 * started. Each call looks at the disk afresh and changes nothing.
 */
#include "update/rollback.hpp"

#include "i18n/text.hpp"

namespace ruvarivedo::update {
namespace {

namespace fs = std::filesystem;

// Exists, links followed, and is not a folder; unreadable metadata counts as absent.
bool is_file(const fs::path& p) {
  // The error_code form keeps a refused or broken path from throwing; it just counts as no file.
  std::error_code ec;
  auto st = fs::status(p, ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

}  // namespace

bool rollback_available(const fs::path& app_data) { return is_file(app_data / rollback_marker); }

// The marker is tested first, so a computer that never had the old version is told so, not that
// its uninstaller is missing.
std::expected<void, std::string> rollback_preconditions(const fs::path& app_data, const fs::path& app_folder) {
  if (!rollback_available(app_data))
    return std::unexpected(i18n::user_message("L'ancienne version n'était pas installée sur ce poste."));
  auto uninstaller = app_folder / "uninstall.exe";
  if (!is_file(uninstaller))
    return std::unexpected(i18n::user_message(
        "Désinstalleur introuvable ({path}) : désinstallez {product} depuis les paramètres de Windows, puis installez "
        "l'ancienne version.",
        {{"path", uninstaller.string()}, {"product", "Ruvarivedo"}}));
  return {};
}

}  // namespace ruvarivedo::update
