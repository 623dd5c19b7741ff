// A fault while the sending's own steps hold the document lock: the document is marked unusable,
// as for a body, since it may be half changed. The fault is an allocation failure planted on the
// calling thread for as long as it holds the lock of the test's document.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <new>

#include "campaign/bodies/sandbox_fixture.hpp"
#include "campaign/sending/lists_before_send.hpp"
#include "campaign/sending/tracking_account.hpp"

namespace {

thread_local std::mutex* held_lock_to_fault = nullptr;

// glibc records the thread holding a mutex in the mutex itself.
bool held_by_this_thread(std::mutex& m) { return m.native_handle()->__data.__owner == gettid(); }

}  // namespace

void* operator new(std::size_t n) {
  if (held_lock_to_fault && held_by_this_thread(*held_lock_to_fault)) throw std::bad_alloc();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
// GCC takes the replaced operator new for the library's own when it inlines these into a caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace ruvarivedo::sending {
namespace {

using json = nlohmann::json;

struct HeldLockFault : testing::SandboxBodiesFixture {
  const std::string unusable = "Le document est inaccessible, relancez l'application.";
  void prepare() override {
    session->validate_sender("demo@rovure.example");
    ok("doc_new");
    insert({"a@x.fr", "b@x.fr"});
    ok("message_set", {{"message", {{"fromEmail", "demo@rovure.example"}, {"fromName", "D"}, {"replyTo", nullptr},
                                    {"subject", "S"}, {"html", "<p>x</p>"}}}});
    ok("test_addresses_set", {{"emails", {"t@x.fr"}}});
  }
  // Runs `step` with every allocation failing while the document lock is held.
  void fault_under_lock(const std::function<void()>& step) {
    held_lock_to_fault = &ctx.doc->mutex;
    try {
      step();
      held_lock_to_fault = nullptr;
      ADD_FAILURE() << "no fault reached the step";
    } catch (const std::bad_alloc&) {
      held_lock_to_fault = nullptr;
    }
  }
};

TEST_F(HeldLockFault, AFaultWhileTheSendingHoldsTheDocumentMarksItUnusable) {
  const std::string account = "TECH-DEMO@127.0.0.1";
  blocklists::BlockKeys unsubscribed;
  unsubscribed.addresses.emplace("a@x.fr", blocklists::BlockReason::unsubscribed);
  const std::pair<const char*, std::function<void()>> steps[] = {
      // The tracking account, stored as the page's real sending starts.
      {"tracking account", [&] { (void)run("send_campaign", {{"mode", "real"}}); }},
      // The account lists brought up to date before a real sending.
      {"lists before send", [&] { (void)refresh_lists_before_send(ctx.doc, ctx.work_dir, ctx.api, account); }},
      // A row whose reason the refreshed lists change.
      {"block reasons", [&] { (void)refresh_block_reasons_in_doc(ctx.doc, unsubscribed); }},
  };
  for (const auto& [name, step] : steps) {
    SCOPED_TRACE(name);
    ASSERT_EQ(ok("doc_info")["counts"]["total"], 2);
    fault_under_lock(step);
    EXPECT_EQ(error("doc_info"), unusable);
    EXPECT_EQ(error("send_campaign", {{"mode", "test"}}), unusable);
    ctx.doc->unusable = false;
  }
}

}  // namespace
}  // namespace ruvarivedo::sending
