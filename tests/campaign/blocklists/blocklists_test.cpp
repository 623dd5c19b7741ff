// The account blocklists: the cache's file names, the pasted-address reader, the block keys and
// the Paris dates, then the sub-commands against the sandbox over HTTP: synchronisation into the
// local cache, the page and address reads, adding and removing with the mass-removal guard and
// its backup, the export, the address verification with its daily cap, and the block reasons the
// lists give the open campaign.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <httplib.h>

#include <fstream>
#include <set>
#include <sstream>

#include "campaign/blocklists/lists_cache.hpp"
#include "campaign/blocklists/lists_server.hpp"
#include "campaign/bodies/sandbox_fixture.hpp"

namespace ruvarivedo::blocklists {
namespace {

using json = nlohmann::json;
const std::string owner = "demo@rovure.example";
// An account key is the tracking id, "@" and the host of the API without its port. The commands
// take this key, while the sandbox's own routes find the same account by the owner's e-mail
// address.
const std::string account = "TECH-DEMO@127.0.0.1";
const std::string cap =
    "Vérification des adresses suspendue jusqu'à demain : le plafond quotidien du compte est atteint. Les envois "
    "restent possibles.";

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(BlocklistCache, AccountKeysNameOneFileEach) {
  const std::filesystem::path work = "/d/work";
  // A plain "<id>@<host>" keeps its readable name; any other text adds the digest of its own text.
  struct Case {
    std::string account;
    std::optional<std::string> stem;
    bool digest = false;
  } cases[] = {
      {"T12@apihost", "T12_apihost"},  {"X@127.0.0.1", "X_127_0_0_1"}, {"X@127_0_0_1", "X_127_0_0_1", true},
      {"a.b-c", "a_b-c", true},        {"_a_", "_a_", true},           {"../../etc/passwd", "______etc_passwd", true},
      {"a@b@c", "a_b_c", true},        {"___", std::nullopt},          {"é@", std::nullopt},
      {"", std::nullopt},
  };
  std::set<std::string> names;
  for (const auto& c : cases) {
    auto p = account_lists_db_path(work, c.account);
    if (!c.stem) {
      ASSERT_FALSE(p) << c.account;
      EXPECT_EQ(p.error().message, "Compte inconnu : reconnectez-vous.");
      continue;
    }
    ASSERT_TRUE(p) << c.account;
    EXPECT_EQ(p->parent_path(), std::filesystem::path("/d/lists"));
    const std::string name = p->filename().string();
    if (c.digest) {
      EXPECT_EQ(name.rfind(*c.stem + "~", 0), 0u) << name;
      // The stem, "~", 32 characters of digest and ".db": for "a.b-c" that is 5 + 1 + 32 + 3 = 41
      // characters.
      EXPECT_EQ(name.size(), c.stem->size() + 1 + 32 + 3) << name;
    } else {
      EXPECT_EQ(name, *c.stem + ".db");
    }
    // The set holds the names given so far, so an insertion that fails means two accounts would
    // read and write the same cache.
    EXPECT_TRUE(names.insert(name).second) << c.account << " shares " << name;
  }
  // Backups go beside the work folder, not inside it: /d/work gives /d/Sauvegardes, just as the
  // caches go to /d/lists.
  EXPECT_EQ(backups_dir(work), std::filesystem::path("/d/Sauvegardes"));
  // The host is lower-cased, and the port and path are dropped, so a change of port keeps the same
  // cache. An address that is not HTTP gives no account at all.
  EXPECT_EQ(commands::lists_account_of("T1", "https://API.Example.com:8443/v1"), "T1@api.example.com");
  EXPECT_EQ(commands::lists_account_of("T1", "http://127.0.0.1:47900"), "T1@127.0.0.1");
  EXPECT_EQ(commands::lists_account_of("T1", "ftp://example.com"), std::nullopt);
}

TEST(BlocklistCache, PastedTextGivesItsDistinctAddressesAsWritten) {
  struct Case {
    std::string text;
    std::vector<std::string> addresses;
  } cases[] = {
      {"Ana@X.fr, ana@x.fr; b@x.fr\n<c@y.org>", {"Ana@X.fr", "b@x.fr", "c@y.org"}},
      {"\"Dupont\" <d.dupont@x.fr>. Écrivez à e@x.fr.", {"d.dupont@x.fr", "e@x.fr"}},
      {"*@spam.example tout *@ *sans-arobase info*@x.fr", {"*@spam.example", "info*@x.fr"}},
      {"\xEF\xBB\xBF" "e-mail;Ajouté le;Origine\r\nb@x.fr;2024-01-01 10:00:00;Ajout manuel\r\n\"c@x.fr\";;\r\n",
       {"b@x.fr", "c@x.fr"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_address_list(c.text), c.addresses) << c.text;
}

TEST(BlocklistCache, TheStrongestReasonWins) {
  BlockKeys keys;
  keys.addresses = {{"a@x.fr", BlockReason::unsubscribed}, {"b@x.fr", BlockReason::bounced}};
  // The empty domain is how an entry "*@" is kept; it catches "odd@", whose part after the last
  // "@" is empty.
  keys.domains = {{"d.fr", BlockReason::complaint}, {"", BlockReason::bounced}};
  keys.patterns = {{"info*@x.fr", BlockReason::bounced}};
  keys.unroutable = {"u@z.fr", "info@x.fr", "c@d.fr"};
  struct Case {
    std::string key;
    std::optional<BlockReason> reason;
  } cases[] = {
      {"a@x.fr", BlockReason::unsubscribed},
      {"b@x.fr", BlockReason::bounced},
      {"c@d.fr", BlockReason::complaint},       // the list wins over the verification
      {"x@y@d.fr", BlockReason::complaint},     // the part after the last "@"
      {"x@sub.d.fr", std::nullopt},             // a domain entry is that domain only
      {"infos@x.fr", BlockReason::bounced},
      {"info@x.fr", BlockReason::bounced},      // a wildcard beats the verification
      {"xinfo@x.fr", std::nullopt},
      {"u@z.fr", BlockReason::unroutable},
      {"odd@", BlockReason::bounced},           // "*@": keys ending with "@"
  };
  for (const auto& c : cases) EXPECT_EQ(lookup_block_reason(keys, c.key), c.reason) << c.key;
  // A complaint is stored in the campaign under the name "redlist", the same count that the
  // campaign test further down expects for a complaint and an unroutable address together.
  EXPECT_EQ(block_reason_of(BlockReason::complaint), "redlist");
  EXPECT_EQ(block_reason_of(std::nullopt), std::nullopt);
}

TEST(BlocklistCache, ParisDatesAndTheVerificationPause) {
  // On 27 October 2024 the clocks go back at 03:00, so 02:30 happens at 00:30Z and again at
  // 01:30Z, and the first is taken. On 31 March they jump from 02:00 to 03:00, so 02:30 never
  // exists and has no answer.
  struct Case {
    std::string text;
    std::optional<std::int64_t> utc;
  } cases[] = {
      {"2024-10-27 02:30:00", *parse_rfc3339_seconds("2024-10-27T00:30:00Z")},  // twice: the earlier
      {"2024-03-31 02:30:00", std::nullopt},                                     // skipped by the clocks
      {"2024-03-05 14:07:00", *parse_rfc3339_seconds("2024-03-05T13:07:00Z")},
  };
  for (const auto& c : cases) EXPECT_EQ(paris_wall_clock_seconds(c.text), c.utc) << c.text;
  EXPECT_EQ(parse_rfc3339_seconds("2024-03-05T14:07:00+01:00"), parse_rfc3339_seconds("2024-03-05T13:07:00Z"));
  const auto t = [](const char* s) { return *parse_rfc3339_seconds(s); };
  // 23:58 and 00:03 in Paris (winter: UTC+1).
  EXPECT_EQ(verification_pause_end(t("2024-01-10T22:58:00Z"), true), t("2024-01-10T23:05:00Z"));
  // With the flag set, the pause ends at 00:05 Paris time on the next day. 00:03 on the 11th
  // already belongs to the new day, so the wait runs to 00:05 on the 12th, not two minutes.
  // Without the flag it is six hours, from 23:03Z to 05:03Z.
  EXPECT_EQ(verification_pause_end(t("2024-01-10T23:03:00Z"), true), t("2024-01-11T23:05:00Z"));
  EXPECT_EQ(verification_pause_end(t("2024-01-10T23:03:00Z"), false), t("2024-01-11T05:03:00Z"));
}

// Tests change the sandbox's lists over HTTP with seed and control, then run the sub-commands
// against them. A seeded entry reaches the local copy at the next sync(), so a test can hold the
// server and the cache in different states on purpose.
struct Blocklists : testing::SandboxBodiesFixture {
  httplib::Client client() const { return httplib::Client("127.0.0.1", session->sandbox->port); }
  // Adds to the list without replacing it. An entry is a bare address, or an object that also
  // gives an origin, a reason or the details of a complaint.
  void seed(const std::string& kind, json entries) {
    auto r = client().Post("/sandbox/blocklists", json{{"owner", owner}, {"kind", kind}, {"entries", entries}}.dump(),
                           "application/json");
    ASSERT_TRUE(r && r->status == 200);
  }
  void control(const std::string& path, json body) {
    auto r = client().Post(path, body.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 204) << path;
  }
  // Reads the sandbox directly, past the local cache, so it shows what a command really sent. No
  // answer gives null, which fails the caller's comparison.
  json on_server(const std::string& kind) {
    auto r = client().Get("/sandbox/blocklists?owner=" + owner + "&kind=" + kind);
    return r ? json::parse(r->body) : json();
  }
  static json status_of(const json& status, const std::string& kind) {
    for (const auto& s : status)
      if (s["kind"] == kind) return s;
    return json();
  }
  json sync(bool force = false) { return ok("lists_sync", {{"account", account}, {"force", force}}); }
  json page(const std::string& kind, const std::string& search = "") {
    return ok("lists_page", {{"account", account}, {"kind", kind}, {"search", search}, {"offset", 0}, {"limit", 50}});
  }
};

// The lists cache holds unsubscribed and complaint addresses: whatever the umask, its folder and
// every file in it are the user's alone from the first synchronisation; an export the user asked
// for follows the umask like any file they save.
TEST_F(Blocklists, TheCacheIsTheUsersAlone) {
  // The umask belongs to the whole process, so it is set to a known value here and put back once
  // the files exist. Under 022 a plain new file becomes rw-r--r--, which the export must show and
  // the cache must not.
  const mode_t before = ::umask(022);
  seed("unsub", {"a@x.fr"});
  seed("complaint", {"plainte@x.fr"});
  sync();
  ok("lists_export", {{"account", account}, {"kind", "complaint"}, {"path", file("plaintes.csv").string()}});
  ::umask(before);
  auto mode = [](const std::filesystem::path& p) { return std::filesystem::status(p).permissions() & std::filesystem::perms::all; };
  using std::filesystem::perms;
  const auto db = *account_lists_db_path(ctx.work_dir, account);
  EXPECT_EQ(mode(db.parent_path()), perms::owner_all);
  // The files are counted because an empty folder would let the loop pass without checking a
  // single mode.
  std::size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(db.parent_path())) {
    ++files;
    EXPECT_EQ(mode(e.path()), perms::owner_read | perms::owner_write) << e.path();
  }
  EXPECT_GE(files, 1u);
  EXPECT_EQ(mode(file("plaintes.csv")), perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
}

TEST_F(Blocklists, SynchronisationFollowsTheServer) {
  // Before the first synchronisation the three kinds are already listed, with a count of 0 and
  // nulls, so the page has a row for each.
  auto empty = ok("lists_status", {{"account", account}});
  ASSERT_EQ(empty.size(), 3u);
  EXPECT_EQ(empty[0], (json{{"kind", "unsub"}, {"tracking", nullptr}, {"caption", nullptr}, {"count", 0},
                            {"syncedAt", nullptr}, {"error", nullptr}}));
  // "a_b" and "axb" differ only at the character that "_" would match in an SQL LIKE pattern, so a
  // search that did not escape it would find both.
  seed("unsub", {{{"email", "a_b@x.fr"}, {"origin", "link"}}, "axb@x.fr", "z@y.fr"});
  seed("bounce", {{{"email", "npai@x.fr"}, {"origin", "hard"}, {"reason", " boîte pleine "}}});
  seed("complaint", {"plainte@x.fr", {{"email", "p2@x.fr"}, {"details", {{"Subject", "Promo"}}}}});
  auto r = sync();
  EXPECT_EQ(r["done"], true);
  const auto unsub = status_of(r["status"], "unsub");
  EXPECT_EQ(unsub["tracking"], "TECH-DEMO");
  EXPECT_EQ(unsub["caption"], "Compte démo");
  EXPECT_EQ(unsub["count"], 3);
  EXPECT_FALSE(unsub["syncedAt"].is_null());
  EXPECT_EQ(status_of(r["status"], "bounce")["count"], 1);
  EXPECT_EQ(status_of(r["status"], "complaint")["count"], 2);

  // The search is literal ("_" is no wildcard, capitals fold); rows come by address.
  auto p = page("unsub", " A_B ");
  EXPECT_EQ(p["total"], 1);
  EXPECT_EQ(p["rows"][0]["email"], "a_b@x.fr");
  EXPECT_EQ(p["rows"][0]["origin"], "link");
  EXPECT_EQ(page("unsub")["rows"][1]["email"], "axb@x.fr");
  EXPECT_EQ(page("bounce")["rows"][0]["reason"], "boîte pleine");
  // The complaint date depends on when the test runs, so it is copied from the answer itself; the
  // comparison then bears on the other four fields and on there being no extra one.
  EXPECT_EQ(page("complaint", "p2")["rows"][0]["info"],
            (json{{"complaintDate", page("complaint", "p2")["rows"][0]["info"]["complaintDate"]},
                  {"fromMail", nullptr}, {"operator", "sandbox"}, {"sendingId", nullptr}, {"subject", "Promo"}}));
  EXPECT_EQ(page("unroutable")["total"], 0);
  EXPECT_EQ(ok("lists_emails", {{"account", account}, {"kind", "unsub"}, {"search", "X.FR"}}),
            (json{"a_b@x.fr", "axb@x.fr"}));

  // New entries come in by the last id; entries removed elsewhere change the stamp: reloaded whole.
  seed("unsub", {"new@x.fr"});
  EXPECT_EQ(status_of(sync()["status"], "unsub")["count"], 4);
  // The deletion goes straight to the API with the session's token, as from another device, so the
  // local cache is not told. Asking for ids above the last one known could not reveal it: the
  // count falls from 4 to 3 only if the list is loaded again.
  auto del = client().Delete("/api/blacklists?trackingaccountid=TECH-DEMO",
                             {{"Authorization", "Bearer " + session->token}}, json{{"Emails", {"z@y.fr"}}}.dump(),
                             "application/json");
  ASSERT_TRUE(del && del->status == 200);
  EXPECT_EQ(status_of(sync()["status"], "unsub")["count"], 3);
  EXPECT_EQ(page("unsub", "z@y")["total"], 0);
}

TEST_F(Blocklists, TheListsAreTheSignedInAccountsOnly) {
  seed("unsub", {"a@x.fr"});
  const std::filesystem::path lists = home.root / "data" / "lists";
  // Another account named by the page, or the same one spelt so as to fall on the same file.
  for (const std::string other : {"TECH-AUTRE@127.0.0.1", "TECH-DEMO@127_0_0_1", "TECH-DEMO@localhost"}) {
    // One set of arguments serves the nine commands, so that none can be turned down for a missing
    // parameter instead of for its account.
    for (const char* cmd : {"lists_sync", "lists_status", "lists_page", "lists_emails", "lists_add", "lists_remove",
                            "lists_export", "lists_check", "blocks_refresh"})
      EXPECT_EQ(error(cmd, {{"account", other}, {"kind", "unsub"}, {"force", true}, {"search", ""}, {"offset", 0},
                            {"limit", 10}, {"entries", {"b@x.fr"}}, {"path", file("x.csv").string()}}),
                "Ces listes sont celles d'un autre compte que celui connecté : reconnectez-vous.")
          << cmd << " " << other;
  }
  // The refusal must come before the cache is opened, since opening it would leave a folder
  // behind.
  EXPECT_FALSE(std::filesystem::exists(lists)) << "no cache was made for a foreign account";
  EXPECT_FALSE(std::filesystem::exists(file("x.csv")));
  EXPECT_EQ(on_server("unsub"), json{"a@x.fr"});
  EXPECT_EQ(status_of(sync()["status"], "unsub")["count"], 1);

  // Nobody signed in: nothing to synchronise, whatever the page names.
  ctx.lists_account.reset();
  // With neither account nor token, the message is about the missing access, not about a foreign
  // account.
  ctx.api->token.reset();
  EXPECT_EQ(error("lists_sync", {{"account", account}, {"force", false}}), "Accès à l'API non configuré.");
  EXPECT_EQ(error("lists_status", {{"account", account}}), "Accès à l'API non configuré.");
}

TEST_F(Blocklists, AListThatCannotBeReadKeepsItsEntriesAndShowsWhy) {
  seed("unsub", {"a@x.fr"});
  seed("bounce", {"npai@x.fr"});
  sync();
  // The two lists fail in different ways, one through a fault of its tracking server and the other
  // through a 503 on its route. Neither stops the run: "done" stays true, the complaints are still
  // read, and each failure is shown beside its own list with the entries kept from the first
  // synchronisation.
  control("/sandbox/blocklist-faults", {{"owner", owner}, {"list", "unsub"}});
  control("/sandbox/refusals", {{"path", "/bounces"}, {"status", 503}, {"body", nullptr}});
  auto r = sync();
  EXPECT_EQ(r["done"], true);
  const auto unsub = status_of(r["status"], "unsub");
  EXPECT_EQ(unsub["error"], "le serveur de tracking de ce compte ne répond pas");
  EXPECT_EQ(unsub["count"], 1);
  const auto bounce = status_of(r["status"], "bounce");
  EXPECT_TRUE(bounce["error"].is_string());
  EXPECT_FALSE(bounce["syncedAt"].is_null());  // the earlier success stays beside the failure
  EXPECT_EQ(bounce["count"], 1);
  EXPECT_TRUE(status_of(r["status"], "complaint")["error"].is_null());
  control("/sandbox/blocklist-faults", {{"owner", owner}, {"list", "unsub"}, {"on", false}});
  EXPECT_TRUE(status_of(sync()["status"], "unsub")["error"].is_null());
}

TEST_F(Blocklists, EditsGoToTheServerAndMassRemovalsAreConfirmedAndBackedUp) {
  // The third case shows that pasted text takes precedence over entries: "rien ici" holds no
  // address, and the valid one in entries is not used in its place. Blank entries count as none.
  struct Refusal {
    const char* cmd;
    json args;
    std::string message;
  } refusals[] = {
      {"lists_add", {{"kind", "complaint"}, {"entries", {"a@x.fr"}}}, "Les plaintes ne peuvent être modifiées que par le support Rovure."},
      {"lists_remove", {{"kind", "complaint"}, {"entries", {"a@x.fr"}}}, "Les plaintes ne peuvent être modifiées que par le support Rovure."},
      {"lists_add", {{"kind", "unsub"}, {"text", "rien ici"}, {"entries", {"a@x.fr"}}}, "Aucune adresse reconnue."},
      {"lists_add", {{"kind", "unsub"}, {"entries", {" ", ""}}}, "Aucune adresse reconnue."},
      {"lists_remove", {{"kind", "unsub"}, {"entries", json::array()}}, "Aucune adresse à retirer."},
  };
  for (auto& c : refusals) {
    c.args["account"] = account;
    EXPECT_EQ(error(c.cmd, c.args), c.message) << c.args.dump();
  }
  auto missing = file("absent.txt").string();
  EXPECT_EQ(error("lists_add", {{"account", account}, {"kind", "unsub"}, {"file", missing}}),
            "Lecture de « " + missing + " » impossible : fichier ou dossier introuvable");
  // A command that failed leaves no progress behind, otherwise the page would go on showing it as
  // running.
  EXPECT_TRUE(ok("lists_progress").is_null());

  std::ofstream(file("adresses.txt")) << "Un@x.fr\n*@spam.example; deux@x.fr, trois@x.fr\n";
  auto added = ok("lists_add", {{"account", account}, {"kind", "unsub"}, {"file", file("adresses.txt").string()},
                                {"text", "ignore@x.fr"}});
  EXPECT_EQ(added["count"], 4);
  EXPECT_TRUE(added["backup"].is_null());
  EXPECT_EQ(status_of(added["status"], "unsub")["count"], 4);
  EXPECT_EQ(on_server("unsub"), (json{"un@x.fr", "*@spam.example", "deux@x.fr", "trois@x.fr"}));

  // One of four: no confirmation, no backup.
  auto one = ok("lists_remove", {{"account", account}, {"kind", "unsub"}, {"entries", {"Trois@x.fr"}}});
  EXPECT_EQ(one["count"], 1);
  EXPECT_TRUE(one["backup"].is_null());
  EXPECT_EQ(status_of(one["status"], "unsub")["count"], 3);
  // The whole list is a mass removal: refused without the typed count, backed up first with it.
  const json all = {"un@x.fr", "*@spam.example", "deux@x.fr"};
  // The confirmation must equal the number of entries to remove, here 3; with 2 the server's list
  // is left whole.
  EXPECT_EQ(error("lists_remove", {{"account", account}, {"kind", "unsub"}, {"entries", all}, {"confirm", 2}}),
            "Retrait massif non confirmé : rien n'a été retiré.");
  EXPECT_EQ(on_server("unsub").size(), 3u);
  auto mass = ok("lists_remove", {{"account", account}, {"kind", "unsub"}, {"entries", all}, {"confirm", 3}});
  EXPECT_EQ(on_server("unsub"), json::array());
  EXPECT_EQ(status_of(mass["status"], "unsub")["count"], 0);
  const std::filesystem::path backup = mass["backup"].get<std::string>();
  EXPECT_EQ(backup.parent_path(), home.root / "data" / "Sauvegardes");
  EXPECT_EQ(backup.filename().string().rfind("retrait-desabonnes-TECH-DEMO-", 0), 0u);
  const std::string text = read_all(backup);
  // The backup has the layout of an export, with rows by address: "*" sorts before the letters, so
  // the wildcard comes first.
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF" "e-mail;Ajouté le;Origine\r\n*@spam.example;", 0), 0u) << text;
  EXPECT_NE(text.find("deux@x.fr;"), std::string::npos);
  EXPECT_NE(text.find(";Ajout manuel\r\n"), std::string::npos);
}

TEST_F(Blocklists, ExportsGuardFormulasAndKeepTheirColumnsPerList) {
  // A cell that starts with "=", "-", "@", a tab or a carriage return gets an apostrophe in front,
  // so that a spreadsheet takes it as text. Addresses, origins and reasons are each covered by a
  // row.
  seed("bounce", {{{"email", "-a@x.fr"}, {"origin", "hard"}, {"reason", "=boom"}},
                  {{"email", "c@x.fr"}, {"origin", "=1+1"}, {"reason", "x\t=2"}},
                  {{"email", "d@x.fr"}, {"origin", "@SUM(A1)"}},
                  "b@x.fr"});
  sync();
  // Reasons the synchronisation trims, put in the copy as they could be stored.
  {
    // The braces end the connection before the export opens the same database.
    auto db = account_lists_db_path(ctx.work_dir, account);
    auto conn = open_lists_db(*db);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(conn->exec("UPDATE entries SET reason = char(13) || '=4' WHERE email = 'b@x.fr'"));
    ASSERT_TRUE(conn->exec("UPDATE entries SET reason = char(9) || '=3' WHERE email = 'd@x.fr'"));
  }
  auto r = ok("lists_export", {{"account", account}, {"kind", "bounce"}, {"path", file("npai.csv").string()}});
  EXPECT_EQ(r["rows"], 4);
  const std::string text = read_all(file("npai.csv"));
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF" "e-mail;Ajouté le;Origine;Motif\r\n'-a@x.fr;", 0), 0u) << text;
  EXPECT_NE(text.find(";Adresse inexistante ou refusée;'=boom\r\n"), std::string::npos) << text;
  // Only the first character counts: "x\t=2" goes out unchanged although an "=" follows its tab.
  // An origin code without a label is written as it is, which is why it needs the guard too.
  EXPECT_NE(text.find(";'=1+1;x\t=2\r\n"), std::string::npos) << text;       // an unknown origin code
  EXPECT_NE(text.find(";'@SUM(A1);'\t=3\r\n"), std::string::npos) << text;   // a tab in front
  // The carriage return also forces the cell into double quotes, and the apostrophe goes inside
  // them.
  EXPECT_NE(text.find(";\"'\r=4\"\r\n"), std::string::npos) << text;        // a carriage return in front
  EXPECT_NE(text.find("b@x.fr;"), std::string::npos);
  // The folder "nul" is never made, so the file cannot be created. As after a successful export,
  // no progress may remain.
  EXPECT_EQ(error("lists_export", {{"account", account}, {"kind", "bounce"}, {"path", file("nul/part.csv").string()}})
                .rfind("Écriture de « ", 0),
            0u);
  EXPECT_TRUE(ok("lists_progress").is_null());
}

TEST_F(Blocklists, TheCampaignTakesItsBlockReasonsFromTheLists) {
  EXPECT_EQ(error("lists_check", {{"account", account}}), "Aucune campagne ouverte.");
  ok("doc_new");
  // Each address meets another rule: "a" is unsubscribed, "b" bounced, "c" falls under the
  // wildcard, "D" is unroutable, "e" complained and "f" is free. That makes 5 changes: 2
  // unsubscribed, 1 bounced and 2 under "redlist".
  insert({"a@x.fr", "b@x.fr", "c@spam.example", "D@x.fr", "e@x.fr", "f@x.fr"});
  // Without a cache, nothing changes.
  EXPECT_EQ(ok("blocks_refresh", {{"account", account}})["changed"], 0);
  seed("unsub", {"a@x.fr", "*@spam.example"});
  seed("bounce", {"b@x.fr"});
  seed("complaint", {"e@x.fr"});
  control("/sandbox/redlist", {{"owner", owner}, {"emails", {"d@x.fr"}}, {"critic", true}});
  sync();
  auto check = ok("lists_check", {{"account", account}});
  EXPECT_EQ(check["checked"], 6);
  EXPECT_EQ(check["unroutable"], 1);
  EXPECT_EQ(check["critic"], (json{"D@x.fr"}));
  EXPECT_TRUE(check["unavailable"].is_null());
  // Answers of the day are reused.
  EXPECT_EQ(ok("lists_check", {{"account", account}})["checked"], 0);
  auto r = ok("blocks_refresh", {{"account", account}});
  EXPECT_EQ(r["changed"], 5);
  EXPECT_EQ(r["info"]["counts"]["unsubscribed"], 2);
  EXPECT_EQ(r["info"]["counts"]["bounced"], 1);
  EXPECT_EQ(r["info"]["counts"]["redlist"], 2);
  // A second refresh finds the same reasons in place and changes nothing, so it can be repeated
  // freely.
  EXPECT_EQ(ok("blocks_refresh", {{"account", account}})["changed"], 0);
}

TEST_F(Blocklists, TheDailyCapPausesTheVerificationWithoutFailing) {
  ok("doc_new");
  insert({"a@x.fr", "b@x.fr"});
  // The first two addresses use up the quota of 2. The third has to be a new one, since answers
  // already received that day would be reused without a request.
  control("/sandbox/redlist-quota", {{"owner", owner}, {"quota", 2}});
  EXPECT_EQ(ok("lists_check", {{"account", account}})["checked"], 2);
  insert({"c@x.fr"});
  auto capped = ok("lists_check", {{"account", account}});
  EXPECT_EQ(capped["checked"], 0);
  EXPECT_EQ(capped["unavailable"], cap);
  ASSERT_TRUE(capped["pausedUntil"].is_number_integer());
  // Until the pause ends no request is made, even with the quota raised.
  control("/sandbox/redlist-quota", {{"owner", owner}, {"quota", 100}});
  auto paused = ok("lists_check", {{"account", account}});
  EXPECT_EQ(paused["checked"], 0);
  // The same end as before shows that the pause was remembered: a new refusal would have set it
  // afresh, and a request would have succeeded under the raised quota.
  EXPECT_EQ(paused["pausedUntil"], capped["pausedUntil"]);
}

}  // namespace
}  // namespace ruvarivedo::blocklists
