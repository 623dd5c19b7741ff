// Opening an address in the browser on a machine without a desktop: the system opener runs away
// from the terminal (a text-mode browser it falls back on cannot take it over), and no terminal
// browser is started by name.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/opener.hpp"
#include "support/files.hpp"

namespace ruvarivedo::platform {
namespace {

namespace fs = std::filesystem;
using ruvarivedo::testing::slurp;

class Opener : public ::testing::Test {
 protected:
  fs::path root, bin;
  std::string saved_path;
  void SetUp() override {
    char pattern[] = "/tmp/ruvarivedo-opener-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root = pattern;
    bin = root / "bin";
    fs::create_directories(bin);
    fs::create_directories(root / "empty");
    saved_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    ::unsetenv("RUVARIVEDO_BROWSER");
    // No desktop: GIO knows no handler for web addresses.
    for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
      ::setenv(name, (root / "empty").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  void TearDown() override {
    ::setenv("PATH", saved_path.c_str(), 1);
    fs::remove_all(root);
  }
  // A program of `bin` that writes what it saw of its terminal to `seen`.
  void program(const std::string& name) {
    const fs::path at = bin / name;
    const std::string seen = (root / "seen").string();
    std::ofstream(at) << "#!/bin/sh\n"
                         "a=$(readlink /proc/$$/fd/0) b=$(readlink /proc/$$/fd/1) c=$(readlink /proc/$$/fd/2)\n"
                         "if [ \"$(awk '{print $6}' /proc/$$/stat)\" = \"$$\" ]; then s=own-session; else "
                         "s=caller-session; fi\n"
                         "printf '%s\\n%s\\n%s\\n%s\\n%s\\n' \"$a\" \"$b\" \"$c\" \"$s\" \"$1\" > '"
                      << seen << ".tmp'\nmv '" << seen << ".tmp' '" << seen << "'\n";
    fs::permissions(at, fs::perms::owner_all);
  }
  std::string wait_seen() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(root / "seen") && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(root / "seen") ? slurp(root / "seen") : "";
  }
};

TEST_F(Opener, TheSystemOpenerRunsInASessionOfItsOwnWithoutTheTerminal) {
  program("xdg-open");
  const std::string url = "http://127.0.0.1:9/authorize?state=abc";
  ASSERT_TRUE(open_url_in_browser(url));
  EXPECT_EQ(wait_seen(), "/dev/null\n/dev/null\n/dev/null\nown-session\n" + url + "\n");
}

TEST_F(Opener, NoTerminalBrowserIsStartedByName) {
  program("www-browser");
  EXPECT_FALSE(open_url_in_browser("http://127.0.0.1:9/authorize"));
}

}  // namespace
}  // namespace ruvarivedo::platform
