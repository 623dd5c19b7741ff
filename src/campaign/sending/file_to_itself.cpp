#include "campaign/sending/file_to_itself.hpp"

#include "base/try.hpp"
#include "campaign/store/file/lock_file.hpp"
#include "campaign/store/file/saved_elsewhere.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::sending {

Result<void> check_file_to_itself(store::CampaignDoc& doc) {
  if (!doc.path || doc.cloud) return {};
  auto owner = store::foreign_lock_holder(*doc.path);
  // Open elsewhere under another name of the same file, which has a lock file of its own (an
  // instance named at our opening is told of below).
  if (!owner && !store::held_at_opening(doc) && store::others_mark_file(doc)) owner = i18n::translate_owned("un autre utilisateur");
  if (owner)
    return std::unexpected(cmd_error(
        "Cette campagne est ouverte par {owner} (sur ce poste ou un autre) : fermez-la là-bas avant d'envoyer, pour que "
        "personne ne reçoive le message deux fois.",
        {{"owner", *owner}}));
  // That instance had the file first and may have sent from it without saving: whatever this
  // document shows, its recipients may have been reached. Only a reopening that finds nobody
  // else knows the file's own story.
  if ((owner = store::held_at_opening(doc)))
    return std::unexpected(cmd_error(
        "Cette campagne était déjà ouverte par {owner} (sur ce poste ou un autre) quand vous l'avez ouverte ici : "
        "fermez-la là-bas, puis fermez-la et rouvrez-la ici avant d'envoyer, pour que personne ne reçoive le message "
        "deux fois.",
        {{"owner", *owner}}));
  // The other instance may have closed the file since: its sendings are then in the file only.
  // Another campaign saved there holds none of ours: it is the save that asks about it.
  if (auto unknown = TRY(store::unknown_on_disk(doc, *doc.path)); unknown.sendings != 0 || unknown.marks != 0)
    return std::unexpected(cmd_error(
        "Cette campagne a été envoyée ou enregistrée depuis un autre poste depuis son ouverture ici : fermez-la et "
        "rouvrez-la avant d'envoyer, pour que personne ne reçoive le message deux fois."));
  return {};
}

}  // namespace ruvarivedo::sending
