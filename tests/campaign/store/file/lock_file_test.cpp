// Lock files beside campaign files: parsing, whose lock it is, taking and releasing it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <barrier>
#include <fstream>
#include <thread>

#include "campaign/store/file/lock_file.hpp"
#include "i18n/text.hpp"
#include "platform/file_lock.hpp"
#include "support/temp_home.hpp"
#include "support/files.hpp"

namespace ruvarivedo::store {
namespace {
namespace fs = std::filesystem;

using ruvarivedo::testing::slurp;
using ruvarivedo::testing::put;

TEST(LockOwner, ParsesTheLine) {
  struct Case {
    std::string_view text;
    LockOwner owner;
  };
  for (const auto& [text, owner] : {
           Case{"alice (42, dmachine)", {"alice", "42", "dmachine"}},
           Case{"  alice (42, dmachine))  \n", {"alice", "42", "dmachine"}},
           Case{"alice (42)", {"alice", "42", std::nullopt}},
           Case{"alice (42, )", {"alice", "42", ""}},
           Case{"bob", {"bob", "", std::nullopt}},
           Case{"x (7, m, n)", {"x", "7", "m, n"}},
           Case{"(7, m)", {"(7, m)", "", std::nullopt}},
           Case{"", {"", "", std::nullopt}},
       }) {
    EXPECT_EQ(read_lock_owner(text), owner) << text;
  }
}

TEST(LockOwner, OwnLockNeedsTheSameMachine) {
  const LockIdentity me{"alice", 1234, "dhere"};
  struct Case {
    std::string_view text;
    bool own;
  };
  for (auto [text, own] : {
           Case{"alice (1234, dhere)", true},
           Case{"alice (999, dhere)", true},      // an earlier run on this machine
           Case{"bob (999, dhere)", true},
           Case{"alice (1234, dthere)", false},   // same process id on another computer
           Case{"alice (999, dthere)", false},
           Case{"alice (999, )", false},
           Case{"alice (1234)", true},            // no machine: the user decides
           Case{"bob (1234)", false},
           Case{"alice", true},
           Case{"Alice", false},
           Case{"", false},
       }) {
    EXPECT_EQ(is_own_lock(text, me), own) << text;
  }
  // A process that does not know its machine still recognises its own line.
  const LockIdentity anonymous{"alice", 1234, ""};
  EXPECT_TRUE(is_own_lock("alice (1234, )", anonymous));
  EXPECT_FALSE(is_own_lock("alice (999, )", anonymous));
  EXPECT_FALSE(is_own_lock("bob (1234, dhere)", anonymous));
}

struct LockFiles : ::testing::Test {
  ruvarivedo::testing::TempHome home;
  fs::path file = home.root / "Offre.ruvarivedo";
  fs::path lock = home.root / ".~lock.Offre.ruvarivedo#";
  LockIdentity me{"alice", 1234, "dhere"};
};

TEST_F(LockFiles, WarnsOnlyForSomebodyElse) {
  struct Case {
    std::optional<std::string> existing;
    std::optional<std::string> warning_owner;
    std::string of_owner = {};  // as the stopped holder's warning names them
  };
  for (const auto& [existing, owner, of_owner] : {
           Case{std::nullopt, std::nullopt},
           Case{"alice (1234, dhere)", std::nullopt},
           Case{"alice (77, dhere)", std::nullopt},
           Case{"bob (77, dthere)", "bob", "de bob"},
           Case{"", "un autre utilisateur", "d'un autre utilisateur"},
           Case{"Élise (77, dthere)", "Élise", "d'Élise"},
           Case{"alice", std::nullopt},
       }) {
    // Its holder still marks the lock file, or has stopped without closing it (no mark left).
    for (bool there : {true, false}) {
      SCOPED_TRACE(existing.value_or("<none>") + (there ? " there" : " gone"));
      fs::remove(lock);
      if (existing) put(lock, *existing);
      auto holder = existing && there ? platform::mark_presence(lock) : platform::FileHandle();
      auto got = check_foreign_lock(file, me);
      EXPECT_EQ(got.lock_path, lock);
      if (owner && there) {
        ASSERT_TRUE(got.warning);
        EXPECT_EQ(*got.warning, "Ce fichier semble déjà ouvert par " + *owner +
                                    " (sur ce poste ou un autre). Si vous enregistrez tous les deux, les dernières "
                                    "modifications enregistrées remplaceront les autres.");
      } else if (owner) {
        ASSERT_TRUE(got.warning);
        EXPECT_EQ(*got.warning, "L'instance " + of_owner +
                                    " qui avait ce fichier ouvert (sur ce poste ou un autre) s'est arrêtée sans le "
                                    "rendre : si elle a envoyé la campagne, cet envoi sera recherché sur le service "
                                    "avant tout envoi d'ici, pour que personne ne reçoive le message deux fois.");
      } else {
        EXPECT_FALSE(got.warning);
      }
      EXPECT_EQ(got.found_gone, owner && !there);
      EXPECT_EQ(slurp(lock), "alice (1234, dhere)");
    }
  }
}

TEST_F(LockFiles, ReleaseRemovesOurLineAndNeverWritesAnotherHoldersBack) {
  CampaignDoc doc;
  // Our own lock: removed.
  doc.lock_path = check_foreign_lock(file, me).lock_path;
  release_file_lock(doc, me);
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_FALSE(doc.lock_path);

  // Somebody on another computer held it and closed since (touching the file as it left our line
  // there): closing removes the file; their line must not come back to warn the next person.
  put(lock, "bob (77, dthere)");
  {
    auto bob = platform::mark_presence(lock);
    auto got = check_foreign_lock(file, me);
    doc.lock_path = got.lock_path;
    doc.lock_mark = std::move(got.mark);
    doc.lock_found = got.found;
    doc.lock_written_ns = got.written_ns;
    EXPECT_EQ(slurp(lock), "alice (1234, dhere)");
    auto turn = platform::take_turn(lock);
    ASSERT_TRUE(turn);
    platform::touch(*turn);
  }
  release_file_lock(doc, me);
  EXPECT_FALSE(fs::exists(lock));

  // Taken over by somebody else since we opened: left to them.
  doc.lock_path = check_foreign_lock(file, me).lock_path;
  put(lock, "carol (5, delsewhere)");
  release_file_lock(doc, me);
  EXPECT_EQ(slurp(lock), "carol (5, delsewhere)");
}

// The line we replaced goes back while its instance still marks the lock file: whoever opens the
// file next must know that instance has it (it may have sent without saving). A holder that
// has gone, as a crash leaves it, loses its mark with its process and gets its line back too, for
// the next opening to be told it stopped, until a document that looked on the service for what it
// may have sent closes with nothing unsaved.
TEST_F(LockFiles, ReleaseGivesTheLockBackToTheHolderItFoundWhileThatOneIsStillThere) {
  put(lock, "bob (77, dthere)");
  auto bob = platform::mark_presence(lock);
  ASSERT_TRUE(bob);
  for (bool there : {true, false}) {
    if (!there) bob.close();
    CampaignDoc doc;
    auto got = check_foreign_lock(file, me);
    EXPECT_EQ(got.found, std::optional<std::string>("bob (77, dthere)"));
    EXPECT_EQ(slurp(lock), "alice (1234, dhere)");
    doc.lock_path = got.lock_path;
    doc.lock_mark = std::move(got.mark);
    doc.lock_found = got.found;
    doc.lock_found_gone = got.found_gone;
    doc.lock_written_ns = got.written_ns;
    EXPECT_EQ(got.found_gone, !there);
    release_file_lock(doc, me);
    EXPECT_EQ(slurp(lock), "bob (77, dthere)");
    EXPECT_FALSE(doc.lock_found);
  }
  CampaignDoc doc;
  auto got = check_foreign_lock(file, me);
  doc.lock_path = got.lock_path;
  doc.lock_mark = std::move(got.mark);
  doc.lock_found = got.found;
  doc.looked_elsewhere = true;
  release_file_lock(doc, me);
  EXPECT_FALSE(fs::exists(lock));
}

// Two instances taking a file at the same moment, free or left by a computer that has gone:
// whichever comes second finds the first's line, so the two never both believe they have it alone.
TEST_F(LockFiles, TwoTakingAFileAtOnceFindEachOther) {
  const LockIdentity bob{"bob", 77, "dthere"};
  const std::string alice_line = "alice (1234, dhere)", bob_line = "bob (77, dthere)";
  for (const auto& existing : {std::optional<std::string>(), std::optional<std::string>("carol (5, delsewhere)")}) {
    for (int round = 0; round < 300; ++round) {
      fs::remove(lock);
      if (existing) put(lock, *existing);
      std::barrier go(2);
      ForeignLock theirs;
      std::thread other([&] {
        go.arrive_and_wait();
        theirs = check_foreign_lock(file, bob);
      });
      go.arrive_and_wait();
      ForeignLock mine = check_foreign_lock(file, me);
      other.join();
      // The lock file names the last to write, who found the other's line; the first found what was there.
      const bool i_was_last = slurp(lock) == alice_line;
      const auto& last = i_was_last ? mine : theirs;
      const auto& first = i_was_last ? theirs : mine;
      ASSERT_EQ(last.found, i_was_last ? bob_line : alice_line) << existing.value_or("free") << ", round " << round;
      ASSERT_EQ(first.found, existing) << existing.value_or("free") << ", round " << round;
    }
  }
}

// A campaign file reached through a link has its lock beside the file the link leads to, where
// every other way to that file finds it.
TEST_F(LockFiles, ALinkedFileIsLockedBesideTheFileItLeadsTo) {
  put(file, "");
  fs::create_directory(home.root / "ailleurs");
  const fs::path link = home.root / "ailleurs" / "Lien.ruvarivedo";
  fs::create_symlink("../Offre.ruvarivedo", link);
  auto taken = check_foreign_lock(link, me).lock_path;
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->lexically_normal(), lock);
  EXPECT_EQ(slurp(lock), "alice (1234, dhere)");
  const LockIdentity bob{"bob", 77, "dthere"};
  EXPECT_EQ(foreign_lock_holder(file, bob), "alice");
  EXPECT_TRUE(check_foreign_lock(file, bob).warning);
  EXPECT_EQ(foreign_lock_holder(link, me), "bob");
}

TEST_F(LockFiles, NeverWritesThroughALinkOrIntoSomethingElse) {
  fs::path victim = home.root / "victim.txt";
  put(victim, "precious");
  fs::create_symlink(victim, lock);
  auto got = check_foreign_lock(file, me);
  EXPECT_FALSE(got.warning);  // unreadable: no warning
  EXPECT_EQ(slurp(victim), "precious");
  EXPECT_TRUE(fs::is_symlink(lock));
  CampaignDoc doc;
  doc.lock_path = got.lock_path;
  release_file_lock(doc, me);
  EXPECT_TRUE(fs::is_symlink(lock));

  // Nor into a pipe or a folder in its place: they are left as they are, without waiting.
  fs::remove(lock);
  ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0);
  EXPECT_FALSE(check_foreign_lock(file, me).warning);
  EXPECT_TRUE(fs::is_fifo(lock));
  fs::remove(lock);
  fs::create_directory(lock);
  EXPECT_FALSE(check_foreign_lock(file, me).warning);
  EXPECT_TRUE(fs::is_directory(lock));
}

// A holder whose instance knew no user name is named in the reader's language, whichever
// language that instance wrote its line in.
TEST_F(LockFiles, TheFallbackHolderReadsInTheReadersLanguage) {
  for (const auto lang : {i18n::Language::French, i18n::Language::English})
    for (const char* line : {"un autre utilisateur (77, dthere)", "another user (77, dthere)", ""}) {
      SCOPED_TRACE(std::string(line) + (lang == i18n::Language::English ? " en" : " fr"));
      i18n::set_ui_language(lang);
      put(lock, line);
      auto got = check_foreign_lock(file, me);
      i18n::set_ui_language(i18n::Language::French);
      ASSERT_TRUE(got.warning);
      // A line nobody holds any longer: the warning is the one of a holder that stopped, which
      // names it the same way.
      const std::string holder = lang == i18n::Language::English ? "of another user " : "d'un autre utilisateur ";
      EXPECT_NE(got.warning->find(holder), std::string::npos) << *got.warning;
      EXPECT_EQ(got.warning->find(lang == i18n::Language::English ? "utilisateur" : "another"), std::string::npos)
          << *got.warning;
    }
}

TEST(UserName, FromUsernameThenUser) {
  ruvarivedo::testing::TempHome home;
  ::setenv("USERNAME", "winname", 1);
  ::setenv("USER", "unixname", 1);
  EXPECT_EQ(current_user_name(), "winname");
  ::setenv("USERNAME", "\xff", 1);
  EXPECT_EQ(current_user_name(), "unixname");
  ::unsetenv("USERNAME");
  ::setenv("USER", "", 1);
  EXPECT_EQ(current_user_name(), "");
  ::unsetenv("USER");
  EXPECT_EQ(current_user_name(), "un autre utilisateur");
  ::setenv("USER", "unixname", 1);
}

}  // namespace
}  // namespace ruvarivedo::store
