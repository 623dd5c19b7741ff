// The store's file layer: descriptor-owned locks, files that must stay regular, durable writes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/file_lock.hpp"
#include "support/files.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::platform {
namespace {
namespace fs = std::filesystem;

using ruvarivedo::testing::slurp;

// A lock belongs to one opening of the file, so a second opening is refused even inside the
// holder's own process, and closing that second opening releases nothing.
TEST(FileLock, BelongsToTheDescriptorNotToTheProcess) {
  ruvarivedo::testing::TempHome home;
  fs::path p = home.root / "sidecar.json";
  auto holder = open_read_write(p, true);
  ASSERT_TRUE(holder);
  ASSERT_TRUE(try_lock_exclusive(*holder));
  {
    auto other = open_read_write(p, false);
    ASSERT_TRUE(other);
    EXPECT_FALSE(try_lock_exclusive(*other));  // same process, other descriptor
  }  // closing that other descriptor must not drop the holder's lock (classic fcntl locks would)
  auto third = open_read_write(p, false);
  EXPECT_FALSE(try_lock_exclusive(*third));
  // The child inherits the holder's descriptor but tries the lock through an opening of its own.
  // It leaves with _exit so that neither the test framework's shutdown nor the removal of the
  // temporary home runs twice.
  pid_t child = ::fork();
  if (child == 0) {
    auto f = open_read_write(p, false);
    _exit(f && try_lock_exclusive(*f) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // Exit code 1 is the refusal.
  EXPECT_EQ(WEXITSTATUS(status), 1);
  // The child has been waited for by now: a copy of this descriptor living on in it could keep the
  // lock held after the close.
  holder->close();
  EXPECT_TRUE(try_lock_exclusive(*third));
}

TEST(FileLock, ReplaceAndReadContentThroughTheHandle) {
  ruvarivedo::testing::TempHome home;
  auto f = open_read_write(home.root / "x.json", true);
  ASSERT_TRUE(replace_content(*f, "a much longer first content"));
  // Going from 27 bytes to 5 shows that the old tail is cut off and that writing restarts at the
  // beginning of the file, wherever the previous write left the position.
  ASSERT_TRUE(replace_content(*f, "short"));
  EXPECT_EQ(*read_content(*f), "short");
  EXPECT_EQ(slurp(home.root / "x.json"), "short");
}

TEST(RegularFiles, LinksAndPipesAreNeverWrittenOrWaitedOn) {
  ruvarivedo::testing::TempHome home;
  fs::path victim = home.root / "victim";
  std::ofstream(victim) << "keep";
  fs::create_symlink(victim, home.root / "link");
  EXPECT_FALSE(write_regular_file(home.root / "link", "x"));
  EXPECT_FALSE(read_regular_file(home.root / "link"));
  // Opening a pipe normally waits for the other end, and nobody holds it here, so a blocking open
  // would hang the test.
  ASSERT_EQ(::mkfifo((home.root / "fifo").c_str(), 0600), 0);
  EXPECT_FALSE(write_regular_file(home.root / "fifo", "x"));  // returns at once, writes nothing
  EXPECT_FALSE(read_regular_file(home.root / "fifo"));
  EXPECT_FALSE(open_read_write(home.root / "link", false));
  EXPECT_EQ(slurp(victim), "keep");

  ASSERT_TRUE(write_regular_file(victim, "new"));
  EXPECT_EQ(*read_regular_file(victim), "new");
  // Three bytes against a limit of two give no result at all, not a shortened "ne".
  EXPECT_FALSE(read_regular_file(victim, 2));  // over the limit
}

TEST(RegularFiles, RemovedInTheBackgroundTheNameGoesAtOnceAndALinkOnlyItself) {
  ruvarivedo::testing::TempHome home;
  const fs::path large = home.root / "large.db", small = home.root / "small.db", link = home.root / "link.db";
  std::ofstream(small) << "x";
  std::ofstream(large) << "y";
  fs::resize_file(large, 100 << 20);  // sparse: past the size whose space is given back on a thread
  fs::create_symlink(large, link);
  // The link goes first, while its target still exists, so that following it would show.
  remove_file_in_background(link);
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(large));
  for (const fs::path& p : {large, small}) {
    remove_file_in_background(p);
    EXPECT_FALSE(fs::exists(p)) << p;
  }
  remove_file_in_background(home.root / "never-there.db");
  EXPECT_FALSE(fs::exists(home.root / "never-there.db"));
}

TEST(RegularFiles, AtomicWriteLeavesOnlyTheTarget) {
  ruvarivedo::testing::TempHome home;
  fs::path p = home.root / "d" / "recents.json";
  fs::create_directories(p.parent_path());
  ASSERT_TRUE(write_file_atomically(p, "one"));
  ASSERT_TRUE(write_file_atomically(p, "two"));
  EXPECT_EQ(slurp(p), "two");
  // A single entry after two writes means no temporary file stays beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(p.parent_path()), fs::directory_iterator{}), 1);
  EXPECT_FALSE(write_file_atomically(home.root / "missing" / "f", "x"));
}

}  // namespace
}  // namespace ruvarivedo::platform
