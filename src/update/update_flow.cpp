/*
 * Joins the update steps into a check and an install that meet in the shared UpdateState. The
 * check stores its result there; the install takes it out, downloads, verifies and unpacks. The
 * state's mutex is held just for that hand-over, never during network or disk work.
 */
#include "update/update_flow.hpp"

#include "base/unicode_text.hpp"
#include "i18n/text.hpp"
#include "options/http_client.hpp"

namespace ruvarivedo::update {

std::expected<std::optional<FoundUpdate>, std::string> run_update_check(UpdateState& state, const UpdaterConfig& config,
                                                                         const Installation& installation,
                                                                         std::string_view current_version) {
  // A folder the user cannot write (a system-wide installation) is updated by its packager.
  if (config.endpoints.empty() || base::trim_unicode_space(config.pubkey).empty() || !can_replace(installation))
    return std::unexpected(i18n::translate_owned("Les mises à jour automatiques ne sont pas encore en place pour cette version."));
  auto client = options::build_http_client(60);
  if (!client) return std::unexpected(i18n::user_message("Recherche de mise à jour impossible : {e}", {{"e", client.error()}}));
  // Without a usable manual proxy the updater follows the system's proxy settings.
  if (!options::updater_proxy()) client->proxy_use = options::ProxyUse::System;
  auto found = check_for_update(config, *client, current_version);
  if (!found) return std::unexpected(i18n::user_message("Recherche de mise à jour impossible : {e}", {{"e", found.error()}}));
  // Reached only after a successful check, so an error above leaves the slot untouched. An empty
  // result is stored too, which clears an older find.
  std::lock_guard lock(state.mutex);
  // Copied before the return moves the value out; the other order would store a moved-from
  // release.
  state.found = *found;
  return std::move(*found);
}

std::expected<std::filesystem::path, std::string> run_update_install(UpdateState& state, const UpdaterConfig& config,
                                                                      const Installation& installation,
                                                                      DownloadControl& control) {
  std::optional<FoundUpdate> found;
  {
    std::lock_guard lock(state.mutex);
    // Swapping under the lock lets one caller alone take the release; a second call finds the slot
    // empty. After a failed install a new check is needed.
    found.swap(state.found);
  }
  if (!found) return std::unexpected(i18n::user_message("Aucune mise à jour à installer : relancez la recherche."));
  auto failed = [](const std::string& e) {
    return std::unexpected(i18n::user_message("Installation de la mise à jour impossible : {e}", {{"e", e}}));
  };
  auto archive = download_verified(*found, config, control);
  if (!archive) return failed(archive.error());
  // `archive` stays in scope until the installation is done with its path.
  auto executable = install_archive(installation, archive->path());
  if (!executable) return failed(executable.error());
  return *executable;
}

std::optional<records::UpdateInfo> update_info(const std::optional<FoundUpdate>& found) {
  if (!found) return std::nullopt;
  // Filled by position, so the order must follow the fields of UpdateInfo.
  return records::UpdateInfo{found->version, found->current_version, found->notes, found->date};
}

}  // namespace ruvarivedo::update
