/*
 * Prepares the block reasons of the open campaign just before a real sending and stops it if the
 * server reports critical addresses. The account's lists are synchronised into a local database,
 * then the selected addresses are copied out of the document and checked by the server. The keys
 * loaded from that database then refresh the reasons stored in the campaign. The document is
 * opened twice, once to read and once to write, and the server is called outside both.
 */
#include "campaign/sending/lists_before_send.hpp"

#include "base/try.hpp"
#include "campaign/blocklists/lists_server.hpp"
#include "campaign/sending/selection.hpp"
#include "campaign/sending/history.hpp"
#include "campaign/store/file/doc_lock.hpp"
#include "i18n/text.hpp"
#include "options/log.hpp"

namespace ruvarivedo::sending {
CmdError critical_addresses_error(const std::vector<std::string>& critic) {
  std::string sample;
  // At most three addresses are quoted: four of them give "a, b, c…", while {n} still tells the
  // full number.
  for (std::size_t i = 0; i < critic.size() && i < 3; ++i) sample += (i ? ", " : "") + critic[i];
  if (critic.size() > 3) sample += "…";
  const auto n = std::int64_t(critic.size());
  return cmd_error(n == 1 ? "Envoi arrêté : {n} adresse ferait refuser tout l'envoi par le serveur ({sample}). Elle est "
                            "maintenant en « Liste rouge » et écartée : relancez l'envoi."
                          : "Envoi arrêté : {n} adresses feraient refuser tout l'envoi par le serveur ({sample}). Elles "
                            "sont maintenant en « Liste rouge » et écartées : relancez l'envoi.",
                   {{"n", i18n::format_thousands(n)}, {"sample", sample}});
}

Result<std::int64_t> refresh_block_reasons_in_doc(const store::DocState& state, const blocklists::BlockKeys& keys) {
  return store::with_open_doc(state, [&](store::CampaignDoc& doc) -> Result<std::int64_t> {
    return store::refresh_block_reasons(doc, blocklists::store_verdict(keys));
  });
}

Result<void> refresh_lists_before_send(const store::DocState& state, const std::filesystem::path& work_dir,
                                       const std::optional<account::ApiAccess>& api, const std::string& account) {
  const auto db = TRY(blocklists::account_lists_db_path(work_dir, account));
  if (!api) return std::unexpected(cmd_error("Accès à l'API non configuré."));
  if (auto synced = blocklists::sync_account_lists(*api, db, false); !synced) {
    // Only an error that asks for a new authentication stops here. After any other failure the
    // lists already in the local database serve as they are, and the log keeps a trace.
    if (is_auth_retry(synced.error())) return std::unexpected(synced.error());
    options::log_line("Listes du compte non mises à jour avant l'envoi : " + synced.error().message);
  }
  struct Retained {
    std::vector<std::string> emails;
    std::optional<std::string> tracking;
  };
  // The selection depends on the filters, so both are read in the same opening of the document.
  auto retained = TRY(store::with_open_doc(state, [](store::CampaignDoc& doc) -> Result<Retained> {
    Retained r;
    const Filters filters = TRY(get_filters(doc));
    // Only the addresses are checked: the recipients' values are not kept.
    TRY(select_send_recipients_to(doc, filters, [&](const SendRecipient& s) -> Result<void> {
      r.emails.push_back(s.email);
      return {};
    }));
    if (auto t = TRY(read_tracking_setting(doc))) r.tracking = t->accountId;
    return r;
  }));
  // Unlike the synchronisation above, a failure of this check ends the sending.
  auto checked = TRY(blocklists::check_addresses(*api, db, retained.emails, std::nullopt));
  // Must run before the stop below, whose message says that the addresses are already set aside.
  // The keys are loaded after the check so that they include what it may have added to the
  // database.
  if (auto keys = TRY(blocklists::load_block_keys(db, retained.tracking))) TRY(refresh_block_reasons_in_doc(state, *keys));
  if (!checked.critic.empty()) return std::unexpected(critical_addresses_error(checked.critic));
  return {};
}

}  // namespace ruvarivedo::sending
