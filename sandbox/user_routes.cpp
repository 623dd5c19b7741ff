// The API's user: the account record of the bearer of an access token.
#include <ctime>

#include "account_record.hpp"
#include "credits.hpp"
#include "service.hpp"

namespace sandbox {
namespace {

void add_user_routes(httplib::Server& http, Service& svc) {
  http.Get("/api/user", [&svc](const auto& req, auto& res) {
    auto u = api_user(svc, req, res);
    if (!u) return;
    auto record = account_record({u->email, u->user_uuid, *u->technical_id, u->account_name, u->is_admin},
                                 std::time(nullptr));
    add_credit_counters(svc, u->email, record);
    send_json(res, 200, record);
  });
}

const RouteFamily user_routes{"user", add_user_routes};

}  // namespace
}  // namespace sandbox
