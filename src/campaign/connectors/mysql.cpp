/*
 * Opens a TCP connection to a MySQL server and either lists the tables and views of its database
 * or copies one result into a staged table. A stage first turns the table name or query into a
 * checked statement, so a refused query opens no connection, then runs it in a read-only
 * transaction. Rows are streamed one at a time and held to the table limits as they come. Handles
 * are owned by smart pointers, and their release order matters: a result goes before its
 * connection, except when a reading is given up midway.
 */
#include "campaign/connectors/mysql.hpp"

#include <mysql.h>

#include <algorithm>
#include <memory>

#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "i18n/text.hpp"
#include "options/log.hpp"
#include "options/secret_mask.hpp"

namespace ruvarivedo::connectors {
namespace {

std::string mysql_trimmed(std::string_view s) { return std::string(base::trim_unicode_space(s)); }

// ASCII only and independent of the locale: bytes of 0x80 and above pass unchanged, so UTF-8 text
// survives the conversion.
char mysql_upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

std::string mysql_upper_text(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = mysql_upper(c);
  return out;
}

// "_", "$" and the bytes of non-ASCII characters count as parts of a word, so an identifier such
// as for_update stays one word and is not taken for FOR followed by UPDATE.
bool mysql_word_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Closing is also what ends an open transaction on the early returns of a stage.
struct MysqlCloser {
  void operator()(MYSQL* m) const { mysql_close(m); }
};
using MysqlHandle = std::unique_ptr<MYSQL, MysqlCloser>;

std::string mysql_error_text(MYSQL* m) { return base::utf8_lossy(mysql_error(m)); }

// Why the connection failed, in the user's language, from the client's error number; the
// server's own text (English, whatever the interface) follows it.
std::string mysql_refusal(unsigned code, std::string_view folded, bool tls) {
  const char* reason = "Le serveur a refusé la connexion.";
  switch (code) {
    case 1045:  // ER_ACCESS_DENIED_ERROR
    case 1698:  // ER_ACCESS_DENIED_NO_PASSWORD_ERROR
      reason = "Accès refusé : vérifiez l'utilisateur et le mot de passe.";
      break;
    case 1044:  // ER_DBACCESS_DENIED_ERROR
      reason = "Base de données inconnue, ou cet utilisateur n'y a pas accès : vérifiez son nom et les droits de l'utilisateur.";
      break;
    case 1049:  // ER_BAD_DB_ERROR
      reason = "Base de données inconnue sur ce serveur : vérifiez son nom.";
      break;
    case 2005:  // CR_UNKNOWN_HOST
      reason = "Serveur introuvable : vérifiez son adresse.";
      break;
    case 2002:  // CR_CONNECTION_ERROR
    case 2003:  // CR_CONN_HOST_ERROR
    case 2013:  // CR_SERVER_LOST
      reason = "Serveur injoignable : vérifiez son adresse et son port, et qu'il est démarré.";
      break;
    default:
      break;
  }
  // Takes over whatever the switch chose. Number 2026 is the client's own TLS error; the other
  // numbers need TLS to have been asked for and the text to mention it. The search is for
  // lower-case words, so the caller must pass the text already lower-cased.
  if (code == 2026 || (tls && (folded.find("ssl") != std::string_view::npos || folded.find("tls") != std::string_view::npos)))
    reason = "La connexion chiffrée (TLS) a été refusée ou n'a pas pu s'établir.";
  return i18n::translate_owned(reason);
}

std::expected<MysqlHandle, std::string> mysql_connect(const MysqlConnection& c) {
  const std::string host = mysql_trimmed(c.host), database = mysql_trimmed(c.database), user = mysql_trimmed(c.user);
  if (host.empty() || database.empty() || user.empty())
    return std::unexpected(i18n::user_message("Indiquez le serveur, la base de données et l'utilisateur MySQL."));
  // Registered before the connection is tried, since a failure puts the server's text into a
  // message.
  if (!c.password.empty()) options::remember_secret(c.password);
  MysqlHandle m(mysql_init(nullptr));
  if (!m) return std::unexpected(i18n::user_message("Impossible de se connecter au serveur MySQL.\n\n{detail}{hint}",
                                                    {{"detail", "out of memory"}, {"hint", ""}}));
  // Both are in seconds. This option and those that follow must be set before mysql_real_connect,
  // which is when they take effect.
  const unsigned connect_timeout = 15, read_timeout = 300;
  mysql_options(m.get(), MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
  mysql_options(m.get(), MYSQL_OPT_READ_TIMEOUT, &read_timeout);
  // Asks the server to send text as UTF-8, including characters of four bytes.
  mysql_options(m.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
  // The host typed is always a network address: "localhost" must not turn into a local socket.
  const unsigned protocol = MYSQL_PROTOCOL_TCP;
  mysql_options(m.get(), MYSQL_OPT_PROTOCOL, &protocol);
  const my_bool on = 1, off = 0;
  if (c.tls) {
    // Encrypted means checked: the server's certificate chain and its host name.
    mysql_options(m.get(), MYSQL_OPT_SSL_ENFORCE, &on);
    mysql_options(m.get(), MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
  } else {
    // Switched off explicitly, so the outcome does not hang on the defaults of the client library.
    mysql_options(m.get(), MYSQL_OPT_SSL_ENFORCE, &off);
    mysql_options(m.get(), MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &off);
  }
  // A server may answer a query by asking for a file of this computer: never given.
  const unsigned no_local_files = 0;
  mysql_options(m.get(), MYSQL_OPT_LOCAL_INFILE, &no_local_files);
  const unsigned port = c.port.value_or(3306);
  // No CLIENT_MULTI_STATEMENTS: the server itself refuses a second statement.
  if (!mysql_real_connect(m.get(), host.c_str(), user.c_str(), c.password.c_str(), database.c_str(), port, nullptr, 0)) {
    // Copied now, because the handle that holds the text is closed when this function returns.
    const std::string detail = mysql_error_text(m.get());
    std::string hint;
    std::string folded = detail;
    // One lower-cased copy serves both the hint below and the choice of reason in mysql_refusal;
    // the message shows the text as received.
    for (auto& ch : folded) ch = (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch;
    if (c.tls && (folded.find("ssl") != std::string::npos || folded.find("tls") != std::string::npos))
      hint = "\n\n" + i18n::user_message("Le serveur n'accepte peut-être pas les connexions chiffrées : décochez « Connexion chiffrée ».");
    const std::string explained =
        i18n::user_message("{reason}\n\nMessage du serveur : {e}", {{"reason", mysql_refusal(mysql_errno(m.get()), folded, c.tls)}, {"e", detail}});
    return std::unexpected(
        i18n::user_message("Impossible de se connecter au serveur MySQL.\n\n{detail}{hint}", {{"detail", explained}, {"hint", hint}}));
  }
  return m;
}

// The words of a query outside its strings, quoted names and comments, upper-cased; false when
// the query holds a comment the server would run ("/*!...*/", "/*M!...*/").
bool mysql_query_words(std::string_view q, std::vector<std::string>& words) {
  std::size_t i = 0;
  const std::size_t n = q.size();
  while (i < n) {
    const char c = q[i];
    if (c == '\'' || c == '"' || c == '`') {
      ++i;
      while (i < n) {
        // A backslash hides the next character inside ' and " strings, so 'a\'b' does not end at
        // the middle quote. Between backticks it is an ordinary character.
        if (q[i] == '\\' && c != '`' && i + 1 < n) {
          i += 2;
          continue;
        }
        // A doubled quote stands for the quote itself: 'it''s' is read as one literal.
        if (q[i] == c) {
          if (i + 1 < n && q[i + 1] == c) {
            i += 2;
            continue;
          }
          break;
        }
        ++i;
      }
      // Steps over the closing quote. If the quote was never closed, i ends up at n + 1 and the
      // outer loop stops.
      ++i;
      words.emplace_back();  // a literal separates words
    } else if (c == '#' || (c == '-' && q.substr(i, 2) == "--" && (i + 2 >= n || q[i + 2] == ' ' || q[i + 2] == '\t' ||
                                                                  q[i + 2] == '\n' || q[i + 2] == '\r'))) {
      while (i < n && q[i] != '\n') ++i;
    } else if (c == '/' && q.substr(i, 2) == "/*") {
      if (q.substr(i, 3) == "/*!" || q.substr(i, 4) == "/*M!") return false;
      const auto end = q.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
    } else if (mysql_word_char(c)) {
      const std::size_t b = i;
      while (i < n && mysql_word_char(q[i])) ++i;
      words.push_back(mysql_upper_text(q.substr(b, i - b)));
    } else {
      ++i;
    }
  }
  return true;
}

// Reading statements that still write a file or take locks.
bool mysql_query_writes_or_locks(std::string_view q) {
  std::vector<std::string> words;
  // A comment that the server would run cannot be judged from its words, so the query is treated
  // as one that writes.
  if (!mysql_query_words(q, words)) return true;
  for (std::size_t k = 0; k < words.size(); ++k) {
    const std::string& w = words[k];
    // Empty after the last word, so the pair tests below fail there without reading past the end.
    const std::string next = k + 1 < words.size() ? words[k + 1] : std::string();
    // Matched wherever the bare word stands, even as a column name; written between backticks it
    // is not seen here and passes.
    if (w == "OUTFILE" || w == "DUMPFILE") return true;
    if (w == "FOR" && (next == "UPDATE" || next == "SHARE")) return true;
    if (w == "LOCK" && next == "IN") return true;
  }
  return false;
}

// The reason of a failed query: the server's text, except where the library speaks for itself
// in English, or says nothing.
std::string mysql_query_reason(MYSQL* m) {
  // Number and text are both taken from the handle's latest error, so this must run before another
  // call on the same connection.
  const unsigned code = mysql_errno(m);
  const std::string text = mysql_error_text(m);
  return mysql_failure_reason(code, text);
}

}  // namespace

std::string mysql_failure_reason(unsigned code, std::string_view text) {
  // The library's own refusal (CR_UNKNOWN_ERROR with this text) or the server's when the client
  // does not offer its files (ER_NOT_ALLOWED_COMMAND).
  if ((code == 2000 && text.find("local infile") != std::string_view::npos) || code == 1148)
    return i18n::user_message(
        "le serveur a demandé à lire un fichier de cet ordinateur (LOAD DATA LOCAL INFILE) : c'est refusé.");
  // Code 0 is met when the statement ran without error but mysql_use_result still gave no result
  // set.
  if (code == 0 || base::trim_unicode_space(text).empty())
    return i18n::user_message("le serveur n'a renvoyé aucune ligne de résultat (une requête SELECT … INTO n'en renvoie pas).");
  return std::string(text);
}

// A query that is not blank wins over the table; a blank one falls back to it. A query made of
// semicolons alone does not fall back: nothing is left of it after the trimming, so its first word
// is empty and it is refused.
std::expected<MysqlReading, std::string> mysql_reading(std::optional<std::string_view> table,
                                                       std::optional<std::string_view> query) {
  std::string q = query ? mysql_trimmed(*query) : std::string();
  if (!q.empty()) {
    while (!q.empty() && q.back() == ';') q.pop_back();
    // Trimmed again, as "SELECT 1 ;" leaves a space once its semicolon is gone. "SELECT 1; ;"
    // becomes "SELECT 1;" here and is refused further down for the semicolon that remains.
    q = mysql_trimmed(q);
    std::size_t first_end = 0;
    while (first_end < q.size() && !base::is_unicode_space(static_cast<unsigned char>(q[first_end]))) ++first_end;
    // The first word runs up to white space, so "(SELECT 1)" passes by its parenthesis while
    // "SELECT*FROM t" gives "SELECT*FROM" and is refused.
    const std::string first = mysql_upper_text(q.substr(0, first_end));
    if (!(first == "SELECT" || first == "WITH" || first == "SHOW" || first == "DESC" || first == "DESCRIBE" ||
          first.starts_with("(")))
      return std::unexpected(i18n::user_message("Seule une requête de lecture est acceptée (SELECT…)."));
    // A plain search: a semicolon inside a string, as in 'a;b', is refused as well.
    if (q.find(';') != std::string::npos) return std::unexpected(i18n::user_message("Une seule requête à la fois."));
    if (mysql_query_writes_or_locks(q))
      return std::unexpected(i18n::user_message("Seule une requête de lecture est acceptée (SELECT…)."));
    return MysqlReading{std::move(q), i18n::user_message("MySQL (requête)")};
  }
  const std::string name = table ? mysql_trimmed(*table) : std::string();
  if (name.empty()) return std::unexpected(i18n::user_message("Choisissez une table, ou saisissez une requête."));
  std::string statement = "SELECT * FROM `";
  for (char c : name) {
    // Doubling a backtick keeps it inside the quoted name: a`b is sent as `a``b`. A dot stays part
    // of the name too, so "x.y" means one table of the connected database.
    if (c == '`') statement += '`';
    statement += c;
  }
  statement += '`';
  return MysqlReading{std::move(statement), "MySQL (" + name + ")"};
}

std::vector<std::string> mysql_column_names(const std::vector<std::string>& server_names) {
  std::vector<std::string> out;
  // Lower-cased copies of the names already given out, used for the comparison alone; the names
  // returned keep their case.
  std::vector<std::string> folded;
  out.reserve(server_names.size());
  for (std::size_t i = 0; i < server_names.size(); ++i) {
    std::string cleaned;
    for (char c : base::utf8_lossy(server_names[i]))
      if (c != '!' && c != '$' && c != '.' && c != '[' && c != ']') cleaned += c;
    cleaned = mysql_trimmed(cleaned);
    // Numbered by position from 1: a third column called "$" becomes "Colonne 3".
    if (cleaned.empty()) cleaned = "Colonne " + std::to_string(i + 1);
    std::string name = cleaned;
    auto fold = [](std::string s) {
      for (auto& c : s) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
      return s;
    };
    // The suffix is always added to the cleaned name, so suffixes do not pile up: "Nom", "NOM",
    // "nom" become "Nom", "NOM_2", "nom_3".
    for (int counter = 2; std::find(folded.begin(), folded.end(), fold(name)) != folded.end(); ++counter)
      name = cleaned + "_" + std::to_string(counter);
    folded.push_back(fold(name));
    out.push_back(std::move(name));
  }
  return out;
}

std::expected<std::vector<MysqlTableEntry>, std::string> mysql_tables(const MysqlConnection& connection) {
  auto m = TRY(mysql_connect(connection));
  MYSQL* db = m.get();
  auto failed = [&] {
    return std::unexpected(i18n::user_message("Lecture des tables impossible : {e}", {{"e", mysql_query_reason(db)}}));
  };
  static constexpr std::string_view sql =
      "SELECT TABLE_NAME, TABLE_TYPE FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() ORDER BY TABLE_NAME";
  if (mysql_real_query(db, sql.data(), sql.size()) != 0) return failed();
  MYSQL_RES* res = mysql_use_result(db);
  if (!res) return failed();
  // Declared after the connection and so destroyed before it, as mysql_free_result may still have
  // to read remaining rows from it.
  std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)> owned(res, &mysql_free_result);
  std::vector<MysqlTableEntry> out;
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    const unsigned long* len = mysql_fetch_lengths(res);
    std::string name = row[0] ? base::utf8_lossy(std::string_view(row[0], len[0])) : std::string();
    std::string type = row[1] ? mysql_upper_text(std::string_view(row[1], len[1])) : std::string();
    // Matches both "VIEW" and "SYSTEM VIEW"; anything else is called a table.
    out.push_back({std::move(name), type.find("VIEW") != std::string::npos ? "vue" : "table"});
  }
  // A null row means the end or a broken reading, and the error number alone tells them apart.
  // Without this test a cut connection would pass for a complete list.
  if (mysql_errno(db) != 0) return failed();
  if (out.empty()) return std::unexpected(i18n::user_message("Aucune table ni vue dans cette base."));
  return out;
}

std::expected<StagedTable, std::string> mysql_stage(const MysqlConnection& connection, std::optional<std::string_view> table,
                                                    std::optional<std::string_view> query, std::size_t max_rows) {
  auto reading = TRY(mysql_reading(table, query));
  auto m = TRY(mysql_connect(connection));
  MYSQL* db = m.get();
  auto run = [&](std::string_view sql) { return mysql_real_query(db, sql.data(), sql.size()) == 0; };
  // SET TRANSACTION applies to the next transaction only, so it has to come right before START
  // TRANSACTION.
  if (!run("SET TRANSACTION READ ONLY") || !run("START TRANSACTION"))
    return std::unexpected(i18n::user_message("Ouverture d'une lecture seule impossible : {e}", {{"e", mysql_query_reason(db)}}));
  // Nothing is ever committed: on a failure below, closing the connection rolls back.
  MYSQL_RES* res = nullptr;
  // The result is asked for only if the statement succeeded. mysql_use_result leaves the rows on
  // the server side of the connection, to be fetched one by one.
  if (!run(reading.statement) || !(res = mysql_use_result(db)))
    return std::unexpected(i18n::user_message("La requête a échoué : {e}", {{"e", mysql_query_reason(db)}}));
  std::unique_ptr<MYSQL_RES, decltype(&mysql_free_result)> owned(res, &mysql_free_result);
  const unsigned width = mysql_num_fields(res);
  std::vector<std::string> server_names;
  server_names.reserve(width);
  MYSQL_FIELD* fields = mysql_fetch_fields(res);
  for (unsigned i = 0; i < width; ++i) server_names.emplace_back(fields[i].name, fields[i].name_length);
  StagedTable out;
  out.rows.spill_past();
  out.label = reading.label;
  out.headers = mysql_column_names(server_names);
  std::size_t count = 0;
  // The rest of the result is dropped with the connection, never read to its end.
  auto abandon = [&](std::string message) -> std::expected<StagedTable, std::string> {
    // Detaching the result comes first: mysql_free_result would otherwise fetch the remaining
    // rows. `owned` is destroyed after m has been closed here, so it must no longer refer to the
    // connection.
    res->handle = nullptr;
    m.reset();
    return std::unexpected(std::move(message));
  };
  // Each row is held to what a file's sheet may hold as it comes: a cell too long is refused
  // before it is copied, and the reading stops at the row that goes past a limit.
  StagedGrowth growth;
  while (MYSQL_ROW row = mysql_fetch_row(res)) {
    // Tested when a further row has arrived, so a result of exactly max_rows rows is accepted and
    // the next row is what stops it.
    if (count == max_rows)
      return abandon(i18n::user_message("Plus de {max} lignes : affinez la requête.",
                                        {{"max", i18n::format_thousands(std::int64_t(max_rows))}}));
    const unsigned long* len = mysql_fetch_lengths(res);
    out.rows.begin_row();
    for (unsigned i = 0; i < width; ++i) {
      // A NULL becomes an empty cell, the same as an empty text. The length comes from the server,
      // so bytes after an embedded zero are kept.
      const std::string_view bytes = row[i] ? std::string_view(row[i], len[i]) : std::string_view();
      if (store::over_cell_chars(bytes))
        return abandon(staged_limit_message(out.label, i18n::translate_owned("une cellule dépasse 32 767 caractères")));
      // Valid text goes in without an extra copy; other bytes, as from a binary column, are
      // converted first.
      if (base::is_valid_utf8(bytes))
        out.rows.add_cell(bytes);
      else
        out.rows.add_cell(base::utf8_lossy(bytes));
    }
    ++count;
    if (auto fault = growth.past_limits(out)) return abandon(std::move(*fault));
  }
  // The loop also ends on an error, so the rows gathered are returned only once the error number
  // is known to be 0.
  if (mysql_errno(db) != 0)
    return std::unexpected(i18n::user_message("Lecture interrompue : {e}", {{"e", mysql_query_reason(db)}}));
  // The result must be released before the connection can take another statement.
  owned.reset();
  run("ROLLBACK");
  options::log_line("MySQL : " + std::to_string(count) + " ligne(s) lue(s)");
  if (count == 0) return std::unexpected(i18n::user_message("Aucune ligne à importer."));
  return out;
}

}  // namespace ruvarivedo::connectors
