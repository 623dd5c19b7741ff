/*
 * Checks how the files named on a command line are picked, stored and announced to the windows.
 * launch_files_from_args filters the arguments into absolute paths, deliver_launch_files puts them
 * in a LaunchState and sends one event without the paths, and launch_take hands them over and
 * empties the state. RecordingShell stands in for the real windows. The last test follows the same
 * path through App: a hand-over before there is a shell, then setup_app, then a hand-over to the
 * running instance.
 */
#include "app/launch_files.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "app/run.hpp"
#include "app/shell.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::app {
namespace {

namespace fs = std::filesystem;

// Keeps what was asked of the windows, in order, for the tests to compare. The main window is
// there from the start; `editor` decides whether an editor window is too.
struct RecordingShell : Shell {
  std::vector<std::string> events, forwarded;
  bool editor = false;
  bool emit(std::string_view w, std::string_view e, const std::string& p) override {
    events.push_back(std::string(w) + ":" + std::string(e) + ":" + p);
    return true;
  }
  bool bring_forward(std::string_view w) override {
    // A refused request is not recorded, so `forwarded` lists only windows that did come forward.
    if (w == "editor" && !editor) return false;
    forwarded.emplace_back(w);
    return true;
  }
  bool has_window(std::string_view w) override { return w == "main" || (editor && w == "editor"); }
  // Runs the function at once on the calling thread, so its effects can be checked as soon as the
  // tested call returns.
  void run_on_main(std::function<void()> fn) override { fn(); }
};

TEST(LaunchFiles, KeepsExistingCampaignFilesByExtension) {
  testing::TempHome home;
  fs::path dir = home.root / "work";
  fs::create_directories(dir / "folder.ruvarivedo");
  for (auto name : {"Campagne.RUVARIVEDO", "report.edb", "old.Emailing", ".edb", "x.save", "x.emailing2", "prog"})
    std::ofstream(dir / name) << "x";
  fs::create_symlink(dir / "report.edb", dir / "link.edb");
  // Has to succeed: without the pipe, its case below would pass merely because the file is
  // missing.
  ASSERT_EQ(::mkfifo((dir / "pipe.ruvarivedo").c_str(), 0600), 0);

  struct Case {
    std::string arg;
    bool kept;
  } cases[] = {
      {(dir / "Campagne.RUVARIVEDO").string(), true},  // absolute, any case
      {"report.edb", true},                            // relative to the working directory
      {"old.Emailing", true},
      {"link.edb", true},                   // a link to a file is followed
      {(dir / "folder.ruvarivedo").string(), false},  // a folder
      {"pipe.ruvarivedo", false},                     // a pipe would block whoever opens it
      {"missing.ruvarivedo", false},
      {".edb", false},                      // its only dot is first: no extension
      {"x.save", false},
      {"x.emailing2", false},
      {"prog", false},
      {"..", false},
  };
  for (const auto& c : cases) {
    // One argument a call, so the size, 0 or 1, speaks for that argument alone.
    auto kept = launch_files_from_args({c.arg}, dir);
    EXPECT_EQ(kept.size(), c.kept ? 1u : 0u) << c.arg;
    if (c.kept && !kept.empty()) { EXPECT_TRUE(fs::path(kept[0]).is_absolute()) << kept[0]; }
  }
  EXPECT_EQ(launch_files_from_args({"report.edb"}, dir), std::vector<std::string>{(dir / "report.edb").string()});
}

TEST(LaunchFiles, DeliverStoresAnnouncesOnceAndTakeEmpties) {
  RecordingShell shell;
  LaunchState state;
  deliver_launch_files(shell, state, {"/a.ruvarivedo", "/b.edb"});
  // Two files make one event, and its payload is null: the paths are fetched through launch_take.
  EXPECT_EQ(shell.events, std::vector<std::string>{"main:launch-files:null"});
  EXPECT_EQ(shell.forwarded, std::vector<std::string>{"main"});
  EXPECT_EQ(launch_take(state), (std::vector<std::string>{"/a.ruvarivedo", "/b.edb"}));
  EXPECT_TRUE(launch_take(state).empty());
}

TEST(LaunchFiles, NothingKeptStillBringsEditorForward) {
  RecordingShell shell;
  shell.editor = true;
  LaunchState state;
  deliver_launch_files(shell, state, {});
  EXPECT_TRUE(shell.events.empty());
  // With an editor open it is the editor that comes forward, and main is left alone.
  EXPECT_EQ(shell.forwarded, std::vector<std::string>{"editor"});
}

TEST(LaunchFiles, ASecondLaunchWhileStartingIsKeptAndAnnouncedWithTheFirst) {
  testing::TempHome home;
  fs::path dir = home.root / "work";
  fs::create_directories(dir);
  for (auto name : {"own.ruvarivedo", "early.ruvarivedo", "late.edb"}) std::ofstream(dir / name) << "x";
  static App app;  // outlives the token provider the start-up hook installs
  RecordingShell shell;
  // The instance listens before its windows exist: the hand-over finds no shell yet.
  on_second_launch(app, {"/usr/bin/ruvarivedo", "early.ruvarivedo"}, dir.string());
  // Set before setup_app, which announces the waiting files through it.
  app.shell = &shell;
  ASSERT_TRUE(setup_app(app, {"/usr/bin/ruvarivedo", (dir / "own.ruvarivedo").string()}));
  EXPECT_EQ(shell.events, std::vector<std::string>{"main:launch-files:null"});
  // The instance's own file comes first, although the other launch was handed over earlier.
  EXPECT_EQ(launch_take(app.launch),
            (std::vector<std::string>{(dir / "own.ruvarivedo").string(), (dir / "early.ruvarivedo").string()}));
  on_second_launch(app, {"/usr/bin/ruvarivedo", "late.edb"}, dir.string());
  // The list still holds the start-up event, so this hand-over added exactly one.
  EXPECT_EQ(shell.events.size(), 2u);
  EXPECT_EQ(launch_take(app.launch), std::vector<std::string>{(dir / "late.edb").string()});
  // The App is static and outlives the local shell, so it must not keep the pointer.
  app.shell = nullptr;
}

}  // namespace
}  // namespace ruvarivedo::app
