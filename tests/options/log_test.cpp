#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "options/log.hpp"
#include "options/options.hpp"
#include "options/options_home.hpp"
#include "support/files.hpp"

namespace ruvarivedo::options {
namespace {

namespace fs = std::filesystem;
using testing::options_home;

using ruvarivedo::testing::slurp;

struct LogTest : ::testing::Test {
  void SetUp() override { testing::reset_options(); }
  void TearDown() override { testing::reset_options(); }
  fs::path log() { return options_home().logs / "ruvarivedo.log"; }
  fs::path previous() { return options_home().logs / "ruvarivedo.log.1"; }
  void set_log(bool on) {
    AppOptions o;
    o.diagnosticLog = on;
    ASSERT_TRUE(save_options(o, std::nullopt));
  }
};

// "YYYY-MM-DD HH:MM:SS text"
bool stamped(const std::string& line, const std::string& text) {
  if (line.size() != 20 + text.size() || line.substr(20) != text) return false;
  for (std::size_t i = 0; i < 19; ++i) {
    char want = i == 4 || i == 7 ? '-' : i == 10 ? ' ' : i == 13 || i == 16 ? ':' : '0';
    if (want == '0' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != want) return false;
  }
  return line[19] == ' ';
}

TEST_F(LogTest, WritesNothingWhileTheOptionIsOff) {
  EXPECT_EQ(log_folder(), options_home().logs);
  log_line("rien");
  EXPECT_FALSE(fs::exists(options_home().logs));
  set_log(false);
  EXPECT_FALSE(fs::exists(options_home().logs));
}

TEST_F(LogTest, TurningItOnLogsThatSaveFirstAndOffLogsNothing) {
  set_log(true);
  log_line("requête GET /x 200 12 ms");
  log_line("deux\nlignes");
  set_log(false);
  log_line("après");
  std::istringstream in(slurp(log()));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 4u) << slurp(log());
  EXPECT_TRUE(stamped(lines[0], "options enregistrées (proxy : system)")) << lines[0];
  EXPECT_TRUE(stamped(lines[1], "requête GET /x 200 12 ms")) << lines[1];
  EXPECT_TRUE(stamped(lines[2], "deux")) << lines[2];
  EXPECT_EQ(lines[3], "lignes");
  EXPECT_EQ(slurp(log()).find('\r'), std::string::npos);
}

// A proxy or a server may echo the credentials it got: whatever quotes the proxy password, as is
// or percent-encoded, is written with it masked.
TEST_F(LogTest, TheProxyPasswordNeverReachesTheLog) {
  AppOptions o;
  o.diagnosticLog = true;
  ASSERT_TRUE(save_options(o, std::string("pr0xy pässe/word")));
  log_line("407 : mot de passe pr0xy pässe/word refusé");
  log_line("URL http://u:pr0xy%20p%C3%A4sse%2Fword@proxy:3128");
  const std::string text = slurp(log());
  EXPECT_EQ(text.find("pr0xy"), std::string::npos) << text;
  EXPECT_NE(text.find("407 : mot de passe ••• refusé"), std::string::npos) << text;
  EXPECT_NE(text.find("http://u:•••@proxy:3128"), std::string::npos) << text;
}

TEST_F(LogTest, RotatesJustPastFiveMebibytes) {
  set_log(true);
  fs::remove(log());
  std::ofstream(previous()) << "older";
  std::ofstream(log(), std::ios::binary) << std::string(log_rotation_bytes, 'x');
  log_line("a");  // exactly 5 MiB: not moved
  EXPECT_EQ(slurp(previous()), "older");
  EXPECT_GT(fs::file_size(log()), log_rotation_bytes);
  auto full = fs::file_size(log());
  log_line("b");  // now past it: moved aside, replacing the older one
  EXPECT_EQ(fs::file_size(previous()), full);
  auto fresh = slurp(log());
  ASSERT_TRUE(fresh.ends_with('\n'));
  EXPECT_TRUE(stamped(fresh.substr(0, fresh.size() - 1), "b")) << fresh;
}

}  // namespace
}  // namespace ruvarivedo::options
