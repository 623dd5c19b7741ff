// The stored session: its JSON forms and how the entry behaves when the keyring fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "account/access_token.hpp"
#include "account/session.hpp"
#include "platform/credentials.hpp"
#include "support/no_bus_child.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::account {
namespace {

// A keyring that can be locked: reads and writes then fail with the store's own text.
struct LockableStore : platform::CredentialStore {
  // Tests reach this store directly to plant raw text or read what was written, without passing
  // through the lock or the session code.
  std::unique_ptr<platform::CredentialStore> inner = platform::make_memory_credential_store();
  bool locked = false;
  std::expected<std::optional<std::string>, std::string> get(std::string_view u) override {
    if (locked) return std::unexpected("the collection is locked");
    return inner->get(u);
  }
  std::expected<void, std::string> set(std::string_view u, std::string_view s) override {
    if (locked) return std::unexpected("the collection is locked");
    return inner->set(u, s);
  }
  std::expected<void, std::string> remove(std::string_view u) override {
    if (locked) return std::unexpected("the collection is locked");
    return inner->remove(u);
  }
};

// Puts the test's own keyring in place of the real one. The replacement is a plain pointer shared
// by the process, so TearDown has to take it back before store is destroyed.
class Session : public ::testing::Test {
 protected:
  testing::TempHome home;
  LockableStore store;
  void SetUp() override { use_credential_store_for_tests(&store); }
  void TearDown() override { use_credential_store_for_tests(nullptr); }
  // Filled by position. The two empty values are onBehalfOf and locale, as the JSON below shows.
  UserProfile profile{"u-1", "a@b.fr", "T-1", std::nullopt, "Compte", true, "Europe/Paris", std::nullopt};
};

// Values that are absent are written as null rather than left out, so every key is present and the
// text can be compared byte for byte.
TEST_F(Session, WrittenCompactWithEveryKeyInOrder) {
  ASSERT_TRUE(save_session(StoredSession{std::nullopt, profile}));
  // One star opens the result of the read, the other the optional entry.
  EXPECT_EQ(**store.inner->get("session"),
            R"({"refreshToken":null,"profile":{"userUuid":"u-1","email":"a@b.fr","technicalId":"T-1",)"
            R"("onBehalfOf":null,"accountName":"Compte","isAdmin":true,"timezone":"Europe/Paris","locale":null}})");
}

// Unknown keys, missing keys and any key order are accepted. A profile without isAdmin, or a value
// of the wrong type, makes the whole entry unreadable. The first case is readable yet names no
// account, because its technicalId is empty.
TEST_F(Session, ReadLeniently) {
  struct Case {
    const char* text;
    bool readable;
  } cases[] = {
      {R"({"profile":{"isAdmin":false,"technicalId":"","email":"e","userUuid":"u","extra":1},"other":2})", true},
      {R"({"refreshToken":null,"profile":null})", true},
      {"{}", true},
      {"not json", false},
      {R"({"refreshToken":"r","profile":{"userUuid":"u","email":"e","technicalId":"t"}})", false},
      {R"({"refreshToken":"r","profile":{"userUuid":"u","email":"e","technicalId":"t","isAdmin":"no"}})", false},
      {R"({"refreshToken":5})", false},
  };
  for (auto c : cases) {
    // Written through the inner store, since save_session could not produce these texts.
    ASSERT_TRUE(store.inner->set("session", c.text));
    EXPECT_EQ(load_session().has_value(), c.readable) << c.text;
    EXPECT_FALSE(stored_technical_id()) << c.text;  // none of them names an account
  }
  ASSERT_TRUE(save_session(StoredSession{"r", profile}));
  EXPECT_EQ(stored_technical_id(), "T-1");
}

TEST_F(Session, InstallKeepsTheStoredRefreshTokenWhenTheAnswerHasNone) {
  AuthState state;
  state.unix_now = [] { return std::uint64_t(5'000); };
  OAuthConfig config{"https://account.example", "c", 47821};
  ASSERT_TRUE(install_session(state, config, "access-1", std::nullopt, std::nullopt, profile));
  EXPECT_EQ(load_session()->refreshToken, std::nullopt);
  // No lifetime was given, so 300 s are assumed: 5000 + 300 = 5300.
  EXPECT_EQ(state.session.expires_at, 5'300u);
  ASSERT_TRUE(install_session(state, config, "access-2", 10, std::string("r-1"), profile));
  // No refresh token comes with this answer. Writing null here would lose "r-1" and with it the
  // means to renew or restore the session.
  ASSERT_TRUE(install_session(state, config, "access-3", 10, std::nullopt, profile));
  EXPECT_EQ(load_session()->refreshToken, "r-1");
  EXPECT_EQ(state.session.token, "access-3");
}

TEST_F(Session, ALockedKeyringNeverErasesTheSession) {
  AuthState state;
  OAuthConfig config{"https://account.example", "c", 47821};
  // Leaves "access-1" in memory and "r-1" in the keyring, the two things that must survive the
  // lock.
  ASSERT_TRUE(install_session(state, config, "access-1", 600, std::string("r-1"), profile));
  store.locked = true;
  // load_session gives just "no session"; load_session_checked also tells why, which lets callers
  // separate a locked keyring from an empty one.
  EXPECT_FALSE(load_session());
  EXPECT_EQ(load_session_checked().error().message, "Trousseau indisponible : the collection is locked");
  auto failed = install_session(state, config, "access-2", 600, std::nullopt, profile);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Trousseau indisponible : the collection is locked");
  EXPECT_EQ(state.session.token, "access-1");  // the in-memory session is untouched
  // A due token cannot be renewed while the keyring is locked: the keyring is named, not an expired
  // session, and nothing is deleted; a restore says the same instead of showing the sign-in screen.
  state.session.expires_at = 0;
  EXPECT_EQ(access_token(state, false).error().message, "Trousseau indisponible : the collection is locked");
  // A new AuthState holds nothing in memory, as after a restart, so the restore depends on the
  // keyring alone.
  AuthState restarted;
  EXPECT_EQ(auth_restore(restarted, config).error().message, "Trousseau indisponible : the collection is locked");
  store.locked = false;
  // Read after unlocking: the entry is the one written before the lock, token and profile alike.
  auto kept = load_session();
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->refreshToken, "r-1");
  EXPECT_EQ(kept->profile, profile);
}

TEST_F(Session, WriteFailureMessage) {
  // Reads still work in this store, so the message must speak of a failed write and not of an
  // unavailable keyring.
  struct WriteOnlyFails : LockableStore {
    std::expected<void, std::string> set(std::string_view, std::string_view) override {
      return std::unexpected("disk full");
    }
  } failing;
  use_credential_store_for_tests(&failing);
  EXPECT_EQ(save_session(StoredSession{}).error().message, "Écriture dans le trousseau impossible : disk full");
  delete_session();  // nothing stored: no effect, no failure
}

// The real Secret Service store in a process without a session bus: the keyring cannot be
// reached at all, which is not a failed write.
TEST(SessionWithoutBus, DISABLED_Child) {
  // The variable holds the path of a marker file and is what tells a child run from an ordinary
  // one. Without it the test skips itself.
  const char* marker = std::getenv("RUVARIVEDO_TEST_NO_BUS_CHILD");
  if (!marker) GTEST_SKIP() << "runs only as the child of SessionWithoutBus.SavingNamesTheKeyring";
  // Written before anything can fail, so the parent can tell a child that ran from one that was
  // filtered out.
  std::ofstream(marker) << "ran";
  auto real = platform::make_secret_service_credential_store();
  use_credential_store_for_tests(real.get());
  auto saved = save_session(StoredSession{std::string("r"), std::nullopt});
  // Taken back before the assertion, which returns on failure; otherwise the shared pointer would
  // outlive the store.
  use_credential_store_for_tests(nullptr);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().message.starts_with("Trousseau indisponible : ")) << saved.error().message;
}

TEST(SessionWithoutBus, SavingNamesTheKeyring) {
  testing::TempHome home;
  // The child needs its own process because the absence of a session bus is a property of the
  // whole process.
  EXPECT_EQ(testing::run_test_without_bus("SessionWithoutBus.DISABLED_Child", home.root / "child-ran"), 0)
      << "the child test failed or did not run (see its output above)";
}

}  // namespace
}  // namespace ruvarivedo::account
