// Failures as the page shows them, through the sub-commands it calls: each says what happened in
// the user's language and names the file or the service, never a library's English words (a
// damaged archive, a disk without room, a folder where a file was asked for, values too long
// for any address of the API).
#include <gtest/gtest.h>

#include <sys/mount.h>

#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/legacy/legacy_fixtures.hpp"
#include "campaign/lists/sandbox_session.hpp"
#include "support/files.hpp"

namespace ruvarivedo::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A folder on a file system of its own, a few hundred kilobytes large: a disk that fills up.
struct SmallDisk {
  fs::path at;
  explicit SmallDisk(fs::path folder) : at(std::move(folder)) {
    fs::create_directories(at);
    mounted = ::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") == 0;
  }
  ~SmallDisk() {
    if (mounted) ::umount2(at.c_str(), MNT_DETACH);
  }
  bool mounted = false;
};

struct TruthfulMessages : BodiesFixture {
  std::unique_ptr<SandboxSession> session;
  void SetUp() override {
    session = std::make_unique<SandboxSession>(home.root / "sandbox.db");
    ASSERT_FALSE(session->token.empty());
    ctx.api = session->api();
  }
};

// An archive of the previous generation whose database entry no longer matches its checksum.
fs::path damaged_archive(const fs::path& dir) {
  const fs::path package = dir / "Salon";
  legacy::fixtures::write_folder_package(legacy::fixtures::full_campaign(), package);
  const fs::path archive = dir / "Salon.emailing";
  legacy::fixtures::write_zip(archive, {{"edb.edb", package / "edb.edb"}});
  std::string bytes = slurp(archive);
  const std::size_t data = bytes.find("edb.edb") + 7;  // the local header's name, then the entry's data
  for (std::size_t i = data + 40; i < data + 48 && i < bytes.size(); ++i) bytes[i] = char(bytes[i] ^ 0x5A);
  put(archive, bytes);
  return archive;
}

TEST_F(TruthfulMessages, EachFailureSaysWhatHappenedAndNamesItsFileOrService) {
  ok("doc_new");
  const fs::path saved = file("Relance.ruvarivedo");
  ok("doc_save_as", {{"path", saved.string()}});
  const std::string before = slurp(saved);
  // Enough rows that the saved file cannot fit on the small disk.
  json rows = json::array();
  for (int i = 0; i < 20000; ++i) rows.push_back({{"email", "contact" + std::to_string(i) + "@exemple.fr"}});
  ok("rows_insert", {{"rows", rows}, {"source", nullptr}});
  SmallDisk disk(home.root / "home" / "petit");
  ASSERT_TRUE(disk.mounted) << "a file system of 256 KiB could not be mounted";
  fs::create_directories(file("un dossier"));

  const std::string long_value(600 * 1024, 'a');
  const std::string too_long =
      "Demande non envoyée à l'API Ruvarivedo : une valeur donnée est trop longue (";
  struct Case {
    std::string what, cmd;
    json args;
    std::string message;  // exactly, or its beginning when `prefix`
    bool prefix = false;
  } cases[] = {
      {"damaged archive", "legacy_import", {{"path", damaged_archive(file("")).string()}, {"newName", nullptr}},
       "Extraction impossible : l'archive « Salon.emailing » est endommagée (son contenu ne correspond plus à ce qu'elle "
       "annonce)."},
      {"full disk", "doc_save_as", {{"path", (disk.at / "Relance.ruvarivedo").string()}},
       "Enregistrement impossible : il n'y a plus de place sur le disque de « " + disk.at.string() +
           " ». Libérez de la place puis réessayez ; le fichier de la campagne n'a pas été modifié."},
      {"folder for a file", "api_cloud_upload", {{"path", file("un dossier").string()}},
       "« un dossier » est un dossier : choisissez un fichier."},
      {"long domain", "api_domain_remove", {{"domain", long_value + ".fr"}}, too_long, true},
      {"long sender", "api_sender_remove", {{"email", long_value + "@exemple.fr"}}, too_long, true},
      {"long cloud name", "cloud_delete", {{"path", ""}, {"name", long_value}}, too_long, true},
      {"long folder name", "cloud_folder_rename", {{"path", ""}, {"name", long_value}, {"newName", "b"}}, too_long, true},
  };
  for (const auto& c : cases) {
    const std::string message = error(c.cmd, c.args);
    if (c.prefix)
      EXPECT_TRUE(message.starts_with(c.message)) << c.what << ": " << message;
    else
      EXPECT_EQ(message, c.message) << c.what;
  }
  // The campaign saved before is whole, and the open one still saves where there is room.
  EXPECT_EQ(slurp(saved), before);
  EXPECT_TRUE(fs::is_empty(disk.at));
  ok("doc_save_as", {{"path", file("Relance 2.ruvarivedo").string()}});
}

}  // namespace
}  // namespace ruvarivedo::testing
