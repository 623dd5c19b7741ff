// The update road against the sandbox's download routes: archives packed by zip and signed by
// minisign with key pairs made here, installed over a copy of the older probe build.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <thread>

#include "account/sandbox_process.hpp"
#include "options/http_client.hpp"
#include "support/checkout.hpp"
#include "support/files.hpp"
#include "support/temp_home.hpp"
#include "update/minisign.hpp"
#include "update/install.hpp"
#include "update/update_flow.hpp"
#include "support/waiting.hpp"

namespace ruvarivedo::update {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::put;
using testing::slurp;

// The executable's name in the installation folder and in the archives alike. The build folder
// holds the two probes under names with their version, so each copy renames them to this one.
const char* const probe_name = "ruvarivedo-probe";

// Standard base64 with padding, the form in which the manifest and the configuration carry
// minisign files.
std::string base64(std::string_view bytes) {
  // The length libsodium gives counts the terminating NUL it writes: 3 bytes need 5, for 4
  // characters of text. The resize below drops that NUL from the string.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// Returns void because a gtest ASSERT needs it. A command that fails ends this function only, so
// the caller goes on with the failure recorded.
void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

// A minisign key pair without password.
struct KeyPair {
  fs::path secret;
  std::string public_b64;
  // Both keys of a fixture may share one folder, since the name tells their files apart: maker.key
  // and maker.pub beside stranger.key and stranger.pub.
  KeyPair(const fs::path& dir, std::string_view name) {
    fs::create_directories(dir);
    secret = dir / fmt::format("{}.key", name);
    auto pub = dir / fmt::format("{}.pub", name);
    // -W makes a key without a password; minisign would otherwise prompt for one and hold up the
    // test.
    run(fmt::format("minisign -G -W -p '{}' -s '{}' >/dev/null", pub.string(), secret.string()));
    // The whole .pub file is encoded, its comment line included, not just the key line.
    public_b64 = base64(slurp(pub));
  }
  // The base64 text of the signature file, with `trusted` as its trusted comment; `legacy`
  // signs the file itself rather than its BLAKE2b digest.
  std::string sign(const fs::path& file, std::string_view trusted, bool legacy = false) const {
    auto sig = fs::path(file.string() + ".minisig");
    // The signature lands beside the signed file and replaces the one of an earlier call, so after
    // signing release.zip twice, release.zip.minisig holds the second signature.
    run(fmt::format("minisign -S -W {}-s '{}' -m '{}' -x '{}' -t '{}' >/dev/null", legacy ? "-l " : "", secret.string(),
                    file.string(), sig.string(), trusted));
    return base64(slurp(sig));
  }
};

// What the probe at `exe` says it is, started the way the application starts a new version.
std::string started_version(const fs::path& exe) {
  // The probe's standard output comes back through this pipe: the child puts the write end in
  // place of its descriptor 1 before it becomes the probe.
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    // Comes back only when the program could not be started. The exit code 127 then makes the
    // parent answer "failed to start" instead of a version.
    exec_program(exe);
    ::_exit(127);
  }
  ::close(out[1]);
  std::string text;
  char buf[256];
  // Reads to the end of the pipe before waiting for the child, so a child with much to say cannot
  // block on a full pipe. The end is seen only because the parent closed its own write end above.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // An exit other than 0 hides what was printed, so a probe that spoke and then failed is not
  // taken for a started version.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : "failed to start";
}

// A sandbox server, two key pairs and an installation holding probe 11.0.1, all under one
// temporary home. The tests publish a manifest on the sandbox, let run_update_check put the offer
// in state, then let run_update_install take it from there. The members' order counts: home comes
// first because the others build their paths from its root, and it is destroyed last, after the
// sandbox whose database lies in it.
struct UpdateRoad : ::testing::Test {
  testing::TempHome home;
  fs::path work = home.root / "work";
  testing::SandboxProcess sandbox{home.root / "sandbox.db"};
  // The application trusts this key: config() hands out its public half. Signatures by stranger
  // are well formed but made with a key the configuration does not name.
  KeyPair maker{work / "keys", "maker"};
  KeyPair stranger{work / "keys", "stranger"};
  // The parent folder opt holds nothing else, so beside_installation() can expect exactly one
  // name.
  Installation installation{home.root / "opt" / "ruvarivedo", probe_name};
  UpdateState state;
  // The tests' own line to the sandbox's control routes, separate from the downloads under test.
  // It goes direct, whatever proxy the machine has set.
  options::HttpClient control{.user_agent = "test", .timeout_s = 30, .proxy_use = options::ProxyUse::Direct};

  // The steps that may fail stand here rather than in a constructor, because a gtest ASSERT can
  // stop a test from SetUp.
  void SetUp() override {
    ASSERT_GT(sandbox.port, 0);
    fs::create_directories(installation.folder);
    fs::copy_file(testing::binary_dir() + "/update-probe-11.0.1", installation.folder / probe_name);
    // Two entries of the folder that are not the release's: no update may touch them.
    put(installation.folder / "notes.txt", "old");
    put(installation.folder / "other-program", "#!/bin/sh\n");
    // The newer build packed as a release archive.
    auto stage = work / "stage";
    fs::create_directories(stage / "share");
    fs::copy_file(testing::binary_dir() + "/update-probe-11.0.2", stage / probe_name);
    put(stage / "share" / "readme.txt", "new");
    // Enough bytes that a slow download is still running when it is cancelled.
    run(fmt::format("head -c 1048576 /dev/urandom > '{}'", (stage / "share" / "data.bin").string()));
    // Packed from inside the stage, so the entries start at the release's root (share/readme.txt,
    // not stage/share/readme.txt) and unpack straight over the installation folder.
    run(fmt::format("cd '{}' && zip -q -r ../release.zip .", stage.string()));
  }

  UpdaterConfig config() const {
    return {.endpoints = {sandbox.issuer() + "/desktop/ruvarivedo/latest.json"}, .pubkey = maker.public_b64};
  }
  // Without a manifest the body is empty, which leaves the sandbox with nothing to offer. The 204
  // checked here answers the publishing itself, not a later check.
  void publish(const std::optional<json>& manifest) {
    auto r = control.send({.method = "POST", .url = sandbox.issuer() + "/sandbox/update/manifest",
                           .body = manifest ? manifest->dump() : std::string()});
    ASSERT_TRUE(r && r->status == 204);
  }
  // Hands bytes to the sandbox under a name and returns the address where the updater will find
  // them. pause_ms slows the download down and gzip has it sent compressed. The check is an EXPECT
  // because an ASSERT cannot stand in a function that returns a value.
  std::string serve(std::string_view name, const std::string& bytes, int pause_ms = 0, bool gzip = false) {
    auto r = control.send({.method = "POST",
                           .url = fmt::format("{}/sandbox/update/archives/{}?pause_ms={}&gzip={}", sandbox.issuer(), name,
                                              pause_ms, gzip ? 1 : 0),
                           .headers = {{"Content-Type", "application/zip"}},
                           .body = bytes});
    EXPECT_TRUE(r && r->status == 204);
    return fmt::format("{}/desktop/ruvarivedo/archives/{}", sandbox.issuer(), name);
  }
  // The smallest manifest that offers an update: a version and the entry of this platform. Each
  // inner pair of braces becomes one key with its value.
  json manifest(std::string_view version, const std::string& url, const std::string& signature) const {
    return {{"version", version}, {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
  }
  // Starts the program instead of comparing its bytes, so a copy that lost its execute permission
  // on the way would fail here too.
  std::string installed_version() const { return started_version(installation.folder / probe_name); }
  // Nothing beside the installation but the installation itself: no half-unpacked folder left.
  std::vector<std::string> beside_installation() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(installation.folder.parent_path())) names.push_back(e.path().filename());
    return names;
  }
  // Every file under the installation folder, relative, sorted: what a release left there.
  std::vector<std::string> folder_files() const {
    // Folders are left out, so one that stays behind empty does not show in this list and needs a
    // check of its own.
    std::vector<std::string> names;
    for (auto& e : fs::recursive_directory_iterator(installation.folder))
      if (!e.is_directory()) names.push_back(fs::relative(e.path(), installation.folder).string());
    // Directory iteration has no set order; sorting lets the tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }
  // The two entries that are not the release's, as SetUp made them.
  void others_untouched() const {
    EXPECT_EQ(slurp(installation.folder / "notes.txt"), "old");
    EXPECT_EQ(slurp(installation.folder / "other-program"), "#!/bin/sh\n");
  }
  // `files` (relative to `stage`, the executable among them) packed in that order; `stored` keeps
  // them uncompressed.
  fs::path pack(const fs::path& stage, std::string_view name, std::string_view files, bool stored = false) {
    // The path is absolute, since zip runs inside stage. The files are named one by one and not
    // with -r, which fixes the order of the entries: some tests need one entry handled before
    // another.
    auto zip = work / name;
    run(fmt::format("cd '{}' && zip -q {}'{}' {}", stage.string(), stored ? "-0 " : "", zip.string(), files));
    return zip;
  }
  // A published, checked and installed release archive.
  std::expected<fs::path, std::string> install(const fs::path& archive) {
    // Every archive is offered as 11.0.2, whichever probe it holds. An archive with the 11.0.1
    // probe therefore installs as an update, and the version printed afterwards shows that the
    // files were really exchanged.
    publish(manifest("11.0.2", serve(archive.filename().string(), slurp(archive)), maker.sign(archive, "version:11.0.2")));
    // The running version is always given as 11.0.1, so 11.0.2 counts as newer even on the second
    // and later installs of a test.
    auto found = run_update_check(state, config(), installation, "11.0.1");
    if (!found || !*found) return std::unexpected(found ? std::string("no update") : found.error());
    // Hides the fixture's HTTP client of the same name from here on; publish and serve have
    // already used that one.
    DownloadControl control;
    return run_update_install(state, config(), installation, control);
  }
};

TEST_F(UpdateRoad, ChecksAnswerNothingUnlessANewerVersionIsPublished) {
  auto archive = work / "release.zip";
  auto url = serve("release.zip", slurp(archive));
  auto signature = maker.sign(archive, "version:11.0.2");
  struct Case {
    const char* name;
    std::optional<json> manifest;
    std::optional<std::string> version;  // offered
  };
  // The notes keep their outer spaces and line end up to the page. The date becomes seconds since
  // 1970 in UTC: 10:00 at +02:00 is 08:00 UTC, or 1797494400.
  json with_notes = manifest("11.0.2", url, signature);
  with_notes["notes"] = "  Corrections\n";
  with_notes["pub_date"] = "2026-12-17T10:00:00+02:00";
  // The first four answer with success and no update. A pre-release ranks below its own release,
  // so 11.0.1-beta.1 is older than 11.0.1, and a leading v in a version does not make the manifest
  // unreadable.
  const Case cases[] = {
      {"none published (204)", std::nullopt, std::nullopt},
      {"the running version", manifest("11.0.1", url, signature), std::nullopt},
      {"an older one", manifest("v11.0.0", url, signature), std::nullopt},
      {"a pre-release of the running one", manifest("11.0.1-beta.1", url, signature), std::nullopt},
      {"a newer one", with_notes, "11.0.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // Locked in a block of its own, so that the mutex is free again when run_update_check gets
      // the same state.
      std::lock_guard lock(state.mutex);
      state.found = FoundUpdate{.version = "11.0.9"};  // kept from an earlier check
    }
    publish(c.manifest);
    auto found = run_update_check(state, config(), installation, "11.0.1");
    ASSERT_TRUE(found) << found.error();
    auto info = write_value(update_info(*found));
    std::lock_guard lock(state.mutex);
    if (!c.version) {
      EXPECT_TRUE(info.is_null());
      // A check that succeeds without an offer also clears the earlier 11.0.9. A check that fails
      // keeps it, as ManifestFaultsFailTheCheckAndKeepTheEarlierUpdate shows.
      EXPECT_FALSE(state.found);
      continue;
    }
    // The bytes the page receives.
    EXPECT_EQ(info.dump(), R"({"currentVersion":"11.0.1","date":1797494400,"notes":"  Corrections\n","version":"11.0.2"})");
    ASSERT_TRUE(state.found);
    EXPECT_EQ(state.found->version, "11.0.2");
  }
}

TEST_F(UpdateRoad, OnlyTheGoodArchiveIsInstalledAndTheNewVersionStarts) {
  auto archive = work / "release.zip";
  std::string bytes = slurp(archive);
  // One bit changes in the middle and the length stays the same, so only the signature can tell
  // this archive from the good one.
  std::string flipped = bytes;
  flipped[flipped.size() / 2] ^= 0x01;
  auto good_signature = maker.sign(archive, "timestamp:1\tfile:release.zip\tversion:11.0.2");
  struct Case {
    const char* name;
    std::string bytes;
    std::string signature;
    const char* detail;  // in "Installation de la mise à jour impossible : {e}"
  };
  // The first four break the tie between archive, signature and key. The last two verify with the
  // right key, but their signed comment does not name the offered version: a true signature of
  // some other release must not pass for 11.0.2.
  const Case cases[] = {
      {"a flipped byte", flipped, good_signature, "signature invalide : le fichier ne correspond pas à sa signature"},
      {"a download cut short", bytes.substr(0, bytes.size() / 2), good_signature,
       "signature invalide : le fichier ne correspond pas à sa signature"},
      {"a signature cut short", bytes, good_signature.substr(0, good_signature.size() / 2), "signature illisible"},
      {"another key", bytes, stranger.sign(archive, "version:11.0.2"), "signature faite avec une autre clé"},
      {"no version field", bytes, maker.sign(archive, "timestamp:1\tfile:release.zip"),
       "la signature ne porte pas la version 11.0.2"},
      {"another version", bytes, maker.sign(archive, "version:11.0.3"), "la signature ne porte pas la version 11.0.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round publishes and checks anew, because a failed attempt uses up the offer kept in
    // state.
    publish(manifest("11.0.2", serve("release.zip", c.bytes), c.signature));
    auto found = run_update_check(state, config(), installation, "11.0.1");
    // The message picks its text by the state of found, since error() may be read only when there
    // is no value.
    ASSERT_TRUE(found && *found) << (found ? "no update" : found.error());
    DownloadControl control;
    auto r = run_update_install(state, config(), installation, control);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), std::string("Installation de la mise à jour impossible : ") + c.detail);
    EXPECT_EQ(installed_version(), "11.0.1");
    EXPECT_EQ(slurp(installation.folder / "notes.txt"), "old");
    EXPECT_EQ(beside_installation(), std::vector<std::string>{"ruvarivedo"});
    // The slot was emptied at the start of the attempt.
    auto again = run_update_install(state, config(), installation, control);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Aucune mise à jour à installer : relancez la recherche.");
  }

  // The same state and folder after six refusals: none of them may stand in the way of the good
  // archive.
  publish(manifest("11.0.2", serve("release.zip", bytes), good_signature));
  ASSERT_TRUE(run_update_check(state, config(), installation, "11.0.1"));
  DownloadControl control;
  auto installed = run_update_install(state, config(), installation, control);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, installation.folder / probe_name);
  EXPECT_EQ(installed_version(), "11.0.2");
  others_untouched();
  EXPECT_EQ(slurp(installation.folder / "share" / "readme.txt"), "new");
  EXPECT_EQ(beside_installation(), std::vector<std::string>{"ruvarivedo"});
}

// Four updates in a row over one folder, each starting from what the one before left, so the steps
// cannot be reordered or run alone. Two succeed, then two fail at different stages and must leave
// the second release as it was.
TEST_F(UpdateRoad, AnUpdateReplacesOnlyThePreviousReleasesOwnFiles) {
  // The name under which an update keeps the list of its files in the installation folder. In the
  // sorted lists below it comes before notes.txt.
  const std::string record = record_name(probe_name);
  // The first update, over a release installed by hand: its executable is all it owns.
  auto first = install(work / "release.zip");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(installed_version(), "11.0.2");
  others_untouched();
  EXPECT_EQ(folder_files(), (std::vector<std::string>{record, "notes.txt", "other-program", probe_name,
                                                      "share/data.bin", "share/readme.txt"}));

  // The second replaces the files the first recorded, and only those.
  auto stage = work / "stage2";
  fs::create_directories(stage / "doc");
  // The older probe on purpose: after the first update the folder answers 11.0.2, so only a real
  // exchange brings 11.0.1 back.
  fs::copy_file(testing::binary_dir() + "/update-probe-11.0.1", stage / probe_name);
  put(stage / "doc" / "changes.txt", "second");
  auto second = install(pack(stage, "second.zip", fmt::format("{} doc/changes.txt", probe_name)));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(installed_version(), "11.0.1");
  others_untouched();
  // share/data.bin and share/readme.txt are gone because the first release recorded them and this
  // one does not bring them.
  EXPECT_EQ(folder_files(),
            (std::vector<std::string>{record, "doc/changes.txt", "notes.txt", "other-program", probe_name}));
  EXPECT_FALSE(fs::exists(installation.folder / "share"));  // emptied by the release that made it

  // A third whose unpacking fails halfway (its second entry damaged, under a good signature):
  // the second release stays whole and starts.
  auto damaged_stage = work / "stage3";
  fs::create_directories(damaged_stage);
  fs::copy_file(testing::binary_dir() + "/update-probe-11.0.2", damaged_stage / probe_name);
  put(damaged_stage / "tail.txt", "MARKER-OF-THE-DAMAGED-ENTRY");
  // Stored without compression, so that the text of tail.txt stands readable in the archive and
  // can be found and changed there.
  auto damaged = pack(damaged_stage, "damaged.zip", fmt::format("{} tail.txt", probe_name), true);
  std::string bytes = slurp(damaged);
  auto at = bytes.find("MARKER-OF-THE-DAMAGED-ENTRY");
  ASSERT_NE(at, std::string::npos);
  // The length stays, so the archive's structure still reads well; only the content of tail.txt no
  // longer agrees with its checksum. The executable comes before it and unpacks without trouble.
  bytes[at] = 'X';
  // Written back before install() signs the file, so the signature fits the damaged bytes and the
  // failure comes from the unpacking, not from the signature.
  put(damaged, bytes);
  auto third = install(damaged);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error(), "Installation de la mise à jour impossible : archive de mise à jour illisible");
  EXPECT_EQ(installed_version(), "11.0.1");
  others_untouched();
  EXPECT_EQ(folder_files(),
            (std::vector<std::string>{record, "doc/changes.txt", "notes.txt", "other-program", probe_name}));
  EXPECT_EQ(slurp(installation.folder / "doc" / "changes.txt"), "second");
  EXPECT_EQ(beside_installation(), std::vector<std::string>{"ruvarivedo"});

  // A fourth that fails during the exchange itself, one file already in place: the user's folder
  // "tools" stands where the release wants a file. Every path is put back as the second left it.
  fs::create_directories(installation.folder / "tools");
  put(installation.folder / "tools" / "mine.txt", "user");
  auto clash_stage = work / "stage4";
  fs::create_directories(clash_stage);
  fs::copy_file(testing::binary_dir() + "/update-probe-11.0.2", clash_stage / probe_name);
  put(clash_stage / "doc-new.txt", "fourth");
  put(clash_stage / "tools", "a file");
  // The order puts doc-new.txt in place first, then meets the folder tools, and never gets to the
  // executable. That doc-new.txt is missing from the list below shows that it was taken back.
  auto fourth = install(pack(clash_stage, "fourth.zip", fmt::format("doc-new.txt tools {}", probe_name)));
  ASSERT_FALSE(fourth);
  // Only the name of the clashing path is looked for, so the rest of the message may change.
  EXPECT_NE(fourth.error().find("tools"), std::string::npos) << fourth.error();
  EXPECT_EQ(installed_version(), "11.0.1");
  others_untouched();
  EXPECT_EQ(slurp(installation.folder / "tools" / "mine.txt"), "user");
  EXPECT_EQ(folder_files(), (std::vector<std::string>{record, "doc/changes.txt", "notes.txt", "other-program",
                                                      probe_name, "tools/mine.txt"}));
  EXPECT_EQ(beside_installation(), std::vector<std::string>{"ruvarivedo"});
}

// The folders a release leaves empty go with it; one that holds a file of the user's stays, with
// that file, whatever depth the file lies at.
TEST_F(UpdateRoad, AFolderOfThePreviousReleaseHoldingAUsersFileStaysWithIt) {
  auto first = install(work / "release.zip");  // brings share/readme.txt and share/data.bin
  ASSERT_TRUE(first) << first.error();
  // One user's file directly in share and one a level deeper: the folder must stay for either.
  fs::create_directories(installation.folder / "share" / "mine");
  put(installation.folder / "share" / "notes.txt", "user");
  put(installation.folder / "share" / "mine" / "deep.txt", "user too");
  auto stage = work / "stage2";
  fs::create_directories(stage);
  fs::copy_file(testing::binary_dir() + "/update-probe-11.0.1", stage / probe_name);
  // Holds the executable alone, so both files that the first release put in share have to go while
  // the user's two remain beside them.
  auto second = install(pack(stage, "second.zip", probe_name));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(installed_version(), "11.0.1");
  others_untouched();
  EXPECT_EQ(slurp(installation.folder / "share" / "notes.txt"), "user");
  EXPECT_EQ(slurp(installation.folder / "share" / "mine" / "deep.txt"), "user too");
  EXPECT_EQ(folder_files(), (std::vector<std::string>{record_name(probe_name), "notes.txt", "other-program",
                                                      probe_name, "share/mine/deep.txt", "share/notes.txt"}));
}

// A release installed by hand has no record: its xls helper is its own all the same. An update
// that fails half way puts the helper back as it was; one that names a file of the user's (a
// file neither recorded nor a helper) is refused before anything moves.
TEST_F(UpdateRoad, AHandInstalledReleaseKeepsItsHelperAndTheUsersFilesThroughUpdates) {
  // Put here without a record, as a release unpacked by hand would leave it.
  put(installation.folder / "ruvarivedo-xls", "old helper");
  fs::create_directories(installation.folder / "tools");
  put(installation.folder / "tools" / "mine.txt", "user");
  // Makes a stage with the newer probe, a new helper and, unless extra is empty, one more file of
  // that name. Each call needs its own folder name, because copy_file refuses a target that
  // exists.
  const auto stage_with = [&](std::string_view name, std::string_view extra) {
    auto stage = work / name;
    fs::create_directories(stage);
    fs::copy_file(testing::binary_dir() + "/update-probe-11.0.2", stage / probe_name);
    put(stage / "ruvarivedo-xls", "new helper");
    if (!extra.empty()) put(stage / extra, "from the archive");
    return stage;
  };
  struct Case {
    const char* name;
    std::string_view extra;  // beside the executable and the helper
    const char* detail;      // a part of the refusal
  };
  // tools is a folder in the installation but a file in the archive, so the exchange itself fails.
  // notes.txt exists as a file that no release owns, which is refused by ownership.
  const Case cases[] = {
      {"a clash half way, the helper already in place", "tools", "tools"},
      {"a file of the user's named by the archive", "notes.txt", "n'appartient pas à la version installée"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The third character of the case's name picks the folder: "a clash..." has c there, "a
    // file..." has f.
    auto stage = stage_with(c.name[2] == 'c' ? "clash" : "user-file", c.extra);
    // The helper goes first, so that in the clash it is already exchanged when tools is reached.
    auto failed = install(pack(stage, std::string(c.extra) + ".zip", fmt::format("ruvarivedo-xls {} {}", c.extra, probe_name)));
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find(c.detail), std::string::npos) << failed.error();
    EXPECT_EQ(installed_version(), "11.0.1");
    EXPECT_EQ(slurp(installation.folder / "ruvarivedo-xls"), "old helper");
    others_untouched();
    EXPECT_EQ(slurp(installation.folder / "tools" / "mine.txt"), "user");
    // No record appears in the list: an update that failed must not leave one, or the next would
    // take these files for its own.
    EXPECT_EQ(folder_files(), (std::vector<std::string>{"notes.txt", "other-program", probe_name, "ruvarivedo-xls",
                                                        "tools/mine.txt"}));
    EXPECT_EQ(beside_installation(), std::vector<std::string>{"ruvarivedo"});
  }
  // Without a clash the helper is replaced with the rest, and recorded.
  auto stage = stage_with("clean", "");
  // The archive no longer names tools or notes.txt, so the user's files that stopped the two
  // attempts above do not matter here.
  auto done = install(pack(stage, "clean.zip", fmt::format("ruvarivedo-xls {}", probe_name)));
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(installed_version(), "11.0.2");
  EXPECT_EQ(slurp(installation.folder / "ruvarivedo-xls"), "new helper");
  others_untouched();
}

// Calls verify_minisign directly, without server or installation. A good signature answers with
// its trusted comment, the text in which the updater looks for the version.
TEST_F(UpdateRoad, BothSignatureFormsVerifyAndNamesTheirComment) {
  auto archive = work / "release.zip";
  std::string bytes = slurp(archive);
  std::string shorter = bytes.substr(0, bytes.size() - 1);
  // Both forms must fail alike on an archive one byte short, on another key and on a changed
  // comment.
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    auto signature = maker.sign(archive, "version:11.0.2", legacy);
    auto good = verify_minisign(maker.public_b64, signature, bytes);
    ASSERT_TRUE(good) << good.error();
    EXPECT_EQ(*good, "version:11.0.2");
    EXPECT_FALSE(verify_minisign(maker.public_b64, signature, shorter));
    EXPECT_FALSE(verify_minisign(stranger.public_b64, signature, bytes));
    // A trusted comment changed after signing (to name another release) is refused.
    std::string file = slurp(archive.string() + ".minisig");
    // Both texts are 14 characters long and the signature lines stay as they were. The archive and
    // key are the right ones, so only minisign's second signature, which covers the trusted
    // comment, can refuse the file.
    file.replace(file.find("version:11.0.2"), 14, "version:11.0.3");
    auto altered = verify_minisign(maker.public_b64, base64(file), bytes);
    ASSERT_FALSE(altered);
    EXPECT_EQ(altered.error(), "signature invalide : commentaire de confiance modifié");
  }
}

TEST_F(UpdateRoad, ManifestFaultsFailTheCheckAndKeepTheEarlierUpdate) {
  auto url = serve("release.zip", slurp(work / "release.zip"));
  // Whole and well formed, but with an entry for another platform only.
  json other_platform = {{"version", "11.0.2"}, {"platforms", {{"windows-x86_64", {{"url", url}, {"signature", "x"}}}}}};
  struct Case {
    const char* name;
    json manifest;
    const char* detail;
  };
  // The last two have no platforms at all and are still refused for the version and the date:
  // those two are looked at before the platform's entry.
  const Case cases[] = {
      {"no Linux entry", other_platform, "le manifeste ne propose rien pour linux-x86_64"},
      {"no version", json{{"notes", "x"}}, "manifeste de version illisible : version absente ou invalide"},
      {"a date that is no date", json{{"version", "11.0.2"}, {"pub_date", "17/12/2026"}},
       "manifeste de version illisible : date de publication invalide"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(state.mutex);
      state.found = FoundUpdate{.version = "11.0.9"};
    }
    publish(c.manifest);
    auto found = run_update_check(state, config(), installation, "11.0.1");
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error(), std::string("Recherche de mise à jour impossible : ") + c.detail);
    std::lock_guard lock(state.mutex);
    // A failed search tells nothing about the earlier offer, so 11.0.9 must still be there to
    // install.
    ASSERT_TRUE(state.found);
    EXPECT_EQ(state.found->version, "11.0.9");
  }
}

TEST_F(UpdateRoad, ASlowDownloadRunsOnUntilCancelledAndInstallsNothing) {
  auto archive = work / "release.zip";
  // Some 40 KiB a second: far slower than the machine, never still.
  publish(manifest("11.0.2", serve("release.zip", slurp(archive), 25), maker.sign(archive, "version:11.0.2")));
  ASSERT_TRUE(run_update_check(state, config(), installation, "11.0.1"));
  // Shared by the two threads: the download counts received up, and the watcher reads it and sets
  // cancel.
  DownloadControl control;
  // run_update_install keeps this thread until it ends, so the cancelling has to come from another
  // one. Waiting for 4 KiB of an archive of more than 1 MiB puts it in the middle of the download.
  std::thread watcher([&control] {
    EXPECT_TRUE(ruvarivedo::testing::wait_until([&control] { return control.received.load() >= 4096; }))
        << "the download never received 4 KiB";
    // Set even when the wait above ran out, so that the install ends and the join below returns.
    control.cancel.store(true);
  });
  auto r = run_update_install(state, config(), installation, control);
  // Must come before the first ASSERT: leaving the test with a thread not joined would end the
  // whole program.
  watcher.join();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Installation de la mise à jour impossible : téléchargement annulé");
  EXPECT_EQ(installed_version(), "11.0.1");
  EXPECT_EQ(beside_installation(), std::vector<std::string>{"ruvarivedo"});
}

TEST_F(UpdateRoad, AnArchiveGrowingPastItsAnnouncedLengthStopsThere) {
  // 64 MiB that a hostile host sends gzip-compressed under the compressed length, though the
  // request asked for the archive as it is.
  const std::string zeros(std::size_t(64) << 20, '\0');
  auto zeros_file = work / "zeros.zip";
  put(zeros_file, zeros);
  // The signature is good for the full 64 MiB, so the announced length is the only thing that can
  // stop this archive.
  publish(manifest("11.0.2", serve("zeros.zip", zeros, 0, true), maker.sign(zeros_file, "version:11.0.2")));
  ASSERT_TRUE(run_update_check(state, config(), installation, "11.0.1"));
  DownloadControl control;
  auto r = run_update_install(state, config(), installation, control);
  ASSERT_FALSE(r);
  // The text goes on with what depends on the download, so only its beginning is compared.
  EXPECT_TRUE(r.error().starts_with("Installation de la mise à jour impossible : l'archive dépasse la taille annoncée par le serveur ("))
      << r.error();
  // Less than 1 MiB of the 64 was taken in: the download stops on the way and does not measure the
  // archive afterwards.
  EXPECT_LT(control.received.load(), std::uint64_t(1) << 20);
  EXPECT_EQ(installed_version(), "11.0.1");
  others_untouched();
}

TEST_F(UpdateRoad, UnconfiguredOrUnwritableInstallationsAreNotUpdated) {
  // Neither the archive nor the signature is a real one; the check has to refuse before they would
  // matter.
  publish(manifest("11.0.2", serve("release.zip", "x"), "x"));
  auto read_only = installation;
  read_only.folder = "/proc/self";  // not writable, not even by root
  UpdaterConfig blank_key = config();
  // Only white space, which counts as no key at all.
  blank_key.pubkey = " \n";
  UpdaterConfig no_endpoint = config();
  no_endpoint.endpoints.clear();
  struct Case {
    const char* name;
    UpdaterConfig config;
    Installation installation;
  };
  const Case cases[] = {{"a blank key", blank_key, installation},
                        {"no endpoint", no_endpoint, installation},
                        {"a folder the user cannot write", config(), read_only}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = run_update_check(state, c.config, c.installation, "11.0.1");
    ASSERT_FALSE(found);
    // The three causes share one message, and none of them gets as far as the manifest published
    // above.
    EXPECT_EQ(found.error(), "Les mises à jour automatiques ne sont pas encore en place pour cette version.");
    std::lock_guard lock(state.mutex);
    EXPECT_FALSE(state.found);
  }
}

}  // namespace
}  // namespace ruvarivedo::update

namespace ruvarivedo::update {
namespace {

TEST(UpdateArchiveAddress, OnlyHttpsOrThisMachine) {
  const std::pair<const char*, bool> cases[] = {
      {"https://telechargement.exemple.fr/r.zip", true},
      {"HTTPS://telechargement.exemple.fr/r.zip", true},
      {"http://127.0.0.1:8080/r.zip", true},
      {"http://127.8.9.10/r.zip", true},
      {"http://localhost/r.zip", true},
      {"http://[::1]:9000/r.zip", true},
      {"http://telechargement.exemple.fr/r.zip", false},
      {"http://127.0.0.1.exemple.fr/r.zip", false},
      {"http://128.0.0.1/r.zip", false},
      {"ftp://127.0.0.1/r.zip", false},
      {"file:///tmp/r.zip", false},
      {"not an address", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(archive_address_allowed(url), allowed) << url;
}

// A manifest naming a plain-http address elsewhere: nothing is fetched, nothing changes.
TEST_F(UpdateRoad, APlainHttpArchiveAddressIsRefused) {
  auto archive = work / "release.zip";
  // The signature is a good one for the archive, so the address alone is the reason for the
  // refusal.
  publish(manifest("11.0.2", "http://telechargement.exemple.fr/release.zip", maker.sign(archive, "version:11.0.2")));
  auto found = run_update_check(state, config(), installation, "11.0.1");
  // The check itself still offers the update: the address is judged only when the install is about
  // to download.
  ASSERT_TRUE(found && *found) << (found ? "no update" : found.error());
  DownloadControl control;
  auto r = run_update_install(state, config(), installation, control);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Installation de la mise à jour impossible : l'archive n'est pas proposée en https : téléchargement refusé");
  EXPECT_EQ(control.received.load(), 0u);
  EXPECT_EQ(installed_version(), "11.0.1");
}

}  // namespace
}  // namespace ruvarivedo::update
