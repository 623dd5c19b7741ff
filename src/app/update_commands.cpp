#include "app/update_commands.hpp"

#include "app/app.hpp"
#include "app/shell.hpp"
#include "build_config.hpp"
#include "i18n/text.hpp"
#include "platform/folders.hpp"
#include "update/config.hpp"
#include "update/install.hpp"
#include "update/rollback.hpp"
#include "update/update_flow.hpp"

namespace ruvarivedo::app {

Result<std::optional<records::UpdateInfo>> run_update_check(App& app) {
  auto installation = update::running_installation();
  if (!installation) return fail(i18n::translate_owned("Les mises à jour automatiques ne sont pas encore en place pour cette version."));
  auto found = update::run_update_check(app.update, update::compiled_updater_config(), *installation, build::version);
  if (!found) return fail(found.error());
  return update::update_info(*found);
}

Result<std::nullptr_t> run_update_install(App& app) {
  auto installation = update::running_installation();
  if (!installation) {
    std::lock_guard lock(app.update.mutex);
    app.update.found.reset();
    return fail(i18n::user_message("Installation de la mise à jour impossible : {e}", {{"e", installation.error()}}));
  }
  update::DownloadControl control;
  auto executable = update::run_update_install(app.update, update::compiled_updater_config(), *installation, control);
  if (!executable) return fail(executable.error());
  // The new version starts in place of this process once the windows are closed.
  app.restart_with = *executable;
  if (app.shell) app.shell->request_exit();
  return nullptr;
}

Result<std::nullptr_t> run_rollback_start(App&) {
  auto data = platform::app_data_dir();
  if (!data) return fail(i18n::user_message("Dossier de l'application introuvable : {e}", {{"e", data.error()}}));
  if (!update::rollback_available(*data))
    return fail(i18n::user_message("L'ancienne version n'était pas installée sur ce poste."));
  // The previous generation only ever existed for Windows: here there is nothing to go back to,
  // and the Windows uninstaller and its steps mean nothing to the user.
  return fail(i18n::user_message("Le retour à l'ancienne version n'existe que sous Windows."));
}

}  // namespace ruvarivedo::app
