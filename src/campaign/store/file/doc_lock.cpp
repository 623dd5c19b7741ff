#include "campaign/store/file/doc_lock.hpp"

#include "base/try.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::store {

CmdError document_unusable_error() { return cmd_error("Le document est inaccessible, relancez l'application."); }

CmdError no_campaign_error() { return cmd_error("Aucune campagne ouverte."); }

Result<DocLock> lock_usable(const DocState& state) {
  DocLock guard(*state);
  if (guard.unusable()) return std::unexpected(document_unusable_error());
  return guard;
}

Result<DocLock> lock_open_doc(const DocState& state) {
  auto guard = TRY(lock_usable(state));
  if (!guard.doc()) return std::unexpected(no_campaign_error());
  return guard;
}

}  // namespace ruvarivedo::store
