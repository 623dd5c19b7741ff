#include "platform/credentials.hpp"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "support/temp_home.hpp"

extern char** environ;

namespace ruvarivedo::platform {
namespace {

using namespace std::string_literals;

// The same contract for both stores: missing is nothing, set overwrites, remove is idempotent,
// entries are kept apart by user name and come back byte for byte.
// (Other tests sharing the keyring use other user names: ctest runs them in parallel.)
void check_store_contract(CredentialStore& store) {
  const std::string session = "session", connectors = "connectors", proxy = "proxy_password";
  const std::string users[] = {session, connectors, proxy};
  for (const auto& u : users) {
    ASSERT_TRUE(store.remove(u).has_value()) << u;
    auto missing = store.get(u);
    ASSERT_TRUE(missing.has_value()) << missing.error();
    EXPECT_FALSE(missing->has_value()) << u;
  }

  const std::string secrets[] = {
      R"({"refreshToken":"rt-1","profile":{"email":"léa@exemple.fr"}})",
      "p@ss word\n\twith ünïcode ✓",
      "nul\0inside"s,
      "",
  };
  for (const auto& s : secrets) {
    ASSERT_TRUE(store.set(proxy, s).has_value());
    auto got = store.get(proxy);
    ASSERT_TRUE(got.has_value()) << got.error();
    ASSERT_TRUE(got->has_value());
    EXPECT_EQ(**got, s);
  }

  ASSERT_TRUE(store.set(session, "first").has_value());
  ASSERT_TRUE(store.set(connectors, R"({"mailchimp":{"key":"k"}})").has_value());
  ASSERT_TRUE(store.set(session, "second").has_value());
  EXPECT_EQ(store.get(session)->value_or("?"), "second");
  EXPECT_EQ(store.get(connectors)->value_or("?"), R"({"mailchimp":{"key":"k"}})");

  ASSERT_TRUE(store.remove(session).has_value());
  EXPECT_FALSE(store.get(session)->has_value());
  EXPECT_TRUE(store.get(connectors)->has_value()) << "removing one user name must leave the others";
  ASSERT_TRUE(store.remove(session).has_value()) << "removing twice succeeds";

  for (const auto& u : users) ASSERT_TRUE(store.remove(u).has_value());
}

TEST(MemoryCredentialStore, KeepsTheContract) {
  auto store = make_memory_credential_store();
  check_store_contract(*store);
}

TEST(MemoryCredentialStore, ChosenByTheEnvironment) {
  testing::TempHome home;  // sets RUVARIVEDO_CREDENTIALS=memory before the first use
  auto& store = credential_store();
  ASSERT_TRUE(store.set("session", "x").has_value());
  EXPECT_EQ(store.get("session")->value_or(""), "x");
  ASSERT_TRUE(store.remove("session").has_value());
}

// The Secret Service tests write real keyring entries under the application's service, so they
// run only inside the private session of tests/run-with-keyring, never on the user's own keyring.
bool private_keyring_session() {
  const char* marker = std::getenv("RUVARIVEDO_TEST_KEYRING");
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return marker && std::string_view(marker) == "1" && bus && *bus;
}

TEST(SecretServiceCredentialStore, KeepsTheContract) {
  if (!private_keyring_session()) GTEST_SKIP() << "no private D-Bus session with a keyring (tests/run-with-keyring)";
  auto store = make_secret_service_credential_store();
  check_store_contract(*store);
}

TEST(SecretServiceCredentialStore, EntriesOutliveTheStoreObject) {
  if (!private_keyring_session()) GTEST_SKIP() << "no private D-Bus session with a keyring (tests/run-with-keyring)";
  {
    auto a = make_secret_service_credential_store();
    ASSERT_TRUE(a->set("outlive-session", R"({"refreshToken":"kept"})").has_value());
  }
  auto b = make_secret_service_credential_store();
  auto got = b->get("outlive-session");
  ASSERT_TRUE(got.has_value()) << got.error();
  EXPECT_EQ(got->value_or(""), R"({"refreshToken":"kept"})");
  ASSERT_TRUE(b->remove("outlive-session").has_value());
}

// Run in a child process started without any session bus: every operation must fail with a
// text, and a lookup must never look like a missing entry.
TEST(SecretServiceWithoutBus, DISABLED_Child) {
  const char* marker = std::getenv("RUVARIVEDO_TEST_NO_BUS_CHILD");
  if (!marker) GTEST_SKIP() << "runs only as the child of NoBusIsAnError";
  std::ofstream(marker) << "ran";
  auto store = make_secret_service_credential_store();
  auto got = store->get("session");
  ASSERT_FALSE(got.has_value()) << "a store without a bus answered as if the entry were missing";
  EXPECT_FALSE(got.error().empty());
  auto set = store->set("session", "x");
  ASSERT_FALSE(set.has_value());
  EXPECT_FALSE(set.error().empty());
  EXPECT_FALSE(store->remove("session").has_value());
}

TEST(SecretServiceWithoutBus, NoBusIsAnError) {
  testing::TempHome home;  // an empty XDG_RUNTIME_DIR: no $XDG_RUNTIME_DIR/bus to fall back on
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view v(*e);
    if (v.starts_with("DBUS_SESSION_BUS_ADDRESS=") || v.starts_with("DISPLAY=") || v.starts_with("WAYLAND_DISPLAY="))
      continue;
    env.emplace_back(v);
  }
  auto marker = home.root / "child-ran";
  env.emplace_back("RUVARIVEDO_TEST_NO_BUS_CHILD=" + marker.string());
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe", filter = "--gtest_filter=SecretServiceWithoutBus.DISABLED_Child",
              disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {self.data(), filter.data(), disabled.data(), nullptr};
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child test failed (see its output above)";
  EXPECT_TRUE(std::filesystem::exists(marker)) << "the child did not run the check";
}

}  // namespace
}  // namespace ruvarivedo::platform
