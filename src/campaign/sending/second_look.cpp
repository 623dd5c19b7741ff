#include "campaign/sending/second_look.hpp"

#include <algorithm>

#include "account/access_token.hpp"
#include "account/api_client.hpp"
#include "campaign/sending/batch_matching.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "campaign/store/file/doc_lock.hpp"
#include "i18n/text.hpp"
#include "options/log.hpp"

namespace ruvarivedo::sending {
namespace {

// Whether the service's id `id` (decimal digits) comes before `own`.
bool numbered_before(const std::string& id, std::int64_t own) {
  const std::string o = std::to_string(own);
  return id.size() != o.size() ? id.size() < o.size() : id < o;
}

}  // namespace

std::optional<std::string> sending_started_elsewhere(const account::ApiAccess& api, const store::DocState& state,
                                                     const std::string& work_db_path,
                                                     const std::optional<std::int64_t>& own_id) {
  std::optional<CampaignNames> names;
  std::vector<std::string> known;
  {
    auto l = store::lock_open_doc(state);
    if (!l || store::work_db_path_text(*l->doc()) != work_db_path) return std::nullopt;
    auto read = campaign_names(*l->doc());
    auto ids = service_ids_known(*l->doc());
    if (!read || !ids) return std::nullopt;
    names = std::move(*read);
    known = std::move(*ids);
  }
  if (own_id) known.push_back(std::to_string(*own_id));
  account::ApiAccess access = api;
  access.token = account::call_token_provider(false).value_or(api.token.value_or(""));
  auto unasked = [](const CmdError& e) {
    options::log_line("second regard sur le service pendant l'envoi : " + e.message);
    return std::nullopt;
  };
  auto answers = ask_about_sendings(access);
  if (!answers) return unasked(answers.error());
  // This sending's own requests are known by its id: none of the file's batches stands in for it.
  auto found = sendings_elsewhere(*names, known, {}, *answers);
  if (!found) return std::nullopt;
  // Of two sendings that see each other, the one the service numbered first goes on: both read the
  // same numbers, so exactly one stops, after one request, and the other reaches the rest.
  if (own_id) std::erase_if(*found, [&](const ElsewhereSending& s) { return !numbered_before(s.id, *own_id); });
  if (found->empty()) return std::nullopt;
  return i18n::user_message(
      "un autre envoi de cette campagne (envoi {id}) a commencé en même temps sur le service et, numéroté avant "
      "celui-ci, il se poursuit : le reste de celui-ci n'est pas envoyé, pour que personne ne reçoive le message deux "
      "fois, et ses destinataires ne sont pas marqués « envoyé ».",
      {{"id", found->front().id}});
}

}  // namespace ruvarivedo::sending
