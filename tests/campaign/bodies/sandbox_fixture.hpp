#pragma once
// The document fixture whose calls reach the sandbox with the demo account signed in. A test's own
// preparation goes in prepare(), run once the session is there.
#include <memory>

#include "account/api_client.hpp"
#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/lists/sandbox_session.hpp"

namespace ruvarivedo::testing {

struct SandboxBodiesFixture : BodiesFixture {
  std::unique_ptr<SandboxSession> session;
  void SetUp() override {
    session = std::make_unique<SandboxSession>(home.root / "sandbox.db");
    ASSERT_FALSE(session->token.empty());
    ctx.api = session->api();
    // Signed in as the window would be: the lists' account is the session's.
    if (auto id = account::account_technical_id(*ctx.api)) ctx.lists_account = commands::lists_account_of(*id, ctx.api->base);
    prepare();
  }
  virtual void prepare() {}
};

}  // namespace ruvarivedo::testing
