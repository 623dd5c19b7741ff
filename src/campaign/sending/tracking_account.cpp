/*
 * Settles which tracking account a sending uses by comparing the accounts in the API's answer with
 * the one the campaign stored. A stored account still on offer wins over the caller's wish; one no
 * longer offered blocks a campaign already sent for real, and otherwise gives way to a new choice.
 */
#include "campaign/sending/tracking_account.hpp"

#include "account/api_client.hpp"
#include "base/try.hpp"
#include "campaign/sending/account_answers.hpp"
#include "campaign/sending/history.hpp"
#include "campaign/store/file/doc_lock.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::sending {

Result<void> resolve_tracking_account(const store::DocState& state, const std::optional<account::ApiAccess>& api,
                                      const std::optional<std::string>& wanted, bool real) {
  if (!api) return std::unexpected(cmd_error("Accès à l'API non configuré."));
  auto user = TRY(account::api_get(*api, "/user"));
  auto accounts = tracking_accounts(user);
  // An answer that lists no account counts as success and leaves the setting as it was.
  if (accounts.empty()) return {};
  return store::with_open_doc(state, [&](store::CampaignDoc& doc) -> Result<void> {
    auto store_tracking = [&](const Tracking& t) { return store::set_setting(doc, "tracking", nlohmann::json(t)); };
    auto stored = TRY(read_tracking_setting(doc));
    if (stored) {
      for (const auto& [id, caption] : accounts)
        if (ascii_iequal(id, stored->accountId)) {
          // Case is ignored in the match, but the service's spelling is kept: a stored "ab1"
          // offered as "AB1" is rewritten with its old caption.
          if (id == stored->accountId) return {};
          return store_tracking(Tracking{id, stored->caption});
        }
      // A history that cannot be read is treated like a real sending: refusing is preferred to
      // switching accounts.
      auto sent = has_real_sending(doc);
      if (!sent || *sent)
        return std::unexpected(cmd_error(
            "Cette campagne a été envoyée avec le compte de tracking « {name} », que le compte connecté ne propose pas : "
            "reconnectez-vous avec un compte qui y a accès pour la poursuivre.",
            {{"name", stored->caption.empty() ? stored->accountId : stored->caption}}));
    }
    // A wanted id missing from the list is not an error: the first account stays chosen.
    const std::pair<std::string, std::string>* chosen = &accounts.front();
    if (wanted)
      for (const auto& a : accounts)
        if (ascii_iequal(a.first, *wanted)) {
          chosen = &a;
          break;
        }
    if (real) return store_tracking(Tracking{chosen->first, chosen->second});
    // A test never creates the setting; it only replaces one that was disregarded above.
    auto again = TRY(store::get_setting(doc, "tracking"));
    if (again) return store_tracking(Tracking{chosen->first, chosen->second});
    return {};
  });
}

}  // namespace ruvarivedo::sending
