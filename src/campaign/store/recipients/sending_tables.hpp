#pragma once
// The store's writing side of the sendings, their per-recipient results and the test addresses.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"
#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::store {

struct NewSending {
  std::string kind;  // "test", "real" or "legacy"
  std::string campaign_name;
  std::string status;
  std::string requested_at;
  std::optional<std::string> scheduled_for;
  std::int64_t nb_requested = 0;
  std::optional<std::int64_t> nb_ok;
  std::optional<std::string> error;
  std::optional<nlohmann::json> snapshot;  // stored as compact JSON text
};

struct SendingRecipient {
  std::string token;
  std::string email;
  std::string result;  // "ok", "invalid" or "filtered"
};

// The new sending's id.
Result<std::int64_t> insert_sending(sqlite::Connection& conn, const NewSending& sending);
// One transaction; a (sending, token) pair already recorded keeps its first result.
Result<void> insert_sending_recipients(sqlite::Connection& conn, std::int64_t sending_id,
                                       const std::vector<SendingRecipient>& rows);
// The same rows inside the caller's open transaction, which must roll back on a failure: no
// savepoint of its own, whose journal would copy every page the rows land on. Outside a
// transaction, as insert_sending_recipients.
Result<void> write_sending_recipients(sqlite::Connection& conn, std::int64_t sending_id,
                                      const std::vector<SendingRecipient>& rows);
// Trimmed; an address differing only in letter case from a stored one keeps the stored spelling.
Result<void> add_test_addresses(sqlite::Connection& conn, const std::vector<std::string>& addresses);
// The latest request date of the real and legacy sendings; none when there is none.
Result<std::optional<std::string>> last_real_sending_date(sqlite::Connection& conn);

}  // namespace ruvarivedo::store
