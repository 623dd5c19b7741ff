/*
 * Creates, upgrades and verifies the SQLite schema of a campaign file, words the errors met while
 * reading one, and makes recipient tokens. A new file gets the base text plus the migration steps
 * in one transaction; an existing one goes through check_campaign_file and then the steps it
 * lacks. The same creation code also builds in-memory databases, once per process, whose objects
 * and tables are the reference that files are compared with. Since that reference is at the
 * current version, check_schema_columns has to run after migration: an older file would be refused
 * for its missing columns.
 */
#include "campaign/store/file/schema.hpp"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "base/try.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::store {
namespace {

constexpr std::string_view not_campaign_text = "Ce fichier n'est pas un fichier de campagne Ruvarivedo.";

// Version 1 of the format, which the later steps build on. SQLite keeps the text of a CREATE TABLE
// in the file, and check_schema_columns searches that text for our CHECK clauses word for word:
// even a changed space inside one would make existing files look redefined. Changes therefore
// belong in a new migration step. The message table holds a single row, inserted here and kept
// single by its CHECK on id.
constexpr std::string_view base_schema = R"(
CREATE TABLE meta (
  key   TEXT PRIMARY KEY,
  value TEXT NOT NULL
) STRICT;
CREATE TABLE columns (
  id        INTEGER PRIMARY KEY,
  label     TEXT NOT NULL,
  merge_key TEXT NOT NULL UNIQUE,
  position  INTEGER NOT NULL,
  width     INTEGER
) STRICT;
CREATE TABLE recipients (
  id            INTEGER PRIMARY KEY,
  token         TEXT NOT NULL UNIQUE,
  email         TEXT NOT NULL,
  email_key     TEXT NOT NULL,
  domain        TEXT NOT NULL,
  syntax_ok     INTEGER NOT NULL,
  highlight     INTEGER CHECK (highlight BETWEEN 1 AND 10),
  block_reason  TEXT CHECK (block_reason IN ('unsubscribed', 'bounced', 'redlist')),
  block_seen_at TEXT,
  source        TEXT,
  created_at    TEXT NOT NULL,
  updated_at    TEXT NOT NULL
) STRICT;
CREATE INDEX recipients_email_key ON recipients(email_key);
CREATE INDEX recipients_domain    ON recipients(domain);
CREATE INDEX recipients_highlight ON recipients(highlight);
CREATE TABLE highlight_labels (
  code  INTEGER PRIMARY KEY CHECK (code BETWEEN 1 AND 10),
  label TEXT NOT NULL
) STRICT;
CREATE TABLE message (
  id         INTEGER PRIMARY KEY CHECK (id = 1),
  from_email TEXT,
  from_name  TEXT,
  reply_to   TEXT,
  subject    TEXT,
  format     TEXT NOT NULL DEFAULT 'html',
  html       TEXT,
  text       TEXT,
  headers    TEXT,
  editor_ref TEXT,
  updated_at TEXT
) STRICT;
INSERT INTO message (id) VALUES (1);
CREATE TABLE settings (
  key   TEXT PRIMARY KEY,
  value TEXT NOT NULL
) STRICT;
CREATE TABLE test_addresses (
  email TEXT PRIMARY KEY COLLATE NOCASE
) STRICT;
CREATE TABLE sendings (
  id             INTEGER PRIMARY KEY,
  kind           TEXT NOT NULL CHECK (kind IN ('test', 'real', 'legacy')),
  campaign_name  TEXT NOT NULL,
  api_sending_id TEXT,
  status         TEXT NOT NULL,
  requested_at   TEXT NOT NULL,
  scheduled_for  TEXT,
  batch_index    INTEGER,
  batch_count    INTEGER,
  nb_requested   INTEGER NOT NULL,
  nb_ok          INTEGER,
  nb_invalid     INTEGER,
  nb_filtered    INTEGER,
  snapshot       TEXT,
  error          TEXT
) STRICT;
CREATE TABLE sending_recipients (
  sending_id INTEGER NOT NULL REFERENCES sendings(id) ON DELETE CASCADE,
  token      TEXT NOT NULL,
  email      TEXT NOT NULL,
  result     TEXT NOT NULL CHECK (result IN ('ok', 'invalid', 'filtered')),
  PRIMARY KEY (sending_id, token)
) STRICT, WITHOUT ROWID;
CREATE INDEX sending_recipients_token ON sending_recipients(token);
)";

// Existing recipients get NULL, which the CHECK lets through, since SQLite only refuses a CHECK
// whose result is false. The column thus has three states: 0, 1 and not set.
constexpr std::string_view step2 = R"(
ALTER TABLE recipients ADD COLUMN tracking_consent INTEGER CHECK (tracking_consent IN (0, 1));
)";

constexpr std::string_view step3 = R"(
ALTER TABLE message ADD COLUMN editor_mode TEXT CHECK (editor_mode IN ('blocks', 'html'));
ALTER TABLE message ADD COLUMN editor_source TEXT;
)";

// The events key covers sending, recipient, type, time and url, so the same event cannot be stored
// twice. Columns of a WITHOUT ROWID primary key cannot be NULL, hence the empty default for an
// event without a url.
constexpr std::string_view step4 = R"(
CREATE TABLE events (
  sending_id INTEGER NOT NULL REFERENCES sendings(id) ON DELETE CASCADE,
  token      TEXT NOT NULL,
  type       TEXT NOT NULL CHECK (type IN ('open', 'click', 'unsub', 'softbounce', 'hardbounce', 'complaint')),
  at         TEXT NOT NULL,
  url        TEXT NOT NULL DEFAULT '',
  link_type  INTEGER,
  tool       TEXT,
  os         TEXT,
  country    TEXT,
  reason     TEXT,
  PRIMARY KEY (sending_id, token, type, at, url)
) STRICT, WITHOUT ROWID;
CREATE INDEX events_token ON events(token, type);
ALTER TABLE sendings ADD COLUMN events_at TEXT;
CREATE INDEX sending_recipients_filtered ON sending_recipients(token) WHERE result = 'filtered';
CREATE TABLE attachments (
  id           INTEGER PRIMARY KEY,
  file_name    TEXT NOT NULL,
  content_type TEXT NOT NULL,
  data         BLOB NOT NULL,
  added_at     TEXT NOT NULL
) STRICT;
)";

constexpr std::string_view step5 = R"(
ALTER TABLE recipients ADD COLUMN sent_marked_at TEXT;
ALTER TABLE recipients ADD COLUMN sent_reset INTEGER;
)";

// A batch that fails midway can leave its BEGIN open, and the connection would then refuse the
// next one. SQLite rolls back by itself on some errors, so the state is checked first. The result
// is ignored because the caller reports the error that led here.
void abandon(sqlite::Connection& conn) {
  if (conn.in_transaction()) (void)conn.exec("ROLLBACK");
}

// Folds only A to Z, whatever the locale. Bytes of accented letters are compared as they are, so
// "É" and "é" differ.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string_view base_schema_text() { return base_schema; }

// The statements that bring a file from version - 1 to `version`. A new step needs its case here
// as well as a higher campaign_schema_version: a version without a case gives an empty text, and
// apply_migration_step would then raise the file's version without changing its tables.
std::string_view migration_step_text(std::int32_t version) {
  switch (version) {
    case 2: return step2;
    case 3: return step3;
    case 4: return step4;
    case 5: return step5;
    default: return {};
  }
}

CmdError damaged_file_error() { return cmd_error("Ce fichier de campagne est endommagé et ne peut pas être lu."); }

std::optional<CmdError> damage_or_size_error(const sqlite::Error& e) {
  // The low byte is the primary code; extended codes add detail above it. SQLITE_CORRUPT_INDEX,
  // 779, gives 779 & 0xff = 11, which is SQLITE_CORRUPT.
  switch (e.code & 0xff) {
    // SQLite's texts for these ("database disk image is malformed", "unsupported file format")
    // would only puzzle the user: the file is damaged, whatever page it is on.
    case SQLITE_CORRUPT:
    case SQLITE_FORMAT:
      return damaged_file_error();
    case SQLITE_NOMEM:
    case SQLITE_TOOBIG:
      return cmd_error("Ce fichier de campagne est trop volumineux pour la mémoire de cet ordinateur.");
    case SQLITE_ERROR:
      // A schema format number beyond SQLite's own (header bytes 44 to 47).
      if (e.message == "unsupported file format") return damaged_file_error();
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

CmdError source_read_error(const sqlite::Error& e) {
  // Compared with the full extended code, before masking: its low byte alone is plain
  // SQLITE_READONLY, which says nothing of a journal left behind.
  if (e.code == SQLITE_READONLY_ROLLBACK)
    return cmd_error(
        "Une écriture de ce fichier de campagne par un autre programme a été interrompue (son journal est resté à "
        "côté) : ouverture refusée pour ne pas modifier le fichier.");
  if (auto known = damage_or_size_error(e)) return *known;
  switch (e.code & 0xff) {
    case SQLITE_NOTADB: return cmd_error(not_campaign_text);
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return cmd_error("Ce fichier de campagne est en cours d'écriture par un autre programme : réessayez dans un instant.");
    case SQLITE_CANTOPEN: return cmd_error("Ouverture impossible : {e}", {{"e", e.message}});
    default: return cmd_error("Lecture du fichier impossible : {e}", {{"e", e.message}});
  }
}

Result<std::int32_t> read_pragma_int(sqlite::Connection& conn, std::string_view pragma) {
  // The first read of the file: what SQLite finds wrong with it is told as it is.
  auto st = conn.prepare(fmt::format("PRAGMA {}", pragma));
  if (!st) return std::unexpected(source_read_error(st.error()));
  auto row = st->step();
  if (!row) return std::unexpected(source_read_error(row.error()));
  if (!*row || st->column_type(0) != SQLITE_INTEGER) return std::unexpected(cmd_error(not_campaign_text));
  // SQLite stores both application_id and user_version as signed 32-bit numbers in the file
  // header, so the cast loses nothing for them.
  return static_cast<std::int32_t>(st->int64(0));
}

namespace {

using SchemaObject = std::tuple<std::string, std::string, std::string>;  // type, name, table

// Reads the main database alone, so temporary objects of the connection do not appear. The indexes
// SQLite makes for constraints do, and own_constraint_indexes relies on that.
sqlite::DbResult<std::vector<SchemaObject>> schema_objects(sqlite::Connection& conn) {
  auto st = TRY(conn.prepare("SELECT type, name, tbl_name FROM main.sqlite_schema ORDER BY rowid"));
  std::vector<SchemaObject> out;
  for (;;) {
    auto row = TRY(st.step());
    if (!row) break;
    out.emplace_back(st.text(0), st.text(1), st.text(2));
  }
  return out;
}

// What our own schema makes at the current version; the objects of every older version are
// among them (migrations only add).
const std::set<SchemaObject>& own_schema_objects() {
  // Built on first use and kept for the life of the process. create_campaign_schema runs inside
  // this initialisation, so it must not call anything that needs this set or own_tables in turn.
  static const std::set<SchemaObject> own = [] {
    std::set<SchemaObject> out;
    auto mem = sqlite::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY);
    if (!mem || !create_campaign_schema(*mem)) return out;
    if (auto all = schema_objects(*mem))
      for (auto& o : *all) out.insert(std::move(o));
    return out;
  }();
  return own;
}

// How a table declares one column: the parts SQLite keeps apart from the schema text.
struct ColumnDef {
  // The type is compared as declared text, so a column redeclared VARCHAR differs from TEXT.
  std::string name, type;
  bool not_null = false;
  // The default as SQL text, quotes included: for message.format it is 'html' with its quotes, not
  // the bare word.
  std::optional<std::string> default_value;
  // The column's place in the primary key counted from 1, or 0 outside it. In sending_recipients,
  // sending_id has 1 and token has 2.
  int pk = 0;
  bool operator==(const ColumnDef&) const = default;
};

struct TableDef {
  std::string name;
  bool strict = false, without_rowid = false;
  std::vector<ColumnDef> columns;
  std::vector<std::string> checks;  // each CHECK clause as our schema writes it
  std::set<std::vector<std::string>> foreign_keys;
};

// The CHECK clauses of a CREATE TABLE text, each from its keyword to its closing parenthesis.
std::vector<std::string> check_clauses(std::string_view sql) {
  std::vector<std::string> out;
  // Finds only the exact spelling, in capitals with one space before the parenthesis. A CHECK
  // written otherwise in our schema would not be collected, and so would not be required of files.
  for (std::size_t at = sql.find("CHECK ("); at != std::string_view::npos; at = sql.find("CHECK (", at + 1)) {
    int depth = 0;
    // "CHECK " is six characters, so at + 6 is the opening parenthesis. For CHECK (editor_mode IN
    // ('blocks', 'html')) the depth goes 1, 2, 1, 0, and the clause ends at the second closing
    // one. Quotes are not looked at, so a CHECK of ours must not hold an unbalanced parenthesis
    // inside a string.
    for (std::size_t i = at + 6; i < sql.size(); ++i) {
      if (sql[i] == '(') ++depth;
      if (sql[i] == ')' && --depth == 0) {
        out.emplace_back(sql.substr(at, i + 1 - at));
        break;
      }
    }
  }
  return out;
}

sqlite::DbResult<std::string> table_sql(sqlite::Connection& conn, const std::string& table) {
  auto sql = TRY(conn.query_text("SELECT sql FROM main.sqlite_schema WHERE type = 'table' AND name = ?1", table));
  return sql.value_or("");
}

// Each reference as the referenced table, the two columns and the update and delete actions.
sqlite::DbResult<std::set<std::vector<std::string>>> foreign_keys_of(sqlite::Connection& conn, const std::string& table) {
  // The quoted names are SQL keywords and would not parse bare. For sending_recipients the one
  // entry is sendings, sending_id, id, NO ACTION, CASCADE. The set makes the comparison
  // independent of the order SQLite lists them in.
  auto st = TRY(conn.prepare(
      "SELECT \"table\", \"from\", \"to\", on_update, on_delete FROM pragma_foreign_key_list(?1)"));
  st.bind(1, std::string_view(table));
  std::set<std::vector<std::string>> out;
  for (;;) {
    auto row = TRY(st.step());
    if (!row) break;
    out.insert({st.text(0), st.text(1), st.text(2), st.text(3), st.text(4)});
  }
  return out;
}

// A table that does not exist gives no rows and no error, so check_schema_columns reports its
// first column as missing.
sqlite::DbResult<std::vector<ColumnDef>> columns_of(sqlite::Connection& conn, const std::string& table) {
  auto st = TRY(conn.prepare("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)"));
  st.bind(1, std::string_view(table));
  std::vector<ColumnDef> out;
  for (;;) {
    auto row = TRY(st.step());
    if (!row) break;
    out.push_back({st.text(0), st.text(1), st.int64(2) != 0, st.opt_text(3), static_cast<int>(st.int64(4))});
  }
  return out;
}

// Strict and without-rowid flags of a main-schema table; none when it is not a table.
sqlite::DbResult<std::optional<std::pair<bool, bool>>> table_flags(sqlite::Connection& conn, const std::string& table) {
  // A view or virtual table bearing one of our names has another type here and gives no row, which
  // the caller treats as a redefined table.
  auto st = TRY(conn.prepare("SELECT strict, wr FROM pragma_table_list WHERE schema = 'main' AND name = ?1 AND type = 'table'"));
  st.bind(1, std::string_view(table));
  auto row = TRY(st.step());
  if (!row) return std::optional<std::pair<bool, bool>>{};
  return std::optional<std::pair<bool, bool>>(std::pair{st.int64(0) != 0, st.int64(1) != 0});
}

// The tables our schema makes at the current version, as SQLite describes them.
const std::vector<TableDef>& own_tables() {
  static const std::vector<TableDef> own = [] {
    std::vector<TableDef> out;
    auto mem = sqlite::Connection::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY);
    if (!mem || !create_campaign_schema(*mem)) return out;
    if (auto all = schema_objects(*mem))
      for (const auto& [type, name, table] : *all) {
        if (type != "table") continue;
        auto cols = columns_of(*mem, name);
        auto flags = table_flags(*mem, name);
        auto sql = table_sql(*mem, name);
        auto keys = foreign_keys_of(*mem, name);
        if (cols && flags && *flags && sql && keys)
          out.push_back({name, (*flags)->first, (*flags)->second, std::move(*cols), check_clauses(*sql), std::move(*keys)});
      }
    return out;
  }();
  return own;
}

// The indexes SQLite makes for a UNIQUE or a text PRIMARY KEY: a table rewritten without them
// keeps its name and columns but no longer refuses a second row with the same token.
const std::vector<std::string>& own_constraint_indexes() {
  static const std::vector<std::string> own = [] {
    std::vector<std::string> out;
    for (const auto& [type, name, table] : own_schema_objects())
      if (type == "index" && name.starts_with("sqlite_autoindex_")) out.push_back(name);
    return out;
  }();
  return own;
}

// The letter c followed by digits only: "c12" is one, "c", "c1x" and "created_at" are not. The
// length test matters because all_of is true on an empty range, which would let "c" through.
bool is_user_column_name(std::string_view name) {
  return name.size() >= 2 && name[0] == 'c' &&
         std::all_of(name.begin() + 1, name.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

sqlite::DbResult<bool> has_index(sqlite::Connection& conn, const std::string& name) {
  auto found = TRY(conn.query_int64("SELECT 1 FROM main.sqlite_schema WHERE type = 'index' AND name = ?1", name));
  return found.has_value();
}

}  // namespace

// Compares each of our tables with the file's, from the most telling difference to the least
// visible: columns, table flags, CHECK clauses, references, then the indexes behind UNIQUE and
// PRIMARY KEY. The first difference ends the check. Columns the file has beyond ours are examined
// here only in recipients, and only when named like a user column.
Result<void> check_schema_columns(sqlite::Connection& conn) {
  for (const auto& table : own_tables()) {
    auto have = columns_of(conn, table.name);
    if (!have) return std::unexpected(source_read_error(have.error()));
    for (const auto& column : table.columns) {
      auto it = std::find_if(have->begin(), have->end(), [&](const ColumnDef& c) { return c.name == column.name; });
      if (it == have->end()) return std::unexpected(modified_file_error("missing", column.name));
      // Another type, a dropped NOT NULL or default: the values read back would not be those
      // our writes allow (an integer address, a recipient without a token).
      if (*it != column) return std::unexpected(modified_file_error("table", table.name));
    }
    // User columns are not in our schema, so their definition is compared with a fixed one: TEXT,
    // nullable, without default and outside the primary key.
    if (table.name == "recipients")
      for (const auto& column : *have)
        if (is_user_column_name(column.name) &&
            std::none_of(table.columns.begin(), table.columns.end(),
                         [&](const ColumnDef& c) { return c.name == column.name; }) &&
            column != ColumnDef{column.name, "TEXT", false, std::nullopt, 0})
          return std::unexpected(modified_file_error("table", table.name));
    // A tool that does not know STRICT rewrites a table without it, and then stores any type.
    auto flags = table_flags(conn, table.name);
    if (!flags) return std::unexpected(source_read_error(flags.error()));
    if (!*flags || **flags != std::pair{table.strict, table.without_rowid})
      return std::unexpected(modified_file_error("table", table.name));
    // A dropped CHECK lets a highlight of 99 or an unknown block reason in; a dropped reference
    // leaves the rows of a deleted sending behind.
    auto sql = table_sql(conn, table.name);
    if (!sql) return std::unexpected(source_read_error(sql.error()));
    // Searched clause by clause rather than comparing the whole text, since the stored text of
    // recipients also changes with the user columns a campaign adds.
    for (const auto& check : table.checks)
      if (sql->find(check) == std::string::npos) return std::unexpected(modified_file_error("table", table.name));
    auto keys = foreign_keys_of(conn, table.name);
    if (!keys) return std::unexpected(source_read_error(keys.error()));
    if (*keys != table.foreign_keys) return std::unexpected(modified_file_error("table", table.name));
  }
  for (const auto& index : own_constraint_indexes()) {
    auto found = has_index(conn, index);
    if (!found) return std::unexpected(source_read_error(found.error()));
    if (!*found) {
      // Recovers the table's name for the message. "sqlite_autoindex_test_addresses_1" becomes
      // "test_addresses_1", then "test_addresses": cutting at the last underscore keeps those that
      // belong to the name.
      auto table = index.substr(std::string_view("sqlite_autoindex_").size());
      return std::unexpected(modified_file_error("table", table.substr(0, table.rfind('_'))));
    }
  }
  return {};
}

// `what` selects the sentence, and a value other than the three tested is worded as an unexpected
// object. `name` is a column for "missing" and "column", and a table for "table".
CmdError modified_file_error(std::string_view what, std::string_view name) {
  if (what == "missing")
    return cmd_error(
        "Ce fichier de campagne est endommagé ou a été modifié (colonne « {bad} » manquante) : ouverture refusée.",
        {{"bad", std::string(name)}});
  if (what == "table")
    return cmd_error("Ce fichier de campagne est endommagé ou a été modifié (table « {bad} » redéfinie) : ouverture refusée.",
                     {{"bad", std::string(name)}});
  if (what == "column")
    return cmd_error(
        "Ce fichier de campagne est endommagé ou a été modifié (colonne « {bad} » inattendue) : ouverture refusée.",
        {{"bad", std::string(name)}});
  return cmd_error(
      "Ce fichier de campagne est endommagé ou a été modifié (objet « {bad} » inattendu) : ouverture refusée.",
      {{"bad", std::string(name)}});
}

// Gives the name of the first object, in order of creation, that our schema does not make, or
// none. Our schema has no triggers or views, so one found in a file is foreign.
Result<std::optional<std::string>> foreign_schema_object(sqlite::Connection& conn) {
  auto objects = schema_objects(conn);
  if (!objects) return std::unexpected(source_read_error(objects.error()));
  const auto& own = own_schema_objects();
  for (const auto& o : *objects) {
    const auto& [type, name, table] = o;
    // ANALYZE's statistics only guide the planner.
    if (type == "table" && (name == "sqlite_stat1" || name == "sqlite_stat4")) continue;
    // Type, name and table must match together: an index named recipients_domain but placed on
    // another table is foreign.
    if (!own.contains(o)) return std::optional<std::string>(name);
  }
  return std::optional<std::string>{};
}

// The order decides which message the user sees. The application id comes first, so that another
// program's database is called no campaign rather than a damaged one. The version comes before the
// objects, because a newer format may hold objects unknown here and should lead to the advice to
// update.
Result<std::int32_t> check_campaign_file(sqlite::Connection& conn) {
  auto app_id = TRY(read_pragma_int(conn, "application_id"));
  if (app_id != campaign_application_id) return std::unexpected(cmd_error(not_campaign_text));
  auto version = TRY(read_pragma_int(conn, "user_version"));
  // Every file we ever wrote carries version 1 or more: 0 or below would be taken for a file
  // older than any (its newer columns dropped on import, added twice on opening).
  if (version <= 0)
    return std::unexpected(cmd_error(
        "Ce fichier de campagne est endommagé ou a été modifié (version de format {v} inconnue) : ouverture refusée.",
        {{"v", std::to_string(version)}}));
  if (version > campaign_schema_version)
    return std::unexpected(cmd_error(
        "Ce fichier a été créé par une version plus récente d'Ruvarivedo : mettez l'application à jour pour l'ouvrir."));
  auto foreign = TRY(foreign_schema_object(conn));
  if (foreign) return std::unexpected(modified_file_error("object", *foreign));
  return version;
}

// Call it with no transaction open: BEGIN fails inside one, and abandon would then roll the
// caller's back.
Result<void> apply_migration_step(sqlite::Connection& conn, std::string_view statements, std::int32_t version) {
  // The version number is part of the file and commits with the statements, so a step is applied
  // whole or not at all. If a later step fails, the file stays at the last version completed and
  // the next migration resumes from there.
  std::string batch = fmt::format("BEGIN; {} PRAGMA user_version = {}; COMMIT;", statements, version);
  if (auto r = conn.exec(batch); !r) {
    abandon(conn);
    if (auto known = damage_or_size_error(r.error())) return std::unexpected(*known);
    // A step that does not apply ("duplicate column name: tracking_consent"): the file's
    // tables are not those of the version it claims.
    if ((r.error().code & 0xff) == SQLITE_ERROR)
      return std::unexpected(cmd_error(
          "Ce fichier de campagne est endommagé ou a été modifié (ses tables ne correspondent pas à sa version de "
          "format) : ouverture refusée."));
    return std::unexpected(cmd_error("Mise à niveau du fichier de campagne impossible : {e}", {{"e", r.error().message}}));
  }
  return {};
}

Result<void> migrate_campaign_file(sqlite::Connection& conn) {
  auto version = TRY(check_campaign_file(conn));
  // A file at version 3 starts with step 4, one at version 1 with step 2, and a current file runs
  // no step. Step 2 is the lowest there is, since version 1 is the base schema.
  for (std::int32_t step = std::max(version + 1, 2); step <= campaign_schema_version; ++step) {
    TRY(apply_migration_step(conn, migration_step_text(step), step));
  }
  return {};
}

// Expects an empty database: where the tables already exist the first CREATE TABLE fails and the
// whole batch is rolled back. A new file goes through the same steps as an upgraded one, which
// gives both the same column order and CHECK texts.
Result<void> create_campaign_schema(sqlite::Connection& conn) {
  std::string batch = "BEGIN; ";
  batch += base_schema;
  for (std::int32_t step = 2; step <= campaign_schema_version; ++step) {
    batch += ' ';
    batch += migration_step_text(step);
  }
  // Both numbers are written inside the transaction, so a file never carries our application id
  // without its tables.
  batch += fmt::format(" PRAGMA application_id = {}; PRAGMA user_version = {}; COMMIT;", campaign_application_id,
                       campaign_schema_version);
  if (auto r = conn.exec(batch); !r) {
    abandon(conn);
    return std::unexpected(cmd_error("Création du fichier de campagne impossible : {e}", {{"e", r.error().message}}));
  }
  return {};
}

// Writes exactly token_size characters, the letter d and then random letters and digits, with no
// terminating zero: `out` must have that much room. Each thread has its own generator, so no lock
// is needed.
void new_token_into(char* out) {
  static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  auto seeded = [] {
    std::random_device rd;
    // Eight draws spread over the generator's large state; a single 32-bit seed would allow only
    // about four billion different sequences.
    std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
    return std::mt19937_64(seq);
  };
  // A forked child would otherwise repeat its parent's tokens: every fork counts, and a thread
  // that sees a new count reseeds (counted rather than asking the pid for every token).
  static std::atomic<std::uint64_t> forks{0};
  // Registered once per process. The third argument is the handler run in the child, and it only
  // adds to an atomic, because little else may be done between a fork and an exec in a program
  // with threads.
  static const bool counting = [] {
    return ::pthread_atfork(nullptr, nullptr, [] { forks.fetch_add(1, std::memory_order_relaxed); }) == 0;
  }();
  thread_local std::mt19937_64 rng = seeded();
  thread_local pid_t owner = ::getpid();
  thread_local std::uint64_t seen = forks.load(std::memory_order_relaxed);
  // Without the handler the count never moves, so the process id is compared at each token
  // instead.
  if (!counting) {
    if (pid_t now = ::getpid(); now != owner) {
      owner = now;
      rng = seeded();
    }
  } else if (std::uint64_t now = forks.load(std::memory_order_relaxed); now != seen) {
    seen = now;
    rng = seeded();
  }
  // Twelve characters from one draw: a draw below three times 36^12 taken modulo 36^12 is uniform
  // over the 36^12 strings of twelve (the others are drawn again), as twelve draws of one would be.
  constexpr std::uint64_t block = 4738381338321616896ull;  // 36^12
  // Three is the most that fits: 3 * 36^12 is about 1.42e19 and 4 * 36^12 about 1.90e19, beyond
  // the 1.84e19 of 64 bits. Without the limit, the values left over at the top would make some
  // strings likelier. About 23 draws in 100 are repeated.
  constexpr std::uint64_t below = 3 * block;
  out[0] = 'd';
  for (std::size_t i = 1; i < token_size;) {
    std::uint64_t x = rng();
    while (x >= below) x = rng();
    x %= block;
    // Reads x as twelve base-36 digits, the lowest first: 0 is a, 26 is the character 0, and x =
    // 37 gives b, b and then ten a's. The second condition cuts the last group short when the
    // token needs fewer than twelve more.
    for (int k = 0; k < 12 && i < token_size; ++k, ++i) {
      out[i] = alphabet[x % alphabet.size()];
      x /= alphabet.size();
    }
  }
}

std::string new_token() {
  std::string token(token_size, 'd');
  new_token_into(token.data());
  return token;
}

// Maps a field name of the old format to a column of recipients by way of the merge key: the name
// finds the old column, its merge key finds the new one, and the new id gives the column name, so
// id 12 becomes "c12". Names ignore ASCII case, and the first old column that matches is used. The
// address has its own fixed column and is answered before the search.
std::optional<std::string> LegacyFieldColumn::operator()(std::string_view field) const {
  if (ascii_iequal(field, "e-mail")) return std::string("email");
  const OldColumn* old = nullptr;
  for (const auto& c : old_columns) {
    if (ascii_iequal(c.name, field)) {
      old = &c;
      break;
    }
  }
  if (!old) return std::nullopt;
  for (const auto& c : new_columns) {
    if (c.merge_key == old->merge_key) return fmt::format("c{}", c.id);
  }
  // The old column is known but no new column carries its merge key, so the field has nowhere to
  // go; the caller gets none, as for an unknown name.
  return std::nullopt;
}

}  // namespace ruvarivedo::store
