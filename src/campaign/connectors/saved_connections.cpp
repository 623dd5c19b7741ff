/*
 * Keeps the settings of the remembered services in a single credential store entry, one JSON text
 * for all accounts. A lookup parses the whole entry and takes out the current account's part; a
 * save parses it again, changes one service and writes the whole object back, other accounts
 * included. Saves hold a mutex from the read to the write, while lookups take no lock.
 */
#include "campaign/connectors/saved_connections.hpp"

#include <mutex>

#include "account/session.hpp"
#include "campaign/connectors/service_http.hpp"
#include "i18n/text.hpp"
#include "options/secret_mask.hpp"
#include "platform/credentials.hpp"

namespace ruvarivedo::connectors {
namespace {

constexpr std::string_view entry_user = "connectors";

std::string account_key() { return account::stored_technical_id().value_or(std::string()); }

// The read-change-write of the entry: one at a time in this process.
std::mutex& save_mutex() {
  static std::mutex m;
  return m;
}

// Secrets read back from the store are masked in every later message and log line.
void remember_secrets(const json& v, int depth = 0) {
  if (depth > 8) return;
  if (v.is_string()) options::remember_secret(v.get_ref<const std::string&>());
  else if (v.is_object() || v.is_array())
    for (const auto& item : v) remember_secrets(item, depth + 1);
}

}  // namespace

json read_connector_credentials() {
  auto& store = platform::credential_store();
  if (!store.open()) return json::object();
  auto secret = store.get(entry_user);
  // A failed read and an absent entry are treated alike, as nothing saved.
  if (!secret || !*secret) return json::object();
  json parsed = parse_service_json(**secret);
  // Also catches unreadable text, since a discarded value is not an object.
  if (!parsed.is_object()) return json::object();
  auto it = parsed.find("byAccount");
  if (it == parsed.end() || !it->is_object()) return json::object();
  return std::move(*it);
}

json connector_saved(std::string_view service) {
  json by_account = read_connector_credentials();
  auto account = by_account.find(account_key());
  if (account == by_account.end() || !account->is_object()) return nullptr;
  auto it = account->find(service);
  if (it == account->end()) return nullptr;
  // Every string in the settings is registered before the caller can use it.
  remember_secrets(*it);
  return std::move(*it);
}

std::expected<void, std::string> save_connector_credentials(std::string_view service, std::optional<json> settings) {
  std::lock_guard lock(save_mutex());
  json by_account = read_connector_credentials();
  const std::string key = account_key();
  json mine = json::object();
  if (auto it = by_account.find(key); it != by_account.end() && it->is_object()) mine = std::move(*it);
  if (settings) {
    mine[std::string(service)] = std::move(*settings);
  } else {
    if (!mine.contains(service)) return {};
    mine.erase(std::string(service));
  }
  // An account whose last service was removed loses its key instead of keeping an empty object.
  if (mine.empty()) by_account.erase(key);
  else by_account[key] = std::move(mine);

  auto& store = platform::credential_store();
  if (auto opened = store.open(); !opened)
    return std::unexpected(i18n::user_message("Trousseau indisponible : {e}", {{"e", opened.error()}}));
  const json whole = {{"byAccount", std::move(by_account)}};
  // With the default handler, dump throws on invalid UTF-8; here the bad bytes are replaced and
  // the save goes on.
  if (auto written = store.set(entry_user, whole.dump(-1, ' ', false, json::error_handler_t::replace)); !written)
    return std::unexpected(i18n::user_message("Écriture dans le trousseau impossible : {e}", {{"e", written.error()}}));
  return {};
}

}  // namespace ruvarivedo::connectors
