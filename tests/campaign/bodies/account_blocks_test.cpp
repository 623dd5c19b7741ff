// The account record: read with the session's bearer token and answered as the API gives it.
#include <gtest/gtest.h>

#include <httplib.h>

#include <thread>

#include "campaign/commands/dispatcher.hpp"
#include "support/waiting.hpp"

namespace ruvarivedo::commands {
namespace {

using json = nlohmann::json;

// A real HTTP server on the loopback address. Its handler runs on the server's thread and stores
// the header before the reply goes out, so the test reads authorization only after the dispatch
// has returned.
struct AccountApi {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  std::string authorization;
  AccountApi() {
    server.Get("/api/user", [this](const httplib::Request& req, httplib::Response& res) {
      authorization = req.get_header_value("Authorization");
      res.set_content(R"({"Credits":"-1","CreditsValidBefore":"2027-01-31 23:59:59","DailyLimit":500,)"
                      R"("TrackingAccounts":[{"ID":"T1","Caption":"Principal"}],"CompanyName":"Les Ateliers",)"
                      R"("Features":["RecipientAttachments"]})",
                      "application/json");
    });
    // The port must be known before the thread starts, because listen_after_bind blocks until the
    // server is stopped.
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    ruvarivedo::testing::wait_or_throw([this] { return server.is_running(); }, "the API double");
  }
  ~AccountApi() {
    // Stopping comes first: it makes listen_after_bind return, and join would otherwise wait
    // forever.
    server.stop();
    thread.join();
  }
};

TEST(AccountBlocks, ApiUserAnswersTheRecordUnchangedAndNeedsTheApi) {
  AccountApi api;
  DocCallContext ctx;
  ctx.doc = std::make_shared<DocSlot>();
  // No API access is set yet, so the command is refused with a message of its own.
  auto refused = dispatch_doc_command(ctx, "api_user", json::object());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Accès à l'API non configuré.");

  // The access ends in /api, and the double answers /api/user: the command adds only the last part
  // of the path.
  ctx.api = ApiAccess{"http://127.0.0.1:" + std::to_string(api.port) + "/api", std::string("jeton")};
  auto r = dispatch_doc_command(ctx, "api_user", json::object());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(api.authorization, "Bearer jeton");
  EXPECT_EQ((*r)["Credits"], "-1");  // numbers as texts reach the page as the API wrote them
  EXPECT_EQ((*r)["TrackingAccounts"][0]["Caption"], "Principal");
  EXPECT_EQ((*r)["CompanyName"], "Les Ateliers");
}

}  // namespace
}  // namespace ruvarivedo::commands
