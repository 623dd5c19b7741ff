// The Cloud sub-commands as the page calls them, against the sandbox: a campaign saved, renamed,
// moved and opened again; the guard against replacing a copy saved elsewhere; the progress of a
// transfer; the file and folder commands keeping the open campaign and the recents in step.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/legacy/legacy_fixtures.hpp"
#include "campaign/lists/sandbox_session.hpp"
#include "account/api_client.hpp"
#include "support/files.hpp"
#include "support/waiting.hpp"

namespace ruvarivedo::testing {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Each test gets a running sandbox service, two command contexts signed in to it and a new unsaved
// campaign, then works by command name and JSON arguments. Calls through ok, error and insert act
// on ctx, while on_other runs commands in a second context with its own work folder, recents and
// document slot. The two sides share the sandbox's storage and nothing local, so one can change a
// Cloud copy without the other knowing. A step is checked first in the command's reply, then often
// through doc_info, recents_list or a fresh opening, which show whether the local state followed.
// Order matters within a test, since later steps build on the names and folders left by earlier
// ones.
struct Cloud : BodiesFixture {
  // Both contexts take their API access from this one session, which is what makes them the same
  // account. It has to live as long as the test, because the sandbox it owns answers the requests.
  std::unique_ptr<SandboxSession> session;
  // Another computer signed in to the same account.
  commands::DocCallContext other{home.root / "other" / "work", home.root / "other" / "recents.json", std::nullopt,
                                 std::make_shared<commands::DocSlot>()};

  // The token is checked before any access is handed out, so a sandbox that failed to sign in
  // stops the test here and not in a later command. The closing doc_new gives ctx an open
  // campaign; the other context starts with none.
  void SetUp() override {
    session = std::make_unique<SandboxSession>(home.root / "sandbox.db");
    ASSERT_FALSE(session->token.empty());
    ctx.api = session->api();
    other.api = session->api();
    ok("doc_new");
  }
  // A failing command is recorded with its name and message, but the helper then returns a null
  // JSON value and the test goes on. Expect follow-up failures after the first one when a step on
  // this side breaks.
  json on_other(std::string_view cmd, json args = json::object()) {
    auto r = commands::run_doc_command(other, cmd, std::move(args));
    EXPECT_TRUE(r.has_value()) << cmd << ": " << (r ? "" : r.error().message);
    return r ? *r : json();
  }
  // Holds each row's whole JSON text, not just its address, so comparing two results also compares
  // ids, order and every other key a row carries. The window stops at 100 rows, enough for the few
  // inserted here.
  std::vector<std::string> emails() {
    std::vector<std::string> out;
    for (const auto& r : ok("view_rows", {{"offset", 0}, {"limit", 100}})) out.push_back(r.dump());
    return out;
  }
  // Changes the sandbox's behaviour over plain HTTP, beside the API that the commands use. The
  // assertion leaves this helper and not the calling test, so a refused setting is reported while
  // the test continues.
  void control(const json& body) {
    httplib::Client client("127.0.0.1", session->sandbox->port);
    auto r = client.Post("/sandbox/cloud", body.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 204);
  }
};

TEST_F(Cloud, SavedRenamedMovedAndOpenedAgainHoldsTheSameRows) {
  insert({"ada@exemple.fr", "bob@exemple.fr", "chloe@exemple.fr"});
  const auto before = emails();

  // The reply shows three normalisations at once: the empty path becomes "/", the spaces around
  // the name go, and the missing extension is added, so "  Relance " is stored as
  // "Relance.ruvarivedo".
  json saved = ok("doc_save_as_cloud", {{"path", ""}, {"name", "  Relance "}, {"overwrite", false}});
  EXPECT_EQ(saved["conflict"], nullptr);
  EXPECT_EQ(saved["cleared"], false);
  EXPECT_EQ(saved["info"]["cloud"]["name"], "Relance.ruvarivedo");
  EXPECT_EQ(saved["info"]["cloud"]["folder"], "/");
  EXPECT_EQ(saved["info"]["dirty"], false);

  EXPECT_EQ(ok("cloud_folder_create", {{"path", "/"}, {"name", " Clients "}})["name"], "Clients");
  EXPECT_EQ(ok("cloud_rename", {{"path", "/"}, {"name", "Relance.ruvarivedo"}, {"newName", "Bilan"}})["name"],
            "Bilan.ruvarivedo");
  // The rename was addressed by path and name, not to the open document, yet the open campaign
  // must follow it, otherwise its next save would aim at the old name.
  EXPECT_EQ(ok("doc_info")["cloud"]["name"], "Bilan.ruvarivedo");
  // Moving "nowhere" is refused, not taken for the root folder.
  EXPECT_EQ(error("cloud_move", {{"path", "/"}, {"name", "Bilan.ruvarivedo"}, {"target", " "}}),
            "Choisissez le dossier où déplacer la campagne.");
  // The target is normalised like any folder path, "Clients/" becoming "/Clients", and the "name"
  // in the reply is that folder, not the campaign's name.
  EXPECT_EQ(ok("cloud_move", {{"path", "/"}, {"name", "Bilan.ruvarivedo"}, {"target", "Clients/"}})["name"], "/Clients");
  EXPECT_EQ(ok("doc_info")["cloud"]["folder"], "/Clients");

  json listing = ok("cloud_list", {{"path", "/Clients"}});
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_EQ(listing[0]["name"], "Bilan.ruvarivedo");
  EXPECT_EQ(listing[0]["kind"], "campaign");
  EXPECT_EQ(ok("cloud_folders"), json({"/", "/Clients"}));
  EXPECT_EQ(ok("cloud_list", {{"path", "/"}})[0]["kind"], "dir");

  // Puts an empty campaign in place first, so the rows compared below must come from the download
  // and not from the document that was already open.
  ok("doc_new");
  json opened = ok("doc_open_cloud", {{"path", "/Clients"}, {"name", "Bilan.ruvarivedo"}, {"account", nullptr}});
  EXPECT_EQ(opened["report"], nullptr);
  EXPECT_EQ(opened["info"]["cloud"]["folder"], "/Clients");
  EXPECT_EQ(emails(), before);
  json recents = ok("recents_list", {{"account", opened["info"]["cloud"]["account"]}});
  ASSERT_FALSE(recents.empty());
  // A Cloud entry in the recents is a text key made of "cloud:", the account, ":" and the full
  // path. The account is taken from the reply because the sandbox decides it.
  EXPECT_EQ(recents[0]["path"], "cloud:" + opened["info"]["cloud"]["account"].get<std::string>() + ":/Clients/Bilan.ruvarivedo");

  // Renaming the folder carries the open campaign's place along; deleting the file forgets it
  // among the recents, while the open campaign keeps its place.
  EXPECT_EQ(ok("cloud_folder_rename", {{"path", "/"}, {"name", "Clients"}, {"newName", "Clients 2024"}})["name"],
            "Clients 2024");
  EXPECT_EQ(ok("doc_info")["cloud"]["folder"], "/Clients 2024");
  EXPECT_EQ(error("cloud_folder_delete", {{"path", "/"}, {"name", "Clients 2024"}}),
            "Ce dossier n'est pas vide : déplacez ou supprimez d'abord les campagnes qu'il contient.");
  // Empties the recents so that the reopening just below is the sole entry; the empty array
  // expected after the deletion then proves that this very entry was removed. The empty account
  // text is accepted here as null was earlier.
  ok("recents_clear");
  ok("doc_open_cloud", {{"path", "/Clients 2024"}, {"name", "Bilan.ruvarivedo"}, {"account", ""}});
  ok("cloud_delete", {{"path", "/Clients 2024"}, {"name", "Bilan.ruvarivedo"}});
  EXPECT_EQ(ok("recents_list", {{"account", opened["info"]["cloud"]["account"]}}), json::array());
  EXPECT_EQ(ok("doc_info")["cloud"]["name"], "Bilan.ruvarivedo");
  EXPECT_EQ(error("doc_open_cloud", {{"path", "/Clients 2024"}, {"name", "Bilan.ruvarivedo"}}),
            "Cette campagne n'est plus dans le Cloud (supprimée ou renommée ailleurs).");
  // The same call was refused above while the campaign was inside; now that it has been deleted
  // the folder is empty and may go.
  EXPECT_EQ(ok("cloud_folder_delete", {{"path", "/"}, {"name", "Clients 2024"}})["name"], "Clients 2024");
}

TEST_F(Cloud, ACopyChangedElsewhereIsNotReplacedUnlessAsked) {
  insert({"ada@exemple.fr"});
  ok("doc_save_as_cloud", {{"path", "/"}, {"name", "Offre"}});

  // Another computer opens it, adds a row and saves it back.
  on_other("doc_open_cloud", {{"path", "/"}, {"name", "Offre.ruvarivedo"}});
  on_other("rows_insert", {{"rows", {{{"email", "zoe@exemple.fr"}}}}, {"source", nullptr}});
  json theirs = on_other("doc_save_cloud", {{"overwrite", false}});
  ASSERT_EQ(theirs["conflict"], nullptr);

  // This row is added after the other side has saved, so both copies have moved on from the same
  // starting point and a plain save would lose zoe's row.
  insert({"bob@exemple.fr"});
  json refused = ok("doc_save_cloud", {{"overwrite", false}});
  EXPECT_EQ(refused["conflict"]["kind"], "changed");
  // The conflict describes the copy now in the Cloud, hence the size the other computer got back
  // from its own save. Nothing was sent, so our campaign stays dirty.
  EXPECT_EQ(refused["conflict"]["remote"]["size"], theirs["info"]["cloud"]["size"]);
  EXPECT_EQ(refused["info"]["dirty"], true);

  json replaced = ok("doc_save_cloud", {{"overwrite", true}});
  EXPECT_EQ(replaced["conflict"], nullptr);
  EXPECT_EQ(replaced["info"]["dirty"], false);
  // Our version is the one in the Cloud now, and the next save needs no asking.
  on_other("doc_open_cloud", {{"path", "/"}, {"name", "Offre.ruvarivedo"}});
  // Two rows are ada and bob: overwriting replaces the whole file and does not merge, so the zoe
  // row is gone.
  EXPECT_EQ(on_other("doc_info")["counts"]["total"], 2);
  EXPECT_EQ(ok("doc_save_cloud", {{"overwrite", false}})["conflict"], nullptr);

  // A name another file already has: "exists", and the open campaign stays as it was.
  on_other("doc_new");
  json taken = on_other("doc_save_as_cloud", {{"path", "/"}, {"name", "Offre"}, {"overwrite", false}});
  // The remote part is compared with itself, so this line pins the shape: "conflict" is the sole
  // key of the reply, with no "info" beside it. The next line checks what the remote part says.
  EXPECT_EQ(taken, json({{"conflict", {{"kind", "exists"}, {"remote", taken["conflict"]["remote"]}}}}));
  EXPECT_EQ(taken["conflict"]["remote"]["name"], "Offre.ruvarivedo");
  EXPECT_FALSE(on_other("doc_info").contains("cloud") && !on_other("doc_info")["cloud"].is_null());
  json over = on_other("doc_save_as_cloud", {{"path", "/"}, {"name", "Offre"}, {"overwrite", true}});
  EXPECT_EQ(over["conflict"], nullptr);
  EXPECT_EQ(over["info"]["cloud"]["name"], "Offre.ruvarivedo");
}

// Saving to the Cloud gives the open campaign a Cloud place but must leave the file on disk where
// it was.
TEST_F(Cloud, SavingACampaignWithAFileMakesANewCloudCampaign) {
  insert({"ada@exemple.fr"});
  const fs::path local = file("Locale.ruvarivedo");
  fs::create_directories(local.parent_path());
  ok("doc_save", {{"path", local.string()}});
  json saved = ok("doc_save_as_cloud", {{"path", "/"}, {"name", "Copie"}});
  EXPECT_EQ(saved["info"]["cloud"]["name"], "Copie.ruvarivedo");
  EXPECT_EQ(saved["info"]["counts"]["total"], 1);
  EXPECT_TRUE(fs::exists(local));
}

// The opening runs on a second thread while this one polls transfer_progress on the same context,
// so the progress command has to answer during a transfer. Both opening and polling go through
// ctx; the test thread reads the result after the join.
TEST_F(Cloud, TransferProgressIsNullOutsideATransferAndGrowsDuringOne) {
  insert({"ada@exemple.fr", "bob@exemple.fr"});
  ok("doc_save_as_cloud", {{"path", "/"}, {"name", "Suivi"}});
  EXPECT_EQ(ok("transfer_progress"), nullptr);

  // Slows the download down so that polling every 5 ms can catch several intermediate states; at
  // full speed it could end between two polls.
  control({{"downloadChunksPerSecond", 20}});
  std::atomic<bool> finished{false};
  Result<json> opened;
  std::thread transfer([&] {
    // Calls the command directly and keeps its result, leaving the success check to the main
    // thread once the transfer is over.
    opened = commands::run_doc_command(ctx, "doc_open_cloud", {{"path", "/"}, {"name", "Suivi.ruvarivedo"}});
    finished = true;
  });
  std::vector<json> seen;
  // Each progress seen while the download runs, once.
  const bool ended = wait_until(
      [&] {
        if (finished) return true;
        json p = ok("transfer_progress");
        // Drops a state equal to the one just before it, so slow steps do not fill the list with
        // repeats.
        if (!p.is_null() && (seen.empty() || seen.back() != p)) seen.push_back(p);
        return false;
      },
      default_wait, std::chrono::milliseconds(5));
  // Must not be a fatal assertion: leaving the test before the join would destroy a joinable
  // std::thread, which ends the whole program.
  EXPECT_TRUE(ended) << "the download did not end within the wait";
  transfer.join();
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ(ok("transfer_progress"), nullptr);

  std::vector<std::uint64_t> done;
  for (const auto& p : seen) {
    EXPECT_EQ(p.size(), 3u);
    // States of another phase, or taken while the total is still 0, say nothing about growth and
    // are left out.
    if (p["phase"] != "download" || p["total"] == 0) continue;
    EXPECT_LE(p["done"].get<std::uint64_t>(), p["total"].get<std::uint64_t>());
    done.push_back(p["done"]);
  }
  ASSERT_GE(done.size(), 3u) << json(seen).dump();
  EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
  EXPECT_LT(done.front(), done.back());
  // The phase passes from "download" to "open" once the bytes are there, so the last state seen
  // before the end belongs to the opening.
  EXPECT_EQ(seen.back()["phase"], "open");

  // A failed transfer leaves no progress behind either.
  error("doc_open_cloud", {{"path", "/"}, {"name", "Absente.ruvarivedo"}});
  EXPECT_EQ(ok("transfer_progress"), nullptr);
}

TEST_F(Cloud, RefusalsBeforeAnythingIsSent) {
  EXPECT_EQ(error("doc_open_cloud", {{"path", "/"}, {"name", "x.ruvarivedo"}, {"account", "AUTRE"}}),
            "Cette campagne est dans le Cloud d'un autre compte : ouvrez ce compte pour la retrouver.");
  EXPECT_EQ(error("doc_save_cloud", {{"overwrite", false}}), "Cette campagne n'est pas dans le Cloud.");
  EXPECT_EQ(error("cloud_list", {{"path", "/a/../b"}}), "Dossier du Cloud invalide.");
  EXPECT_EQ(error("cloud_folder_create", {{"path", "/"}, {"name", "nul"}}), "« nul » est un nom réservé par Windows.");
  // The missing newName gives the same refusal as an empty name.
  EXPECT_EQ(error("cloud_rename", {{"path", "/"}, {"name", "x.ruvarivedo"}}), "Donnez un nom.");
  EXPECT_EQ(ok("name_check", {{"name", " Relance "}, {"cloud", true}})["name"], "Relance.ruvarivedo");
  EXPECT_EQ(ok("cloud_space")["max"].get<std::int64_t>() > 0, true);

  // Without an API access all five commands must give the same message. One set of arguments
  // serves them all, and doc_save_cloud now reports the missing access although the campaign still
  // has no Cloud place, so that check comes first.
  ctx.api.reset();
  for (const char* cmd : {"cloud_list", "cloud_folders", "cloud_space", "doc_save_cloud", "cloud_delete"})
    EXPECT_EQ(error(cmd, {{"path", "/"}, {"name", "x.ruvarivedo"}, {"overwrite", false}}), "Accès à l'API non configuré.")
        << cmd;
}

TEST_F(Cloud, FilesPutOnlineForTheMessage) {
  const fs::path dir = home.root / "files";
  fs::create_directories(dir);
  // The temporary stream is closed at the end of its statement, so the file has its full size
  // before its path is returned.
  auto write = [&](const std::string& name, std::size_t size) {
    std::ofstream(dir / name, std::ios::binary) << std::string(size, 'x');
    return (dir / name).string();
  };
  // The refused types are matched whatever the case, and a name that is nothing but a leading dot
  // and a word is refused too.
  for (const char* name : {"run.EXE", "notes.PHP", ".env"})
    EXPECT_EQ(error("api_cloud_upload", {{"path", write(name, 3)}}),
              fmt::format("« {} » ne peut pas être déposé en ligne (type de fichier refusé).", name));
  // 20 × 1048576 is 20971520 bytes: one byte more is refused here, and exactly that size is
  // accepted below.
  EXPECT_EQ(error("api_cloud_upload", {{"path", write("big.pdf", 20971521)}}),
            "« big.pdf » est trop lourd pour être déposé en ligne (20 Mo au plus).");

  json first = ok("api_cloud_upload", {{"path", write("tarif.pdf", 20971520)}});
  const std::string link = first["uploaded"];
  EXPECT_FALSE(link.empty());
  ok("api_cloud_upload", {{"path", write("autre.tar.gz", 10)}});
  json again = ok("api_cloud_upload", {{"path", write("tarif.pdf", 5)}});
  // Sending "tarif.pdf" again replaces its entry: still two files, with the same link, the new
  // size of 5, and its place now last, after "autre.tar.gz".
  ASSERT_EQ(again["cloudFiles"].size(), 2u);
  EXPECT_EQ(again["cloudFiles"][1]["url"], link);
  EXPECT_EQ(again["cloudFiles"][1]["size"], 5);
  EXPECT_EQ(ok("cloud_file_forget", {{"url", link}})["cloudFiles"].size(), 1u);
  // Forgetting a link that is not in the list is not an error and leaves the remaining entry
  // alone.
  EXPECT_EQ(ok("cloud_file_forget", {{"url", "https://ailleurs"}})["cloudFiles"].size(), 1u);
}

}  // namespace
}  // namespace ruvarivedo::testing

namespace ruvarivedo::testing {
namespace {

// A previous-version archive in the Cloud opens converted, with its report and no Cloud place of
// its own, only a suggested one; the downloaded bytes leave nothing in the working folder.
TEST_F(Cloud, APreviousVersionArchiveOpensConverted) {
  const fs::path dir = home.root / "ancienne";
  fs::create_directories(dir);
  // The archive is built in two steps: the old database first, then a zip holding it under the
  // entry name "edb.edb".
  ASSERT_NO_FATAL_FAILURE(write_legacy_database(legacy::fixtures::full_campaign(), dir / "edb.edb"));
  ASSERT_NO_FATAL_FAILURE(legacy::fixtures::write_zip(dir / "Salon.emailing", {{"edb.edb", dir / "edb.edb"}}));
  // The service takes only current campaigns: the sandbox places the old file as the earlier product did.
  account::ApiAccess control_api = *ctx.api;
  // Works on a copy of the access, so that only this upload goes to the sandbox's control routes
  // while ctx keeps its normal address.
  control_api.base = "http://127.0.0.1:" + std::to_string(session->sandbox->port) + "/sandbox";
  auto uploaded = account::api_upload(control_api, "/cloud/legacy", {{"path", "/"}, {"filename", "Salon.emailing"}},
                                      "Salon.emailing", slurp(dir / "Salon.emailing"));
  ASSERT_TRUE(uploaded) << uploaded.error().message;
  EXPECT_EQ(ok("cloud_list", {{"path", "/"}})[0]["kind"], "legacy");

  json opened = ok("doc_open_cloud", {{"path", "/"}, {"name", "Salon.emailing"}, {"account", nullptr}});
  ASSERT_TRUE(opened["report"].is_object()) << opened.dump();
  EXPECT_EQ(opened["report"]["rows"], 3);
  EXPECT_EQ(opened["info"]["cloud"], nullptr);
  EXPECT_EQ(opened["info"]["suggestedCloud"]["name"], "Salon.ruvarivedo");
  EXPECT_EQ(ok("view_rows", {{"offset", 0}, {"limit", 10}}).size(), 3u);
  {
    // Converted under its own name, which the campaign keeps as the origin of its rows.
    std::lock_guard lock(ctx.doc->mutex);
    auto source = ctx.doc->doc->conn.query_text("SELECT value FROM meta WHERE key = 'legacy_source'");
    ASSERT_TRUE(source && *source);
    EXPECT_EQ(**source, "Salon.emailing");
  }
  for (const auto& e : fs::directory_iterator(ctx.work_dir)) {
    EXPECT_FALSE(e.path().extension() == ".legacy") << e.path();
    EXPECT_FALSE(e.path().filename().string().starts_with("reprise-")) << e.path();
  }
}

}  // namespace
}  // namespace ruvarivedo::testing
