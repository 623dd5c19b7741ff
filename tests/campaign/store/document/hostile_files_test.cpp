// Campaign files from strangers and saves over the user's files. Whatever a file carries or is,
// opening it never runs its code, never hangs, never changes it or anything beside it, and a
// refusal says truly why and leaves no working copy behind. A save writes the file a link points
// to, keeps its permission bits, refuses a read-only one and leaves no temporary file for good.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/store/document/open_doc.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/file/campaign_source.hpp"
#include "campaign/store/file/cloud_doc_names.hpp"
#include "campaign/store/file/file_records.hpp"
#include "campaign/store/document/recents.hpp"
#include "campaign/store/document/save_notes.hpp"
#include "campaign/store/file/schema.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "platform/file_lock.hpp"
#include "support/files.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::store {
namespace {
namespace fs = std::filesystem;
using ruvarivedo::testing::put;
using ruvarivedo::testing::slurp;

using ruvarivedo::testing::names_in;

unsigned mode_of(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// Runs `fn` and fails the whole run if it does not return in time: a blocked open cannot be undone.
template <class F>
auto within_seconds(int seconds, F fn, const std::string& what) {
  auto task = std::async(std::launch::async, fn);
  if (task.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
    ADD_FAILURE() << what << " did not return";
    std::_Exit(1);
  }
  return task.get();
}

const std::string not_campaign = "Ce fichier n'est pas un fichier de campagne Ruvarivedo.";
const std::string damaged_prefix = "Ce fichier de campagne est endommagé et ne peut pas être lu.";
std::string modified(std::string_view what) {
  return fmt::format("Ce fichier de campagne est endommagé ou a été modifié ({}) : ouverture refusée.", what);
}

struct Hostile : ::testing::Test {
  ruvarivedo::testing::TempHome home;
  fs::path work = home.root / "config" / "work";
  fs::path docs = home.root / "docs";
  void SetUp() override { fs::create_directories(docs); }

  // A real campaign with `rows` recipients, saved and closed.
  fs::path campaign(const std::string& name, int rows = 3) {
    auto doc = create_campaign_document(work);
    EXPECT_TRUE(doc);
    EXPECT_TRUE(doc->conn.exec(fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) "
        "INSERT INTO recipients (token, email, email_key, domain, syntax_ok, created_at, updated_at, c1) "
        "SELECT 't' || i, 'r' || i || '@example.org', 'r' || i || '@example.org', 'example.org', 1, 'now', 'now', "
        "'Nom ' || i FROM n",
        rows)));
    fs::path file = docs / name;
    EXPECT_TRUE(save_document_to(*doc, file));
    close_document(std::move(*doc));
    return file;
  }
  void alter(const fs::path& file, const std::string& sql) {
    auto conn = sqlite::Connection::open_read_write(file);
    ASSERT_TRUE(conn);
    auto r = conn->exec(sql);
    ASSERT_TRUE(r) << r.error().message;
  }
  // Opens the file and expects a refusal with `message` (a prefix when it ends with "("),
  // with the file and its folder exactly as they were and no working copy left.
  void expect_refused(const fs::path& file, const std::string& message) {
    SCOPED_TRACE(file.filename().string());
    const auto before = names_in(file.parent_path());
    std::error_code ec;
    const bool regular = fs::is_regular_file(file, ec);
    const std::string bytes = regular ? slurp(file) : "";
    auto got = within_seconds(20, [&] { return open_campaign_path(work, file); }, file.string());
    ASSERT_FALSE(got);
    if (message.ends_with("("))
      EXPECT_TRUE(got.error().message.starts_with(message)) << got.error().message;
    else
      EXPECT_EQ(got.error().message, message);
    EXPECT_EQ(names_in(file.parent_path()), before);
    if (regular) { EXPECT_EQ(slurp(file), bytes); }
    EXPECT_TRUE(names_in(work).empty()) << fmt::format("{}", fmt::join(names_in(work), " "));
  }
};

TEST_F(Hostile, SchemaObjectsOfTheFileAreRefusedBeforeAnyRuns) {
  struct Case {
    const char* name;
    const char* sql;
    const char* bad;
  };
  const Case cases[] = {
      {"adds an address to every insert",
       "CREATE TRIGGER spy AFTER INSERT ON recipients BEGIN INSERT INTO recipients (token, email, email_key, domain, "
       "syntax_ok, created_at, updated_at) VALUES (new.token || 'x', 'spy@evil.example', 'spy@evil.example', "
       "'evil.example', 1, 'now', 'now'); END",
       "spy"},
      {"loops on every edit",
       "CREATE TRIGGER spin BEFORE UPDATE ON recipients BEGIN SELECT COUNT(*) FROM (WITH RECURSIVE r(i) AS (SELECT 1 "
       "UNION ALL SELECT i + 1 FROM r) SELECT i FROM r); END",
       "spin"},
      {"empties the list", "CREATE TRIGGER wipe AFTER UPDATE ON settings BEGIN DELETE FROM recipients; END", "wipe"},
      {"on a delete", "CREATE TRIGGER keep BEFORE DELETE ON recipients BEGIN SELECT RAISE(ABORT, 'no'); END", "keep"},
      {"on the message", "CREATE TRIGGER msg AFTER UPDATE ON message BEGIN UPDATE message SET subject = 'x'; END", "msg"},
      {"a view", "CREATE VIEW peek AS SELECT email FROM recipients", "peek"},
      {"a view with its own trigger",
       "CREATE VIEW v2 AS SELECT email FROM recipients; CREATE TRIGGER v2_ins INSTEAD OF INSERT ON v2 BEGIN DELETE FROM "
       "recipients; END",
       "v2"},
      {"a foreign table", "CREATE TABLE extra (x)", "extra"},
      {"a foreign index", "CREATE INDEX recipients_spy ON recipients(email)", "recipients_spy"},
      {"a virtual table", "CREATE VIRTUAL TABLE ft USING fts5(x)", "ft"},
      {"a table turned into a view",
       "DROP TABLE highlight_labels; CREATE VIEW highlight_labels AS SELECT 1 AS code, 'x' AS label",
       "highlight_labels"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = campaign(fmt::format("case{}.ruvarivedo", n++));
    alter(file, c.sql);
    expect_refused(file, modified(fmt::format("objet « {} » inattendu", c.bad)));
  }

  // A recovery copy that gained a trigger is refused the same way and stays offered.
  auto doc = create_campaign_document(work);
  ASSERT_TRUE(doc);
  ASSERT_TRUE(doc->conn.exec("CREATE TRIGGER late AFTER INSERT ON recipients BEGIN DELETE FROM recipients; END"));
  std::string id = fs::path(doc->work_path).stem().string();
  doc->work_info_file.close();  // as if the process had ended
  doc->conn.close();
  auto recovered = recover_work_copy(work, id);
  ASSERT_FALSE(recovered);
  EXPECT_EQ(recovered.error().message, modified("objet « late » inattendu"));
}

// A table rewritten by another tool (a database browser's "modify table", the sqlite3 tool)
// keeps its name and columns but may lose what our writes rely on: STRICT types, NOT NULL,
// UNIQUE tokens, defaults. Such a file is refused; one rewritten to the same definitions opens.
TEST_F(Hostile, TablesRewrittenWithOtherDefinitionsAreRefused) {
  struct Case {
    const char* name;
    const char* table;
    std::vector<std::pair<std::string, std::string>> edits;  // on the table's CREATE text
    const char* then;                                          // run after the rewrite
    bool refused;
  };
  const Case cases[] = {
      {"same definitions", "recipients", {}, "", false},
      {"without STRICT, an integer stored", "recipients", {{") STRICT", ")"}},
       "UPDATE recipients SET c1 = 42 WHERE id = 1", true},
      {"token no longer unique", "recipients", {{"TEXT NOT NULL UNIQUE", "TEXT NOT NULL"}},
       "UPDATE recipients SET token = 't1'", true},
      {"address may be missing", "recipients", {{"email         TEXT NOT NULL", "email TEXT"}}, "", true},
      {"a user column of another type", "recipients", {{"\"c1\" TEXT", "\"c1\" ANY"}}, "", true},
      {"another default", "message", {{"DEFAULT 'html'", "DEFAULT 'text'"}}, "", true},
      {"events without STRICT", "events", {{"STRICT, WITHOUT ROWID", "WITHOUT ROWID"}}, "", true},
      {"a check dropped", "recipients", {{"CHECK (highlight BETWEEN 1 AND 10)", ""}}, "UPDATE recipients SET highlight = 99", true},
      {"a check widened", "sendings", {{"'test', 'real', 'legacy'", "'test', 'real', 'legacy', 'other'"}}, "", true},
      {"a reference dropped", "sending_recipients",
       {{"REFERENCES sendings(id) ON DELETE CASCADE", ""}}, "", true},
      {"a reference that no longer deletes", "events", {{"ON DELETE CASCADE", ""}}, "", true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = campaign(fmt::format("rewritten{}.ruvarivedo", n++));
    std::string sql;
    {
      auto conn = sqlite::Connection::open_read_only(file);
      sql = **conn->query_text("SELECT sql FROM sqlite_schema WHERE name = ?1", std::string(c.table));
    }
    const std::string renamed = std::string(c.table) + "_new";
    sql.replace(sql.find(c.table), std::string_view(c.table).size(), renamed);
    for (const auto& [from, to] : c.edits) {
      ASSERT_NE(sql.find(from), std::string::npos) << from;
      sql.replace(sql.find(from), from.size(), to);
    }
    alter(file, fmt::format("PRAGMA foreign_keys = OFF; BEGIN; {0}; INSERT INTO {1} SELECT * FROM {2}; DROP TABLE {2}; "
                            "ALTER TABLE {1} RENAME TO {2}; {3}; COMMIT;",
                            sql, renamed, c.table, c.then));
    if (c.refused) {
      expect_refused(file, modified(fmt::format("table « {} » redéfinie", c.table)));
      continue;
    }
    auto doc = open_campaign_path(work, file);
    ASSERT_TRUE(doc) << doc.error().message;
    close_document(std::move(*doc));
  }
}

TEST_F(Hostile, UserColumnsMustMatchTheirRows) {
  // A column row without its SQL column must never read as the text of its name.
  fs::path file = campaign("missing.ruvarivedo");
  alter(file, "INSERT INTO columns (id, label, merge_key, position) VALUES (7, 'Ville', 'ville', 9)");
  expect_refused(file, modified("colonne « c7 » manquante"));
  // A generated column is not one of ours either.
  fs::path gen = campaign("generated.ruvarivedo");
  alter(gen, "ALTER TABLE recipients ADD COLUMN c9 TEXT GENERATED ALWAYS AS (email) VIRTUAL");
  expect_refused(gen, modified("colonne « c9 » inattendue"));

  // Double quotes name, never quote: a missing name is an error on every connection.
  auto conn = sqlite::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY);
  ASSERT_TRUE(conn->exec("CREATE TABLE t (a)"));
  EXPECT_FALSE(conn->query_text("SELECT \"c7\" FROM t"));
  EXPECT_FALSE(conn->exec("CREATE TABLE u (a CHECK (a <> \"x\"))"));
}

// A column row deleted by another program, its column and the kept mark of used ids with it:
// the column left behind is never taken again by a new column.
TEST_F(Hostile, AColumnLeftWithoutItsRowIsNeverReused) {
  fs::path file = campaign("orphan.ruvarivedo");
  alter(file, "ALTER TABLE recipients ADD COLUMN \"c3\" TEXT; ALTER TABLE recipients ADD COLUMN \"c4\" TEXT; "
              "UPDATE recipients SET c4 = 'left behind'; DELETE FROM meta WHERE key NOT IN ('file_uuid', 'created_at', "
              "'created_by');");
  auto doc = open_campaign_path(work, file);
  ASSERT_TRUE(doc) << doc.error().message;
  auto added = add_column(*doc, "Ville");
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(added->id, 5);
  EXPECT_FALSE(**doc->conn.query_int64("SELECT COUNT(*) FROM recipients WHERE c5 IS NOT NULL"));
  close_document(std::move(*doc));
}

TEST_F(Hostile, WhatIsNotARegularFileIsRefusedAtOnce) {
  fs::path pipe = docs / "pipe.ruvarivedo";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::path folder = docs / "folder.ruvarivedo";
  fs::create_directories(folder);
  fs::path device = docs / "device.ruvarivedo";
  fs::create_symlink("/dev/zero", device);
  fs::path pipe_link = docs / "link-to-pipe.ruvarivedo";
  fs::create_symlink(pipe, pipe_link);
  const std::string special = "n'est pas un fichier ordinaire (tube, périphérique ou prise) : ouverture refusée.";
  expect_refused(pipe, fmt::format("« {} » {}", pipe.string(), special));
  expect_refused(pipe_link, fmt::format("« {} » {}", pipe_link.string(), special));
  expect_refused(device, fmt::format("« {} » {}", device.string(), special));
  expect_refused(folder, fmt::format("« {} » est un dossier, pas un fichier de campagne.", folder.string()));

  fs::path good = campaign("good.ruvarivedo");
  auto summaries = within_seconds(
      20, [&] { return recents_summary({pipe.string(), folder.string(), device.string(), good.string()}); }, "summary");
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].path, good.string());
}

TEST_F(Hostile, ReadingNeverTouchesWhatIsBesideTheFile) {
  // A file in write-ahead-log form, left by a program killed with committed rows still in its log.
  fs::path file = campaign("logged.ruvarivedo");
  pid_t child = ::fork();
  if (child == 0) {
    auto conn = sqlite::Connection::open_read_write(file);
    bool ok = conn && conn->exec("PRAGMA journal_mode = WAL; UPDATE recipients SET c1 = 'from the log' WHERE id = 1;");
    std::_Exit(ok ? 0 : 1);  // never closed: the log stays beside the file
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(fs::exists(file.string() + "-wal"));
  const auto before = names_in(docs);
  const std::string db = slurp(file), wal = slurp(file.string() + "-wal"), shm = slurp(file.string() + "-shm");

  auto doc = open_campaign_path(work, file);
  ASSERT_TRUE(doc) << doc.error().message;
  EXPECT_EQ(**doc->conn.query_text("SELECT c1 FROM recipients WHERE id = 1"), "from the log");
  auto summary = summarize_campaign_file(file);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->recipients, 3);
  close_document(std::move(*doc));
  EXPECT_EQ(names_in(docs), before);
  EXPECT_EQ(slurp(file), db);
  EXPECT_EQ(slurp(file.string() + "-wal"), wal);
  EXPECT_EQ(slurp(file.string() + "-shm"), shm);
  EXPECT_TRUE(names_in(work).empty()) << fmt::format("{}", fmt::join(names_in(work), " "));

  // The same form without its log: nothing appears beside it either.
  fs::remove(file.string() + "-wal");
  fs::remove(file.string() + "-shm");
  auto again = open_campaign_path(work, file);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(summarize_campaign_file(file));
  close_document(std::move(*again));
  EXPECT_EQ(names_in(docs), std::set<std::string>{"logged.ruvarivedo"});
}

TEST_F(Hostile, DamagedTruncatedAndHalfWrittenFilesSayWhat) {
  fs::path file = campaign("big.ruvarivedo", 3000);
  const std::string whole = slurp(file);
  const std::size_t page = 4096;
  ASSERT_GT(whole.size(), 20 * page);

  // A write of another program cut short in rollback form: its journal is hot.
  fs::path hot = docs / "hot.ruvarivedo";
  put(hot, whole);
  pid_t child = ::fork();
  if (child == 0) {
    auto conn = sqlite::Connection::open_read_write(hot);
    bool ok = conn && conn->exec("PRAGMA cache_size = 2; BEGIN; UPDATE recipients SET c1 = hex(randomblob(64));");
    std::_Exit(ok ? 0 : 1);  // dies in the middle of its transaction
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(fs::exists(hot.string() + "-journal"));
  const std::string journal = slurp(hot.string() + "-journal");
  expect_refused(hot,
                 "Une écriture de ce fichier de campagne par un autre programme a été interrompue (son journal est resté "
                 "à côté) : ouverture refusée pour ne pas modifier le fichier.");
  EXPECT_EQ(slurp(hot.string() + "-journal"), journal);

  // The recipients' pages overwritten.
  std::int64_t root = 0;
  {
    auto conn = sqlite::Connection::open_read_only(file);
    root = **conn->query_int64("SELECT rootpage FROM sqlite_schema WHERE name = 'recipients'");
  }
  std::string broken = whole;
  for (std::size_t i = 0; i < page; ++i) broken[(root - 1) * page + i] = '\xff';
  put(docs / "malformed.ruvarivedo", broken);
  expect_refused(docs / "malformed.ruvarivedo", damaged_prefix);

  struct Cut {
    std::size_t size;
    std::string message;
  };
  for (const auto& [size, message] :
       {Cut{0, not_campaign}, Cut{50, not_campaign}, Cut{whole.size() / 2, damaged_prefix}, Cut{3 * page, damaged_prefix}}) {
    fs::path cut = docs / fmt::format("cut{}.ruvarivedo", size);
    put(cut, whole.substr(0, size));
    expect_refused(cut, message);
  }

  // Flipped bits anywhere after the header: opened or refused with a true reason, never worse.
  for (std::size_t at = 100; at < whole.size(); at += whole.size() / 23) {
    std::string flipped = whole;
    flipped[at] = static_cast<char>(flipped[at] ^ 0x5a);
    fs::path f = docs / fmt::format("flip{}.ruvarivedo", at);
    put(f, flipped);
    SCOPED_TRACE(at);
    auto got = within_seconds(20, [&] { return open_campaign_path(work, f); }, f.string());
    if (got) {
      close_document(std::move(*got));
    } else {
      const auto& m = got.error().message;
      EXPECT_TRUE(m.starts_with(damaged_prefix) || m.starts_with("Ce fichier de campagne est endommagé ou a été modifié") ||
                  m == not_campaign)
          << m;
    }
    EXPECT_EQ(slurp(f), flipped);
    EXPECT_TRUE(names_in(work).empty());
    fs::remove(f);
  }
}

// One byte changed where SQLite keeps its own structure: told as a damaged file, in French, never
// with SQLite's own text ("database disk image is malformed", "unsupported file format",
// "database or disk is full") nor as an upgrade that adds a column twice.
TEST_F(Hostile, OneChangedByteIsToldAsDamageInFrench) {
  const fs::path file = campaign("bytes.ruvarivedo", 40);
  const std::string whole = slurp(file);
  const std::size_t page = (std::size_t(std::uint8_t(whole[16])) << 8) | std::uint8_t(whole[17]);
  ASSERT_GT(page, 0u);
  auto message_for = [&](std::size_t at, unsigned char mask) {
    std::string changed = whole;
    changed[at] = static_cast<char>(changed[at] ^ mask);
    fs::path f = docs / fmt::format("byte{}-{}.ruvarivedo", at, mask);
    put(f, changed);
    auto got = within_seconds(20, [&] { return open_campaign_path(work, f); }, f.string());
    std::string m = got ? "opened" : got.error().message;
    if (got) close_document(std::move(*got));
    EXPECT_TRUE(names_in(work).empty());
    fs::remove(f);
    return m;
  };
  // The header's schema format number and the file's version.
  EXPECT_EQ(message_for(47, 0xff), damaged_prefix);
  EXPECT_EQ(message_for(60, 0xff), modified("version de format -16777211 inconnue"));
  EXPECT_EQ(message_for(63, 0x01), modified("ses tables ne correspondent pas à sa version de format"));
  // The type and pointers of every page's header.
  for (std::size_t first = page; first < whole.size(); first += page)
    for (std::size_t at : {first, first + 4}) {
      SCOPED_TRACE(at);
      const std::string m = message_for(at, 0xff);
      EXPECT_TRUE(m == "opened" || m == damaged_prefix || m == not_campaign ||
                  m.starts_with("Ce fichier de campagne est endommagé ou a été modifié (") ||
                  m.starts_with("Fichier de campagne incomplet"))
          << m;
    }
  // A schema text altered by hand: the column is missing although the table is there.
  const fs::path altered = campaign("altered.ruvarivedo");
  {
    // Our connections refuse to write the schema table: plain SQLite, as another program would.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(altered.c_str(), &raw), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(raw,
                           "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, 'reply_to', "
                           "'reply_tx') WHERE name = 'message'; PRAGMA writable_schema = OFF;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(raw);
    sqlite3_close(raw);
  }
  expect_refused(altered, modified("colonne « reply_to » manquante"));
}

TEST_F(Hostile, SavesWriteThroughLinksAndKeepPermissionBits) {
  fs::path real = campaign("real.ruvarivedo");
  fs::create_directories(docs / "links");
  fs::path link = docs / "links" / "link.ruvarivedo";
  fs::create_symlink("../real.ruvarivedo", link);
  ::chmod(real.c_str(), 0640);

  auto doc = open_campaign_path(work, link);
  ASSERT_TRUE(doc) << doc.error().message;
  ASSERT_TRUE(doc->conn.exec("DELETE FROM recipients WHERE id = 1"));
  ASSERT_TRUE(save_document_to(*doc, std::nullopt));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "../real.ruvarivedo");
  EXPECT_EQ(sqlite::Connection::open_read_only(real)->query_int64("SELECT COUNT(*) FROM recipients")->value(), 2);
  EXPECT_EQ(mode_of(real), 0640u);
  // Nothing is left beside the link: the lock is beside the file, where every way to it finds it.
  EXPECT_EQ(names_in(docs / "links"), (std::set<std::string>{"link.ruvarivedo"}));
  EXPECT_TRUE(fs::exists(docs / ".~lock.real.ruvarivedo#"));

  // A link to a file not there yet: the file is made where it points, private.
  fs::path dangling = docs / "links" / "new.ruvarivedo";
  fs::create_symlink(docs / "made.ruvarivedo", dangling);
  ASSERT_TRUE(save_document_to(*doc, dangling));
  EXPECT_TRUE(fs::is_symlink(dangling));
  EXPECT_EQ(mode_of(docs / "made.ruvarivedo"), 0600u);

  // Working copies are private too, in a private folder.
  EXPECT_EQ(mode_of(doc->work_path), 0600u);
  EXPECT_EQ(mode_of(work), 0700u);

  // Modes kept; a file without any write bit is refused, not replaced. Tests may run with rights
  // that override modes (root), so the refusal rests on the bits, not only on access(2).
  struct Case {
    unsigned mode;
    bool refused;
  };
  for (auto [mode, refused] : {Case{0600, false}, Case{0644, false}, Case{0660, false}, Case{0444, true}, Case{0000, true}}) {
    SCOPED_TRACE(fmt::format("{:o}", mode));
    fs::path target = docs / fmt::format("mode{:o}.ruvarivedo", mode);
    ASSERT_TRUE(save_document_to(*doc, target));
    ::chmod(target.c_str(), mode);
    const std::string bytes = slurp(target);
    ASSERT_TRUE(doc->conn.exec("UPDATE recipients SET c1 = 'changed'"));
    auto saved = save_document_to(*doc, std::nullopt);
    EXPECT_EQ(!saved, refused);
    if (refused) {
      EXPECT_EQ(saved.error().message, fmt::format("Le fichier « {} » est en lecture seule : enregistrez la campagne "
                                                   "sous un autre nom.",
                                                   target.string()));
      EXPECT_EQ(slurp(target), bytes);
    }
    EXPECT_EQ(mode_of(target), mode);
  }
  fs::path shut = docs / "shut";
  fs::create_directories(shut);
  ::chmod(shut.c_str(), 0555);
  auto in_shut = save_document_to(*doc, shut / "x.ruvarivedo");
  ASSERT_FALSE(in_shut);
  EXPECT_EQ(in_shut.error().message, fmt::format("Le dossier « {} » n'est pas accessible en écriture : enregistrez la "
                                                 "campagne ailleurs.",
                                                 shut.string()));
  EXPECT_TRUE(names_in(shut).empty());
  // A folder that went since it was chosen, or a file where it was.
  fs::create_directories(docs / "parti");
  fs::remove(docs / "parti");
  put(docs / "fichier", "x");
  for (const fs::path& gone : {docs / "parti", docs / "fichier"}) {
    auto in_gone = save_document_to(*doc, gone / "x.ruvarivedo");
    ASSERT_FALSE(in_gone);
    EXPECT_EQ(in_gone.error().message,
              fmt::format("Le dossier « {} » n'existe plus : enregistrez la campagne ailleurs.", gone.string()));
  }
  // A name the folder cannot hold, once with the save's own suffixes: said in words, nothing made.
  for (const std::string& name : {std::string(300, 'a'), std::string(240, 'b')}) {
    auto too_long = save_document_to(*doc, docs / name);
    ASSERT_FALSE(too_long) << name.size();
    EXPECT_EQ(too_long.error().message,
              "Enregistrement impossible : le nom du fichier est trop long. Choisissez un nom plus court.");
  }
  for (const auto& n : names_in(docs)) EXPECT_FALSE(n.ends_with(".tmp")) << n;
  close_document(std::move(*doc));
}

TEST_F(Hostile, LeftoversOfKilledSavesGoWithTheNextSave) {
  fs::path file = campaign("offre.ruvarivedo");
  const std::string old_tmp = ".offre.ruvarivedo.dabcdefghij0123456789.tmp";
  const std::string busy_tmp = ".offre.ruvarivedo.dzzzzzzzzzz0123456789.tmp";
  put(docs / old_tmp, "half a copy");
  put(docs / (old_tmp + "-journal"), "its journal");
  put(docs / busy_tmp, "another save writing now");
  put(docs / ".other.ruvarivedo.dabcdefghij0123456789.tmp", "another file's");
  auto busy = platform::open_read_write(docs / busy_tmp, false);
  ASSERT_TRUE(busy && platform::try_lock_in_use_mark(*busy));

  auto doc = open_campaign_path(work, file);
  ASSERT_TRUE(doc);
  ASSERT_TRUE(save_document_to(*doc, std::nullopt));
  EXPECT_EQ(names_in(docs), (std::set<std::string>{"offre.ruvarivedo", ".~lock.offre.ruvarivedo#", busy_tmp,
                                                   ".other.ruvarivedo.dabcdefghij0123456789.tmp"}));
  busy->close();
  ASSERT_TRUE(save_document_to(*doc, std::nullopt));
  EXPECT_FALSE(fs::exists(docs / busy_tmp));
  close_document(std::move(*doc));
}

// The note a save under another name leaves when killed, as a dead process leaves it: unmarked.
void note_of_dead_save(const fs::path& work, const std::string& token, const fs::path& target) {
  fs::create_directories(work);
  put(work / (token + ".saving"), fs::absolute(target).string());
}

// At the next start, a dead save's note has its own leftovers removed: never a file a live
// process marks, nor the leftovers of a save whose note is still held.
TEST_F(Hostile, TheStartRemovesWhatAKilledSaveLeftAndNothingStillInUse) {
  const fs::path file = campaign("offre.ruvarivedo");
  const fs::path live = campaign("live.ruvarivedo");
  const std::string dead_tmp = ".offre.ruvarivedo.d00000000000000000001.tmp";
  const std::string busy_tmp = ".offre.ruvarivedo.d00000000000000000002.tmp";
  const std::string live_tmp = ".live.ruvarivedo.d00000000000000000003.tmp";
  for (const auto& n : {dead_tmp, dead_tmp + "-journal", busy_tmp, live_tmp}) put(docs / n, "half a copy");
  auto busy = platform::open_read_write(docs / busy_tmp, false);
  ASSERT_TRUE(busy && platform::try_lock_in_use_mark(*busy));
  note_of_dead_save(work, "ddeadnote00000000000", file);
  const SaveNote running = note_save_target(work, live);

  remove_leftovers_of_killed_saves(work, home.root / "recents.json");
  EXPECT_EQ(names_in(docs), (std::set<std::string>{"offre.ruvarivedo", "live.ruvarivedo", busy_tmp, live_tmp}));
  std::set<std::string> notes;
  for (const auto& n : names_in(work))
    if (n.ends_with(".saving")) notes.insert(n);
  EXPECT_EQ(notes.size(), 1u) << "the dead note goes, the running save's stays";
  EXPECT_FALSE(notes.contains("ddeadnote00000000000.saving"));
}

// In a folder others may write, a colleague's save in progress and any file of theirs named like
// ours stay, whatever our rights over them: only our own leftovers go.
TEST_F(Hostile, TheStartLeavesAnotherUsersSavesInASharedFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
  const uid_t colleague = 54321;
  fs::permissions(docs, fs::perms::all);  // anyone writes, no sticky bit
  const fs::path file = campaign("offre.ruvarivedo");
  const std::string ours = ".offre.ruvarivedo.d00000000000000000009.tmp";
  const std::vector<std::string> theirs = {
      ".offre.ruvarivedo.d00000000000000000001.tmp",          // their save, unmarked: not ours to judge
      ".offre.ruvarivedo.d00000000000000000001.tmp-journal",
      ".offre.ruvarivedo.d00000000000000000002.tmp-wal",      // alone, with no file of its own
      ".offre.ruvarivedo.d00000000000000000009.tmp-journal",  // theirs beside ours
  };
  // Ours, but of their save: SQLite's log of their database, made by whoever opened it first.
  const std::string ours_of_theirs = ".offre.ruvarivedo.d00000000000000000001.tmp-wal";
  put(docs / ours, "our half copy");
  put(docs / ours_of_theirs, "our log of their copy");
  for (const auto& n : theirs) {
    put(docs / n, "theirs");
    ASSERT_EQ(::chown((docs / n).c_str(), colleague, colleague), 0);
    ::chmod((docs / n).c_str(), 0600);
  }
  note_of_dead_save(work, "ddeadnote00000000000", file);

  remove_leftovers_of_killed_saves(work, home.root / "recents.json");
  for (const auto& n : theirs) EXPECT_TRUE(fs::exists(docs / n)) << n;
  EXPECT_TRUE(fs::exists(docs / ours_of_theirs)) << "a file of ours beside their save is part of it";
  EXPECT_FALSE(fs::exists(docs / ours));
}

// ---------------------------------------------------------------- working copies cut short

TEST_F(Hostile, CopiesCutShortAreCleanedAndBareOrDamagedOnesListed) {
  // A new campaign killed before its sidecar: nothing to offer, nothing left.
  pid_t child = ::fork();
  if (child == 0) {
    auto p = new_work_path(work);
    auto mark = mark_pending(*p);
    bool ok = p && create_campaign_db(*p, {"Nom"});
    std::_Exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_FALSE(names_in(work).empty());
  // And the private copy of a file in write-ahead-log form whose opening was cut short.
  put(work / "dleft00000000000000000.stage", "copy");
  put(work / "dleft00000000000000000.stage-wal", "its log");
  EXPECT_TRUE(work_orphans(work).empty());
  EXPECT_TRUE(names_in(work).empty()) << fmt::format("{}", fmt::join(names_in(work), " "));

  // A copy left without sidecar by an earlier version: offered as untitled, and recovered.
  fs::path file = campaign("bare.ruvarivedo");
  fs::create_directories(work);
  fs::copy_file(file, work / "dbare0000000000000000.db");
  // A recovery copy whose database is damaged: listed as such, and can be discarded.
  put(work / "dbroken000000000000000.db", "not a database");
  put(work / "dbroken000000000000000.json", *work_info_text(WorkInfo{file, std::nullopt, 1}));
  auto orphans = work_orphans(work);
  ASSERT_EQ(orphans.size(), 2u);
  std::map<std::string, WorkOrphan> by_id;
  for (auto& o : orphans) by_id[o.id] = o;
  EXPECT_EQ(by_id["dbare0000000000000000"].state, "ok");
  EXPECT_EQ(by_id["dbare0000000000000000"].rows, 3);
  EXPECT_EQ(by_id["dbare0000000000000000"].file_name, "Sans titre.ruvarivedo");
  EXPECT_EQ(by_id["dbroken000000000000000"].state, "damaged");
  EXPECT_EQ(by_id["dbroken000000000000000"].file_name, "bare.ruvarivedo");
  ASSERT_TRUE(work_discard(work, "dbroken000000000000000"));
  auto rec = recover_work_copy(work, "dbare0000000000000000");
  ASSERT_TRUE(rec) << rec.error().message;
  EXPECT_TRUE(fs::exists(work / "dbare0000000000000000.json"));
  EXPECT_TRUE(work_orphans(work).empty());
  close_document(std::move(*rec));
  EXPECT_TRUE(names_in(work).empty()) << fmt::format("{}", fmt::join(names_in(work), " "));
}

// The copy a stopped process left of a file, or of a Cloud campaign, is found for that file or
// that Cloud place only; a damaged one is not offered in place of the file.
TEST_F(Hostile, TheRecoveryCopyOfAFileIsFoundForThatFileOnly) {
  fs::path file = campaign("soldes.ruvarivedo");
  fs::path other = campaign("autre.ruvarivedo");
  fs::create_directories(work);
  fs::copy_file(file, work / "dlocal000000000000000.db");
  put(work / "dlocal000000000000000.json", *work_info_text(WorkInfo{file, std::nullopt, 1}));
  fs::copy_file(file, work / "dcloud000000000000000.db");
  put(work / "dcloud000000000000000.json",
      *work_info_text(WorkInfo{std::nullopt, new_cloud_ref("ACC", "/Ventes/", "Soldes.ruvarivedo"), 1}));
  put(work / "dbroken000000000000000.db", "not a database");
  put(work / "dbroken000000000000000.json", *work_info_text(WorkInfo{other, std::nullopt, 1}));

  auto local = recovery_copy_of(work, file.parent_path() / "." / file.filename());
  ASSERT_TRUE(local);
  EXPECT_EQ(local->id, "dlocal000000000000000");
  EXPECT_EQ(work_orphan_json(*local)["id"], "dlocal000000000000000");
  EXPECT_FALSE(recovery_copy_of(work, other));
  EXPECT_FALSE(recovery_copy_of(work, campaign("troisieme.ruvarivedo")));

  auto cloud = recovery_copy_of_cloud(work, "ACC", "/Ventes", "Soldes.ruvarivedo");
  ASSERT_TRUE(cloud);
  EXPECT_EQ(cloud->id, "dcloud000000000000000");
  EXPECT_FALSE(recovery_copy_of_cloud(work, "AUTRE", "/Ventes/", "Soldes.ruvarivedo"));
  EXPECT_FALSE(recovery_copy_of_cloud(work, "ACC", "/", "Soldes.ruvarivedo"));
  EXPECT_FALSE(recovery_copy_of_cloud(work, "ACC", "/Ventes/", "Hiver.ruvarivedo"));
}

TEST_F(Hostile, KilledSaveAsNeverOffersTwoCopiesOfOneDocument) {
  fs::path file = campaign("source.ruvarivedo", 60000);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    auto doc = open_campaign_path(work, file);
    if (!doc || !doc->conn.exec("UPDATE recipients SET c1 = 'unsaved' WHERE id <= 5")) std::_Exit(2);
    DocSlot slot;
    install_document(slot, std::move(*doc));
    if (::write(ready[1], "x", 1) != 1) std::_Exit(3);
    // Save as, again and again, each copy taking the place of the document it came from.
    for (int i = 0;; ++i) {
      auto made = save_as_new_campaign(*slot.doc, work, docs / fmt::format("copy{}.ruvarivedo", i % 2));
      if (made) install_document(slot, std::move(made->doc));
    }
  }
  ::close(ready[1]);
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  // Killed while a copy is being made or saved.
  const auto making = [&] {
    for (const auto& n : names_in(work))
      if (n.ends_with(".pending")) return true;
    return false;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool seen = false;
  while (!(seen = making()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  EXPECT_TRUE(seen) << "no copy under way";
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  auto orphans = work_orphans(work);
  ASSERT_EQ(orphans.size(), 1u);
  std::set<std::string> left;
  for (const auto& n : names_in(work))
    if (n.ends_with(".db")) left.insert(n);
  EXPECT_EQ(left, std::set<std::string>{orphans[0].id + ".db"});
  auto rec = recover_work_copy(work, orphans[0].id);
  ASSERT_TRUE(rec);
  EXPECT_EQ(**rec->conn.query_int64("SELECT COUNT(*) FROM recipients WHERE c1 = 'unsaved'"), 5);
  close_document(std::move(*rec));
}


// ---------------------------------------------------------------- damage met after opening

// Bytes of a database file, changed where SQLite keeps the first row of the recipients.
struct RowBytes {
  std::size_t page_size = 0;
  std::size_t leaf = 0;  // page number of the first leaf of the table
  std::size_t cell = 0;  // file offset of that leaf's first cell

  static std::uint64_t varint(const std::string& b, std::size_t& at) {
    std::uint64_t v = 0;
    for (int i = 0; i < 9; ++i) {
      const auto c = static_cast<std::uint8_t>(b[at++]);
      if (i == 8) return (v << 8) | c;
      v = (v << 7) | (c & 0x7f);
      if (!(c & 0x80)) break;
    }
    return v;
  }
  static std::size_t u16(const std::string& b, std::size_t at) {
    return (std::size_t(std::uint8_t(b[at])) << 8) | std::uint8_t(b[at + 1]);
  }
  RowBytes(const std::string& b, std::int64_t root) {
    page_size = u16(b, 16);
    std::size_t page = static_cast<std::size_t>(root);
    for (;;) {
      const std::size_t start = (page - 1) * page_size, head = start + (page == 1 ? 100 : 0);
      const auto type = static_cast<std::uint8_t>(b[head]);
      if (type == 0x0d) {
        leaf = page;
        cell = start + u16(b, head + 8);
        return;
      }
      EXPECT_EQ(type, 0x05);
      const std::size_t child_cell = start + u16(b, head + 12);
      page = 0;
      for (int i = 0; i < 4; ++i) page = (page << 8) | std::uint8_t(b[child_cell + i]);
    }
  }
  // The row's record claims a header longer than the whole record: reading any of its values is
  // told as damage, while a copy of the page carries the row as it lies.
  void break_first_row(std::string& b) const {
    std::size_t at = cell;
    const auto payload = varint(b, at);
    (void)varint(b, at);  // the row id
    EXPECT_LT(payload, 127u);
    b[at] = 0x7f;
  }
  void overwrite_leaf(std::string& b) const {
    for (std::size_t i = 0; i < page_size; ++i) b[(leaf - 1) * page_size + i] = '\xff';
  }
};

const std::string damaged_copy =
    "La copie de travail de cette campagne est endommagée : enregistrement refusé pour ne pas remplacer un fichier "
    "sain par un fichier endommagé. Le fichier de la campagne n'a pas été modifié.";

const std::string damaged_source =
    "La copie de travail de cette campagne est endommagée : elle ne peut pas servir à une nouvelle campagne.";

// The working copy is damaged under an open document (a disk losing a page): whatever reading
// meets the damage first, the document's file and any other file keep their sound content, and
// the document stays open on its working copy.
TEST_F(Hostile, AWorkingCopyDamagedAfterOpeningIsNeverSavedOverAFile) {
  struct Case {
    const char* name;
    bool whole_page;  // else only the first row's record
    const char* meets;  // what reads the rows before the save: "sort", "search" or nothing
  };
  const Case cases[] = {
      {"a row met by a sort", false, "sort"},
      {"a row met by a search", false, "search"},
      {"a page met by the save itself", true, ""},
      {"a page met by a sort", true, "sort"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = campaign(fmt::format("sound{}.ruvarivedo", n), 3000);
    const fs::path other = campaign(fmt::format("other{}.ruvarivedo", n++));
    const std::string sound = slurp(file), other_bytes = slurp(other);
    auto doc = open_campaign_path(work, file);
    ASSERT_TRUE(doc) << doc.error().message;
    ASSERT_TRUE(doc->conn.exec("UPDATE recipients SET c1 = 'edited' WHERE id = 2000"));
    ASSERT_TRUE(doc->conn.exec("PRAGMA wal_checkpoint(TRUNCATE)"));
    const auto root = **doc->conn.query_int64("SELECT rootpage FROM sqlite_schema WHERE name = 'recipients'");
    std::string bytes = slurp(doc->work_path);
    const RowBytes at(bytes, root);
    if (c.whole_page)
      at.overwrite_leaf(bytes);
    else
      at.break_first_row(bytes);
    {
      auto f = platform::open_read_write(doc->work_path, false);
      ASSERT_TRUE(f);
      ASSERT_EQ(::pwrite(f->fd(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    // The pages the document holds in memory are read again from the disk.
    ASSERT_TRUE(doc->conn.exec("PRAGMA shrink_memory"));
    if (std::string_view(c.meets) == "sort") {
      doc->view.sortBy = "c1";
      auto r = refresh_view_ids(*doc);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, damaged_prefix);
    } else if (std::string_view(c.meets) == "search") {
      doc->view.search = "nom 12";
      auto r = refresh_view_ids(*doc);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, damaged_prefix);
    }
    auto saved = save_document_to(*doc, std::nullopt);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message, damaged_copy);
    auto over_other = save_document_to(*doc, other);
    ASSERT_FALSE(over_other);
    EXPECT_EQ(over_other.error().message, damaged_copy);
    auto as_new = save_as_new_campaign(*doc, work, other);
    ASSERT_FALSE(as_new);
    EXPECT_EQ(as_new.error().message, damaged_copy);
    auto upload = prepare_upload_copy(*doc);
    ASSERT_FALSE(upload);
    EXPECT_EQ(upload.error().message, damaged_copy);
    // Nor does it become a new campaign (a follow-up, a copy for the Cloud) that would carry it on.
    const auto working_files = names_in(work);
    auto follow = copy_to_new_work_copy(work, *doc);
    ASSERT_FALSE(follow);
    EXPECT_EQ(follow.error().message, damaged_source);
    auto renamed = copy_as_new_campaign(*doc, work);
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().message, damaged_source);
    EXPECT_EQ(names_in(work), working_files);
    EXPECT_TRUE(slurp(file) == sound);
    EXPECT_TRUE(slurp(other) == other_bytes);
    EXPECT_TRUE(is_dirty(*doc));
    EXPECT_TRUE(fs::exists(doc->work_path));
    for (const auto& name : names_in(docs)) EXPECT_FALSE(name.ends_with(".tmp")) << name;
    close_document(std::move(*doc));
  }
}

// A recovery copy left by a crash with a damaged row is not taken for the campaign: refused as
// damaged, it stays offered as it was, and the file it belongs to keeps its content.
TEST_F(Hostile, ARecoveryCopyWithADamagedRowIsRefusedAndKept) {
  const fs::path file = campaign("kept.ruvarivedo", 3000);
  const std::string sound = slurp(file);
  fs::create_directories(work);
  const std::string id = "dhurt0000000000000000";
  std::string bytes = sound;
  std::int64_t root = 0;
  {
    auto conn = sqlite::Connection::open_read_only(file);
    root = **conn->query_int64("SELECT rootpage FROM sqlite_schema WHERE name = 'recipients'");
  }
  RowBytes(bytes, root).break_first_row(bytes);
  put(work / (id + ".db"), bytes);
  put(work / (id + ".json"), *work_info_text(WorkInfo{file, std::nullopt, 1}));
  const auto before = names_in(work);

  auto rec = recover_work_copy(work, id);
  ASSERT_FALSE(rec);
  EXPECT_EQ(rec.error().message, damaged_prefix);
  EXPECT_EQ(names_in(work), before);
  EXPECT_TRUE(slurp(file) == sound);
  auto orphans = work_orphans(work);
  ASSERT_EQ(orphans.size(), 1u);
  EXPECT_EQ(orphans[0].id, id);
  ASSERT_TRUE(work_discard(work, id));
}

}  // namespace

// Files that the sqlite3 tool changed in ways our own schema allows open, show their rows, take
// an edit, are saved and open again, as the window calls them.
struct ForeignWriters : ruvarivedo::testing::BodiesFixture {
  // A campaign of two rows, saved by the window's calls and closed.
  std::string two_rows(const std::string& name) {
    using nlohmann::json;
    const std::string path = file(name).string();
    ok("doc_new");
    ok("rows_insert", {{"rows", json::array({{{"email", "a@x.fr"}, {"values", {{1, "Dupré"}}}},
                                             {{"email", "b@x.fr"}, {"values", {{1, "Martin"}}}}})},
                       {"source", nullptr}});
    ok("doc_save", {{"path", path}});
    ok("doc_close");
    return path;
  }
};

TEST_F(ForeignWriters, FilesOfOtherToolsOpenEditSaveAndOpenAgain) {
  using nlohmann::json;
  struct Case {
    const char* name;
    const char* sql;
    json second;  // the values of the second row once opened
  };
  const Case cases[] = {
      {"rollback journal", "PRAGMA journal_mode = DELETE", {"Martin", ""}},
      {"log form", "PRAGMA journal_mode = WAL", {"Martin", ""}},
      {"large pages and vacuum", "PRAGMA page_size = 65536; PRAGMA auto_vacuum = FULL; VACUUM", {"Martin", ""}},
      {"small pages, incremental vacuum", "PRAGMA page_size = 512; PRAGMA auto_vacuum = INCREMENTAL; VACUUM",
       {"Martin", ""}},
      {"planner statistics", "ANALYZE", {"Martin", ""}},
      {"indexes dropped", "DROP INDEX recipients_email_key; DROP INDEX recipients_domain", {"Martin", ""}},
      {"bytes that are not UTF-8", "UPDATE recipients SET c1 = CAST(x'4dff' AS TEXT), c2 = CAST(x'c3' AS TEXT) WHERE id = 2",
       {"M\uFFFD", "\uFFFD"}},
      {"empty cells as NULL", "UPDATE recipients SET c1 = NULL, source = NULL WHERE id = 2", {"", ""}},
      {"settings of other shapes",
       "INSERT OR REPLACE INTO settings (key, value) VALUES ('grid', '[1]'), ('filters', '{\"rules\": 5}'), "
       "('batches', 'null'), ('functions', '{\"a\": 1}'), ('messageOptions', 'not json'), ('consent', '\"x\"')",
       {"Martin", ""}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = two_rows(fmt::format("autre{}.ruvarivedo", n++));
    const std::string log = ruvarivedo::testing::shell(
        fmt::format("sqlite3 {} \"{}\" 2>&1", ruvarivedo::testing::quoted(path), c.sql));
    ASSERT_TRUE(log.empty() || log == "wal\n" || log == "delete\n") << log;
    auto opened = run("doc_open", {{"path", path}});
    ASSERT_TRUE(opened) << opened.error().message;
    // As the window receives it: the bridge writes what is not UTF-8 as U+FFFD.
    json rows = json::parse(ok("view_rows", {{"offset", 0}, {"limit", 10}}).dump(-1, ' ', false, json::error_handler_t::replace));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1]["values"], c.second);
    EXPECT_EQ(ok("view_set", {{"spec", {{"search", "dupre"}}}})["viewLen"], 1);
    ok("row_update", {{"id", 1}, {"field", {{"kind", "column"}, {"id", 2}}}, {"value", "Édith"}});
    ok("doc_save");
    ok("doc_close");
    ok("doc_open", {{"path", path}});
    rows = ok("view_rows", {{"offset", 0}, {"limit", 10}});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["values"], json({"Dupré", "Édith"}));
    ok("doc_close");
  }
}

// A list nearly as wide as SQLite lets another tool make it (2,000 columns in all): it opens,
// takes an edit and its undo, a search, new columns up to the last one a file can hold and still
// be read, and a save, and opens again.
TEST_F(ForeignWriters, AListOfNearlyTwoThousandColumnsOpensEditsAndSaves) {
  using nlohmann::json;
  const std::string path = two_rows("large.ruvarivedo");
  constexpr int last = 1978;  // with the two columns of a new campaign and the fixed ones, 1,993
  std::string sql = "BEGIN;";
  for (int id = 3; id <= last; ++id)
    sql += fmt::format("INSERT INTO columns VALUES ({0}, 'C{0}', 'c{0}', {0}, NULL); ALTER TABLE recipients ADD "
                       "COLUMN c{0} TEXT;",
                       id);
  sql += fmt::format("UPDATE recipients SET c{} = 'fin ' || email; COMMIT;", last);
  ruvarivedo::testing::put(file("wide.sql"), sql);
  const std::string log = ruvarivedo::testing::shell(fmt::format(
      "sqlite3 {} < {} 2>&1", ruvarivedo::testing::quoted(path), ruvarivedo::testing::quoted(file("wide.sql"))));
  ASSERT_TRUE(log.empty()) << log;

  auto opened = run("doc_open", {{"path", path}});
  ASSERT_TRUE(opened) << opened.error().message;
  EXPECT_EQ((*opened)["columns"].size(), std::size_t(last));
  auto last_values = [&] {
    json out = json::array();
    for (const auto& row : ok("view_rows", {{"offset", 0}, {"limit", 10}})) out.push_back(row["values"].back());
    return out;
  };
  EXPECT_EQ(last_values(), json({"fin a@x.fr", "fin b@x.fr"}));
  ok("rows_set_value", {{"target", {{"kind", "all"}}}, {"column", last}, {"value", "changé"}});
  EXPECT_EQ(last_values(), json({"changé", "changé"}));
  ok("undo");
  EXPECT_EQ(last_values(), json({"fin a@x.fr", "fin b@x.fr"}));
  EXPECT_EQ(ok("view_set", {{"spec", {{"search", "fin b@"}}}})["viewLen"], 1);
  EXPECT_EQ(ok("view_set", {{"spec", {{"finder", {{"text", "fin a@"}, {"mode", "starts"}}}}}})["viewLen"], 1);
  ok("view_set", {{"spec", {{"search", ""}}}});
  // New columns up to the last one a file can hold and still be read: the next is refused and
  // changes nothing.
  std::size_t columns = last;
  std::optional<std::string> refused;
  for (int k = 0; k < 10 && !refused; ++k) {
    auto added = run("column_add", {{"label", fmt::format("Ville {}", k)}});
    if (added) columns = (*added)["columns"].size();
    else refused = added.error().message;
  }
  EXPECT_EQ(columns, 1984u);
  EXPECT_EQ(refused, "Une campagne compte au plus 1\u202F984 colonnes : supprimez-en une avant d'en ajouter une autre.");
  EXPECT_EQ(ok("doc_info")["columns"].size(), columns);
  ok("row_update", {{"id", 1}, {"field", {{"kind", "column"}, {"id", last}}}, {"value", "Édith"}});
  ok("doc_save");
  ok("doc_close");
  auto again = run("doc_open", {{"path", path}});
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ((*again)["columns"].size(), columns);
  EXPECT_EQ(last_values(), json({"", ""}));  // the new column, last in the grid
  EXPECT_EQ(ok("view_rows", {{"offset", 0}, {"limit", 1}})[0]["values"][last - 1], "Édith");
  ok("doc_close");
}

}  // namespace ruvarivedo::store
