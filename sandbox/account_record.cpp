// The account record of GET /api/user, in the API's own form: credit and its validity, the
// monthly subscription, the daily limit, tracking accounts, company name and features. The
// sandbox's accounts hold a year of prepaid credit and no subscription.
#include <ctime>

#include <fmt/format.h>

#include "account_record.hpp"

namespace sandbox {
namespace {

// A Paris wall-clock date-time as the API writes it ("YYYY-MM-DD HH:MM:SS", no zone).
std::string api_date(std::time_t t, const char* clock) {
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02} {}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, clock);
}

}  // namespace

nlohmann::json account_record(const AccountFacts& a, std::time_t now) {
  constexpr std::time_t day = 86'400;
  return {
      {"email", a.email},
      {"userUuid", a.user_uuid},
      {"technicalId", a.technical_id},
      {"accountName", a.account_name ? nlohmann::json(*a.account_name) : nlohmann::json(nullptr)},
      {"isAdmin", a.is_admin},
      {"CompanyName", a.account_name.value_or(a.email)},
      {"Credits", 12500},
      {"CreditsValidBefore", api_date(now + 365 * day, "23:59:59")},
      {"Subscription", 0},
      {"SubscriptionValidFrom", nullptr},
      {"SubscriptionValidBefore", nullptr},
      {"SubscriptionUsedThisMonth", 0},
      {"DailyLimit", 50000},
      {"daily_limit_reached", false},
      {"TrackingAccounts", nlohmann::json::array({{{"ID", a.technical_id}, {"Caption", a.account_name.value_or("")}}})},
      {"Features", nlohmann::json::array({"RecipientAttachments"})},
  };
}

}  // namespace sandbox
