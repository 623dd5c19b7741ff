#include "platform/single_instance.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <fstream>

#include "support/temp_home.hpp"

namespace ruvarivedo::platform {
namespace {

struct Received {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::pair<std::vector<std::string>, std::string>> launches;
  SecondLaunchFn fn() {
    return [this](std::vector<std::string> a, std::string cwd) {
      std::lock_guard l(m);
      launches.emplace_back(std::move(a), std::move(cwd));
      cv.notify_all();
    };
  }
};

TEST(SingleInstance, SecondLaunchForwardsArgumentsAndWorkingDirectory) {
  testing::TempHome home;
  auto sock = instance_socket_path();
  Received got;
  auto first = claim_single_instance(sock, {"prog"}, "/", got.fn());
  ASSERT_TRUE(first.listener) << first.error;
  EXPECT_FALSE(first.forwarded);
  struct stat st{};
  ASSERT_EQ(::stat(sock.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto second = claim_single_instance(sock, {"prog", "x.RUVARIVEDO"}, "/home/u", [](auto, auto) {});
  EXPECT_TRUE(second.forwarded);
  EXPECT_FALSE(second.listener);
  std::unique_lock l(got.m);
  ASSERT_TRUE(got.cv.wait_for(l, std::chrono::seconds(5), [&] { return !got.launches.empty(); }));
  EXPECT_EQ(got.launches[0].first, (std::vector<std::string>{"prog", "x.RUVARIVEDO"}));
  EXPECT_EQ(got.launches[0].second, "/home/u");
}

TEST(SingleInstance, StaleSocketFileIsTakenOver) {
  testing::TempHome home;
  auto sock = instance_socket_path();
  std::filesystem::create_directories(sock.parent_path());
  ::chmod(sock.parent_path().c_str(), 0700);
  std::ofstream(sock) << "left by a crash";
  Received got;
  auto claim = claim_single_instance(sock, {"prog"}, "/", got.fn());
  EXPECT_TRUE(claim.listener) << claim.error;
}

TEST(SingleInstance, GarbageFromAPeerIsIgnored) {
  testing::TempHome home;
  auto sock = instance_socket_path();
  Received got;
  auto claim = claim_single_instance(sock, {"prog"}, "/", got.fn());
  ASSERT_TRUE(claim.listener);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, sock.c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string junk = "{\"args\": 3}\n";
  ::send(fd, junk.data(), junk.size(), 0);
  char c;
  EXPECT_LE(::recv(fd, &c, 1, 0), 0);  // closed without an answer
  ::close(fd);
  // Still serving afterwards.
  EXPECT_TRUE(claim_single_instance(sock, {"p", "a"}, "/", [](auto, auto) {}).forwarded);
}

// Only the user who runs the application may hand it files: a launch message from another user's
// process is closed without an answer and never reaches the callback, even when the folder and
// the socket have been opened to everyone.
TEST(SingleInstance, PeersOfAnotherUserAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  testing::TempHome home;
  auto sock = instance_socket_path();
  Received got;
  auto claim = claim_single_instance(sock, {"prog"}, "/", got.fn());
  ASSERT_TRUE(claim.listener) << claim.error;
  for (auto dir : {home.root, home.root / "run", sock.parent_path()}) ::chmod(dir.c_str(), 0711);
  ::chmod(sock.c_str(), 0666);

  // What a second launch sends ("prog", "x.ruvarivedo", working directory "/"), built before the fork.
  const std::string message = "{\"args\":[\"70726f67\",\"782e7275766172697665646f\"],\"cwd\":\"2f\"}\n";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, sock.c_str());
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // 2: could not become the other user or reach the socket; 1: answered; 0: closed unanswered.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(2);
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    (void)::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    char c;
    ::_exit(::recv(fd, &c, 1, 0) > 0 ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_NE(WEXITSTATUS(status), 2) << "the other user could not reach the socket";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's launch was answered";

  // The same message from this user is taken; it is the only launch the callback ever saw.
  EXPECT_TRUE(claim_single_instance(sock, {"prog", "y.ruvarivedo"}, "/", [](auto, auto) {}).forwarded);
  std::unique_lock l(got.m);
  ASSERT_TRUE(got.cv.wait_for(l, std::chrono::seconds(5), [&] { return !got.launches.empty(); }));
  ASSERT_EQ(got.launches.size(), 1u);
  EXPECT_EQ(got.launches[0].first, (std::vector<std::string>{"prog", "y.ruvarivedo"}));
}

// File names and folders on Linux are bytes: a name that is not UTF-8 reaches the running
// instance exactly as it was typed, and the second launch does not crash on it.
TEST(SingleInstance, ArgumentsThatAreNotUtf8ArriveUnchanged) {
  testing::TempHome home;
  auto sock = instance_socket_path();
  Received got;
  auto first = claim_single_instance(sock, {"prog"}, "/", got.fn());
  ASSERT_TRUE(first.listener) << first.error;
  std::vector<std::string> args{"prog", "/tmp/caf\xe9.ruvarivedo", "line\nbreak.edb", std::string("nul\0in", 6)};
  std::string cwd = "/home/r\xe9sum\xe9";
  auto second = claim_single_instance(sock, args, cwd, [](auto, auto) {});
  EXPECT_TRUE(second.forwarded) << second.error;
  std::unique_lock l(got.m);
  ASSERT_TRUE(got.cv.wait_for(l, std::chrono::seconds(5), [&] { return !got.launches.empty(); }));
  EXPECT_EQ(got.launches[0].first, args);
  EXPECT_EQ(got.launches[0].second, cwd);
  l.unlock();

  // A launch with as many files as a command line can hold is handed over whole.
  std::vector<std::string> many{"prog"};
  for (int i = 0; i < 15000; ++i) many.push_back("/home/u/campagnes/dossier-" + std::to_string(i) + ".ruvarivedo");
  EXPECT_TRUE(claim_single_instance(sock, many, "/", [](auto, auto) {}).forwarded);
  l.lock();
  ASSERT_TRUE(got.cv.wait_for(l, std::chrono::seconds(5), [&] { return got.launches.size() == 2; }));
  EXPECT_EQ(got.launches[1].first, many);
}

}  // namespace
}  // namespace ruvarivedo::platform
