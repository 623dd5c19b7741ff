#pragma once
// The credit counters of an account, kept by the sending routes and shown by GET /api/user.
#include <string>

#include "service.hpp"

namespace sandbox {

// Sets Credits (what remains), DailyLimit and DailyUsed in the /user record.
void add_credit_counters(Service& svc, const std::string& email, json& record);

// True when POST /api/send accepts this address (listed under OK in its answer).
bool accepted_by_send(const std::string& email);

}  // namespace sandbox
