// The Cloud's rules that need no server: names, folder paths, listing entries, the server's
// refusals and the size limit of an upload.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "campaign/cloud/cloud_space.hpp"
#include "campaign/cloud/transfers.hpp"
#include "campaign/store/file/cloud_doc_names.hpp"

namespace ruvarivedo::cloud {
namespace {

using json = nlohmann::json;

// Calls the Cloud's pure functions directly with tables of inputs and expected results, without a
// session or an open campaign. Functions that can fail are compared through one text, either the
// value or the refusal message, so a table can mix accepted and refused inputs. Together the
// tables fix what a name or path becomes before it is sent, how a listing is filtered, sorted and
// dated, and how the server's answers are worded for the user.
TEST(CloudNames, CampaignAndFolderNames) {
  struct Case {
    std::string name, extension;
    bool cloud;
    std::string result;  // the checked name, or the refusal
  };
  const std::string e = "ruvarivedo";
  // The length limit counts the extension: 189 letters plus the 11 characters of ".ruvarivedo"
  // make 200 and pass, while 190 make 201 and are refused. An extension already there is kept in
  // whatever case it was typed, but a different one is part of the name, so "Bilan.emailing" gains
  // a second.
  const Case cases[] = {
      {"  Relance  ", e, true, "Relance.ruvarivedo"},
      {"Relance.RUVARIVEDO", e, true, "Relance.RUVARIVEDO"},
      {"Relance.", e, true, "Un nom ne peut pas finir par un point ou une espace."},
      {std::string(189, 'a'), e, true, std::string(189, 'a') + ".ruvarivedo"},
      {std::string(190, 'a'), e, true, "Ce nom est trop long (200 caractères au plus)."},
      {".ruvarivedo", e, true, "Donnez un nom."},
      // Reserved by Windows, whatever follows the first dot; the space is found first.
      {"com1.ruvarivedo", e, true, "« com1 » est un nom réservé par Windows."},
      {"Lpt0.ruvarivedo", e, true, "« Lpt0 » est un nom réservé par Windows."},
      {"nul.backup.ruvarivedo", e, true, "« nul.backup » est un nom réservé par Windows."},
      {"aux .ruvarivedo", e, true, "Un nom ne peut pas finir par un point ou une espace."},
      {"com10.ruvarivedo", e, true, "com10.ruvarivedo"},
      {"console.ruvarivedo", e, true, "console.ruvarivedo"},
      // Separators and the characters only some systems take.
      {"a/b", e, true, "Le caractère « / » n'est pas permis dans un nom."},
      {"..\\b", e, true, "Le caractère « \\ » n'est pas permis dans un nom."},
      {"Café.ruvarivedo", e, true, "Café.ruvarivedo"},
      {"Œuvre.ruvarivedo", e, true, "Œuvre.ruvarivedo"},
      {"Fait ✓", e, true, "Le caractère « ✓ » n'est pas accepté par le Cloud : retirez-le du nom."},
      {"Fait ✓", e, false, "Fait ✓.ruvarivedo"},
      {"a\tb", e, false, "Le caractère « \t » n'est pas permis dans un nom."},
      // Folders carry no extension.
      {" Clients ", "", true, "Clients"},
      {"   ", "", true, "Donnez un nom."},
      {"..", "", true, "Un nom ne peut pas finir par un point ou une espace."},
      {".", "", true, "Un nom ne peut pas finir par un point ou une espace."},
      {"CON", "", true, "« CON » est un nom réservé par Windows."},
      {"2024", "", true, "2024"},
      {"Ancienne", "emailing", true, "Ancienne.emailing"},
      {"Bilan.emailing", e, true, "Bilan.emailing.ruvarivedo"},
  };
  for (const auto& c : cases) {
    auto got = store::check_cloud_name(c.name, c.extension, c.cloud);
    EXPECT_EQ(got ? *got : got.error().message, c.result) << c.name;
  }
}

// Backslashes count as slashes, doubled and trailing slashes vanish, and each part is trimmed.
// Trimming comes before the check for "." and "..", which is why "/a/ .. /b" is refused; "..." is
// an ordinary name.
TEST(CloudPaths, NormalForm) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "/"},
      {"/", "/"},
      {"\\Clients//2024/ ", "/Clients/2024"},
      {" a \\ b/ ", "/a/b"},
      {"/a/../b", "Dossier du Cloud invalide."},
      {"./a", "Dossier du Cloud invalide."},
      {"/a/ .. /b", "Dossier du Cloud invalide."},
      {"/a/...", "/a/..."},
      {"/Été 2024/Relances", "/Été 2024/Relances"},
  };
  for (const auto& [in, out] : cases) {
    auto got = normalize_cloud_path(in);
    EXPECT_EQ(got ? *got : got.error().message, out) << in;
  }
}

TEST(CloudEntries, WhatAListingShows) {
  const json listing = json::parse(R"([
    {"name": "tmp.upload.ruvarivedo", "size": 3},
    {"name": "Zeta.ruvarivedo", "size": "120", "modify": 20240305140709},
    {"name": "Archive.EMAILING", "size": "-5", "modify": "20240305140709"},
    {"name": "tmp.old", "type": "dir"},
    {"name": "notes.txt"},
    {"name": "..", "type": "dir"},
    {"name": "a/b.ruvarivedo"},
    {"name": "..\\evil.ruvarivedo"},
    {"name": "alpha.ruvarivedo", "path": "/x/../y", "size": "12 Ko"},
    {"name": "Beta.ruvarivedo", "path": "\\Clients\\", "size": "+7"},
    "not an object"
  ])");
  // Eleven entries go in and five come out. The "tmp." prefix hides a campaign but not a folder,
  // and other file types, names with a separator, ".." and non-objects are dropped. Folders come
  // first, then names sorted without regard to case, so "alpha" precedes "Archive".
  auto entries = sorted_entries(listing, "/Clients");
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"tmp.old", "alpha.ruvarivedo", "Archive.EMAILING", "Beta.ruvarivedo",
                                             "Zeta.ruvarivedo"}));
  EXPECT_EQ(entries[0].kind, "dir");
  EXPECT_EQ(entries[1].folder, "/Clients");  // its own path does not read: the listed folder
  EXPECT_EQ(entries[1].size, 0u);
  EXPECT_EQ(entries[2].kind, "legacy");
  // A size that does not read as a whole non-negative number becomes 0 and the entry is still
  // shown: "-5" and "12 Ko" give 0, whereas "+7" gives 7.
  EXPECT_EQ(entries[2].size, 0u);
  EXPECT_EQ(entries[3].size, 7u);
  EXPECT_EQ(entries[4].size, 120u);
  // A number and a text of the same digits give the same stamp.
  EXPECT_EQ(entries[4].modified, "20240305140709");
  EXPECT_EQ(entries[2].modified, entries[4].modified);
  EXPECT_EQ(entries[4].modifiedAt, "2024-03-05T14:07:09+01:00");
}

// The stamp is Paris local time, so the offset follows the date: +01:00 in March before the
// change, +02:00 in July. Fourteen digits are needed and any after them are ignored, so 13 digits
// give nothing and 17 read like the first 14. A day that does not exist, such as 30 February,
// gives nothing either.
TEST(CloudEntries, ParisStamps) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"20240305140709", "2024-03-05T14:07:09+01:00"},
      {"20240705140709", "2024-07-05T14:07:09+02:00"},
      {"20240331023000", std::nullopt},                 // skipped by the change to summer time
      {"20241027023000", "2024-10-27T02:30:00+02:00"},  // twice: the earlier one
      {"2024030514070", std::nullopt},
      {"20240230140709", std::nullopt},
      {"20240305140709123", "2024-03-05T14:07:09+01:00"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(paris_stamp_rfc3339(in), out) << in;
}

// The server's phrase is recognised inside a longer message, as in the first case where it follows
// the HTTP status. A text that matches no known phrase comes back unchanged, so the user still
// sees the server's own words.
TEST(CloudErrors, ServerTextsBecomeMessages) {
  const std::pair<std::string, std::string> cases[] = {
      {"L'API a refusé la demande /cloud/campaign (HTTP 400) : File already exists",
       "Une campagne porte déjà ce nom dans ce dossier."},
      {"x: Folder already exists", "Ce nom est déjà pris dans ce dossier."},
      {"Folder is not empty", "Ce dossier n'est pas vide : déplacez ou supprimez d'abord les campagnes qu'il contient."},
      {"Invalid path", "Ce dossier n'existe plus dans le Cloud (supprimé ou renommé ailleurs)."},
      {"File doesn't exist", "Cette campagne n'est plus dans le Cloud (supprimée ou renommée ailleurs)."},
      {"Invalid campaign file name", "Le Cloud refuse ce nom de campagne."},
      {"Not enough empty space", "Espace Cloud insuffisant : supprimez d'anciennes campagnes ou fichiers du Cloud, ou "
                                 "contactez-nous pour l'agrandir."},
      {"something else", "something else"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(cloud_error_message(CmdError{in}).message, out) << in;
  // A renewal request is never rewritten, whatever it reads like.
  EXPECT_TRUE(is_auth_retry(cloud_error_message(auth_retry_error())));
}

TEST(CloudUploads, SizeLimitAndItsMessage) {
  // The limit is 99 × 1048576 = 103809024 bytes, itself accepted. The size shown is rounded up, so
  // one byte more reads as 100 Mo, while an exact 150 × 1048576 stays 150.
  EXPECT_TRUE(check_upload_size(103809024));
  auto over = check_upload_size(103809025);
  ASSERT_FALSE(over);
  // The figure of the limit is the real one, and a campaign just over it does not read as 99.
  EXPECT_EQ(over.error().message,
            "Cette campagne pèse 100 Mo : le Cloud n'en accepte que 99 au plus. Enregistrez-la sur l'ordinateur.");
  EXPECT_EQ(check_upload_size(150ull * 1048576).error().message,
            "Cette campagne pèse 150 Mo : le Cloud n'en accepte que 99 au plus. Enregistrez-la sur l'ordinateur.");
}

}  // namespace
}  // namespace ruvarivedo::cloud
