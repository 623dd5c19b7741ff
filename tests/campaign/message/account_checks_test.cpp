// The sandbox's senders and domains as the checklist reads them: a whole domain validated by one
// entry, an address still pending, and a domain whose tracking record is not published yet.
#include <gtest/gtest.h>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "account/api_client.hpp"
#include "campaign/lists/sandbox_session.hpp"
#include "campaign/message/check_text.hpp"
#include "campaign/message/sender_checks.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::testing {
namespace {

using json = nlohmann::json;
using message::SenderStatus;

// Runs a sandbox server on a database in a temporary home and drives it from two sides: the
// account API client registers and reads senders and domains, while a second HTTP client plays the
// outside world by confirming a sender or publishing DNS records. The lists read back are handed
// to the checks under test. The steps build on each other, since each check reads the state left
// by the requests before it.
TEST(AccountChecks, SendersAndDomainsOfTheSandbox) {
  TempHome home;
  SandboxSession session(home.root / "sandbox.db");
  ASSERT_FALSE(session.token.empty());
  const auto api = session.api();
  httplib::Client control("127.0.0.1", session.sandbox->port);
  // ASSERT_TRUE returns from the lambda alone: a refused control call marks the test failed, but
  // the lines after the call still run.
  auto post_control = [&](const char* path, const json& body) {
    auto r = control.Post(path, body.dump(), "application/json");
    ASSERT_TRUE(r && r->status / 100 == 2) << path;
  };

  ASSERT_TRUE(account::api_post(api, "/senders", {{"email", "*@Shop.test"}}));
  ASSERT_TRUE(account::api_post(api, "/senders", {{"email", "wait@other.test"}}));
  post_control("/sandbox/senders/confirm", {{"email", "*@shop.test"}});
  auto senders = account::api_get(api, "/senders");
  ASSERT_TRUE(senders);
  struct Case {
    const char* address;
    SenderStatus status;
  };
  for (const auto& c : std::vector<Case>{{"Anyone@SHOP.test", SenderStatus::validated},
                                         {"wait@other.test", SenderStatus::pending},
                                         {"someone@other.test", SenderStatus::absent}})
    EXPECT_EQ(message::sender_status(*senders, c.address), c.status) << c.address;
  EXPECT_EQ(message::check_reply_to_authorized(*senders, "Wait@Other.test"),
            "L'adresse de réponse « Wait@Other.test » attend sa validation : cliquez sur le lien reçu dans cette boîte "
            "(« Gérer mes expéditeurs » pour le renvoyer).");

  ASSERT_TRUE(account::api_post(api, "/domains", {{"domain", "shop.test"}}));
  // Reads the list afresh at each call, so the second check sees the records published in between.
  auto listed = [&] {
    auto domains = account::api_get(api, "/domains");
    EXPECT_TRUE(domains && domains->is_array());
    for (const auto& d : *domains)
      if (d.value("Domain", "") == "shop.test") return d;
    return json();
  };
  EXPECT_EQ(message::missing_dns_records(listed()), (std::vector<std::string>{"SPF", "DKIM", "DMARC", "tracking"}));
  post_control("/sandbox/domains/publish", {{"domain", "shop.test"}, {"records", {"SPF", "DKIM", "DMARC"}}});
  ASSERT_TRUE(account::api_get(api, "/domains/refresh", {{"domain", "shop.test"}}));
  EXPECT_EQ(message::missing_dns_records(listed()), (std::vector<std::string>{"tracking"}));
}

}  // namespace
}  // namespace ruvarivedo::testing
