#pragma once
// The account record of GET /api/user.
#include <ctime>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace sandbox {

// What the account record is made from.
struct AccountFacts {
  std::string email, user_uuid, technical_id;
  std::optional<std::string> account_name;
  bool is_admin = false;
};
nlohmann::json account_record(const AccountFacts& account, std::time_t now);

}  // namespace sandbox
