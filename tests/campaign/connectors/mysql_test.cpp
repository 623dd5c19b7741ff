// The MySQL connector against a private MariaDB server: the tables listed, a table and queries
// staged with their texts, the row cap, the read-only reading, the refused queries and the
// connection failures.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "campaign/connectors/mysql.hpp"
#include "options/net_fixtures.hpp"
#include "support/mariadb_server.hpp"

namespace ruvarivedo::connectors {
namespace {

// One server serves the whole suite, started once and stopped after the last test. The tests share
// its database, and the exact rows and table names they expect hold only as long as none of them
// changes it.
class MysqlServer : public ::testing::Test {
 protected:
  static inline std::unique_ptr<testing::MariadbServer> server;

  // A server that did not start fails every test of the suite: gtest would otherwise only skip them.
  static inline std::string start_failure = "the server was not started";
  // An exception is kept as text instead of being thrown on, so that SetUp can show the reason in
  // each test.
  static void SetUpTestSuite() {
    try {
      start();
      start_failure.clear();
    } catch (const std::exception& e) {
      start_failure = e.what();
    }
  }
  // A fatal failure in SetUp keeps gtest from running the test's body, which is why the bodies use
  // the server without checking that it exists.
  void SetUp() override { ASSERT_TRUE(start_failure.empty()) << start_failure; }
  static void start() {
    server = std::make_unique<testing::MariadbServer>();
    // The data behind the exact values tested below. Row n of people derives from n: no date when
    // n is a multiple of 7, an amount of n × 1.25, a byte that is not UTF-8 in row 3, text beyond
    // ASCII in row 5. The reader may read and run functions but holds no right to write; bump()
    // writes with the rights of its definer.
    server->sql(R"(
      CREATE DATABASE shop CHARACTER SET utf8mb4;
      CREATE USER 'reader'@'127.0.0.1' IDENTIFIED BY 'pa ss;word';
      GRANT SELECT, EXECUTE, SHOW VIEW ON shop.* TO 'reader'@'127.0.0.1';
      CREATE DATABASE empty_base;
      GRANT SELECT ON empty_base.* TO 'reader'@'127.0.0.1';
      USE shop;
      CREATE TABLE people (id INT PRIMARY KEY, email VARCHAR(100), born DATE, seen DATETIME(3), amount DECIMAL(10,2),
                           raw VARBINARY(8), note TEXT, ratio DOUBLE) CHARACTER SET utf8mb4;
      INSERT INTO people
        WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 10000)
        SELECT n, CONCAT('p', n, '@example.com'), IF(n % 7 = 0, NULL, DATE('2024-01-31') + INTERVAL n DAY),
               IF(n % 2 = 0, TIMESTAMP('2024-05-06 07:08:09.5'), TIMESTAMP('2024-05-06')), n * 1.25,
               IF(n = 3, UNHEX('41FF42'), 'ok'), IF(n = 5, 'Zoé 🎉 テスト', NULL), IF(n = 1, 0.1, 3)
        FROM s;
      CREATE TABLE orders (id INT PRIMARY KEY, person INT, total DECIMAL(8,2));
      INSERT INTO orders VALUES (1, 2, 10.00), (2, 2, 5.50), (3, 4, 7.25);
      CREATE TABLE `odd``name` (x INT);
      INSERT INTO `odd``name` VALUES (42);
      CREATE TABLE counter (n INT);
      INSERT INTO counter VALUES (0);
      CREATE VIEW big_spenders AS SELECT person FROM orders WHERE total > 6;
      CREATE FUNCTION bump() RETURNS INT MODIFIES SQL DATA BEGIN UPDATE counter SET n = n + 1; RETURN 1; END;
    )");
  }
  static void TearDownTestSuite() { server.reset(); }

  // The user name is padded with spaces and still has to log in, while the password holds a space
  // and a semicolon that must arrive as they are. The last value, false, asks for no encryption.
  static MysqlConnection reader(std::string database = "shop") {
    return {"127.0.0.1", std::uint16_t(server->port), std::move(database), " reader ", "pa ss;word", false};
  }
  // Reads the counter through the connector itself. On failure the error text is returned, so the
  // comparison with "0" fails and shows the reason.
  static std::string counter() {
    auto t = mysql_stage(reader(), std::nullopt, "SELECT n FROM counter");
    return t ? std::string(t->rows.cell(0, 0)) : t.error();
  }
};

TEST_F(MysqlServer, ListsTablesAndViewsInNameOrder) {
  auto tables = mysql_tables(reader());
  ASSERT_TRUE(tables) << tables.error();
  std::vector<std::pair<std::string, std::string>> got;
  for (auto& t : *tables) got.emplace_back(t.name, t.kind);
  // The name with a backtick sorts between counter and orders, as d comes before r in "odd" and
  // "orders". The view is told apart by its kind, "vue".
  const std::vector<std::pair<std::string, std::string>> want = {
      {"big_spenders", "vue"}, {"counter", "table"}, {"odd`name", "table"}, {"orders", "table"}, {"people", "table"}};
  EXPECT_EQ(got, want);
  // The reader has access to this base, so the connection succeeds; a base without tables is
  // answered by an error and not by an empty list.
  auto none = mysql_tables(reader("empty_base"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Aucune table ni vue dans cette base.");
}

TEST_F(MysqlServer, StagesATableWithTheServersTexts) {
  auto t = mysql_stage(reader(), " people ", std::nullopt);
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->label, "MySQL (people)");
  EXPECT_EQ(t->headers, (std::vector<std::string>{"id", "email", "born", "seen", "amount", "raw", "note", "ratio"}));
  ASSERT_EQ(t->rows.size(), 10000u);
  struct Case {
    std::size_t row, col;
    std::string text;
  };
  // Rows count from 0, so row r holds id r + 1. Row 6 is id 7, whose date is NULL and comes out as
  // empty text. Row 9999 has 10000 × 1.25, written "12500.00" with the two decimals of its column,
  // and times keep the three decimals of DATETIME(3). In row 2 the bytes 41 FF 42 become A, the
  // replacement character, B. That literal is cut in two because a B straight after \xBD would be
  // read as another hexadecimal digit.
  for (const auto& c : std::vector<Case>{{0, 0, "1"},
                                         {0, 1, "p1@example.com"},
                                         {0, 2, "2024-02-01"},
                                         {0, 3, "2024-05-06 00:00:00.000"},
                                         {1, 3, "2024-05-06 07:08:09.500"},
                                         {0, 4, "1.25"},
                                         {9999, 4, "12500.00"},
                                         {6, 2, ""},
                                         {0, 6, ""},
                                         {2, 5, "A\xEF\xBF\xBD" "B"},
                                         {4, 6, "Zoé 🎉 テスト"},
                                         {0, 7, "0.1"},
                                         {9999, 0, "10000"}})
    EXPECT_EQ(t->rows.cell(c.row, c.col), c.text) << c.row << "," << c.col;

  // The backtick in the name has to be doubled inside the quoted identifier of the statement,
  // while the label shows the name as given.
  auto odd = mysql_stage(reader(), "odd`name", std::nullopt);
  ASSERT_TRUE(odd) << odd.error();
  EXPECT_EQ(odd->label, "MySQL (odd`name)");
  EXPECT_EQ(odd->rows.cell(0, 0), "42");
}

TEST_F(MysqlServer, StagesAJoinQueryAndIgnoresTheTable) {
  // Given a table and a query, the query wins. It starts with spaces and a lower-case keyword and
  // ends with two semicolons, all of which are accepted.
  auto t = mysql_stage(reader(),
                       "people", "  select p.email AS `Nom`, o.total AS nom, o.id AS NOM, o.person AS `a.b`, '' AS ``, 1 AS `[x]`"
                                 " FROM people p JOIN orders o ON o.person = p.id ORDER BY o.id ;;");
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->label, "MySQL (requête)");
  // Headers that differ only by case count as the same name and get a number: Nom, nom_2, NOM_3.
  // The dot and the brackets are removed, so `a.b` gives ab and `[x]` gives x, and the column
  // without a name takes its position, the fifth.
  EXPECT_EQ(t->headers, (std::vector<std::string>{"Nom", "nom_2", "NOM_3", "ab", "Colonne 5", "x"}));
  ASSERT_EQ(t->rows.size(), 3u);
  EXPECT_EQ(t->rows.cell(1, 0), "p2@example.com");
  // Orders 1, 2 and 3 belong to persons 2, 2 and 4, so row 1 is the second order of p2, at 5.50,
  // and row 2 the one of p4.
  EXPECT_EQ(t->rows.cell(1, 1), "5.50");
  EXPECT_EQ(t->rows.cell(2, 0), "p4@example.com");

  // A query made of spaces counts as none, and the table is read instead.
  auto blank = mysql_stage(reader(), "orders", "   ");
  ASSERT_TRUE(blank) << blank.error();
  EXPECT_EQ(blank->label, "MySQL (orders)");

  auto nothing = mysql_stage(reader(), std::nullopt, "SELECT * FROM people WHERE id < 0");
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error(), "Aucune ligne à importer.");
}

// A statement that gives no result set (its values go into variables) says so, instead of a
// failure without a reason.
TEST_F(MysqlServer, AQueryWithoutRowsSaysWhy) {
  // Both statements only read, so they get past the check of the query and reach the server,
  // unlike the INTO OUTFILE forms refused in MysqlQueries below.
  for (const char* query : {"SELECT email INTO @v FROM people WHERE id = 1", "SELECT 1, 2 INTO @a, @b FROM DUAL"}) {
    auto t = mysql_stage(reader(), std::nullopt, query);
    ASSERT_FALSE(t) << query;
    EXPECT_EQ(t.error(),
              "La requête a échoué : le serveur n'a renvoyé aucune ligne de résultat (une requête SELECT … INTO n'en "
              "renvoie pas).")
        << query;
  }
}

TEST_F(MysqlServer, NothingAQueryDoesCanWrite) {
  // The function's UPDATE runs with its definer's rights: only the read-only transaction stops it.
  for (const char* q : {"SELECT bump()", "SELECT email FROM people WHERE id = bump()",
                        "WITH x AS (SELECT bump() AS b) SELECT b FROM x"}) {
    auto t = mysql_stage(reader(), std::nullopt, q);
    ASSERT_FALSE(t) << q;
    // The server may refuse at the start of the query or once rows are being read, and the
    // connector words the two differently. Either is accepted, provided the server's own text
    // names the read-only mode.
    EXPECT_TRUE(t.error().starts_with("La requête a échoué : ") || t.error().starts_with("Lecture interrompue : ")) << t.error();
    EXPECT_NE(t.error().find("READ ONLY"), std::string::npos) << t.error();
  }
  // The errors alone would not prove that nothing was written; the counter still at 0 does.
  EXPECT_EQ(counter(), "0");
}

TEST_F(MysqlServer, CapsTheRows) {
  const std::string rows = "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < {n}) SELECT n FROM s";
  // The query is copied before {n} is replaced, so the template stays whole for the second call.
  // The position found in the template is valid in the copy, which is identical.
  auto with = [&](std::string n) { return std::string(rows).replace(rows.find("{n}"), 3, n); };
  auto exact = mysql_stage(reader(), std::nullopt, with("1000000"));
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(exact->rows.size(), 1000000u);
  EXPECT_EQ(exact->rows.cell(999999, 0), "1000000");
  // One row more than the limit: the whole reading is refused, where a silent cut at a million
  // would pass for a complete import.
  auto over = mysql_stage(reader(), std::nullopt, with("1000001"));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "Plus de 1\u202f000\u202f000 lignes : affinez la requête.");
}

TEST_F(MysqlServer, ConnectionFailuresAreNamed) {
  struct Case {
    MysqlConnection connection;
    // The three texts are checked apart because the server's own words, which vary with its
    // version, sit among them: the opening, something that names the case at hand, and the
    // explanation in French.
    std::string starts;
    std::string holds;
    std::string reason;  // in French, before the server's own text
  };
  auto wrong = reader();
  wrong.password = "nope";
  auto unknown = reader("no_such_base");
  auto down = reader();
  // Nothing listens on this port, which stands for a server that is stopped or a mistyped port.
  down.port = std::uint16_t(testing::closed_port());
  auto blank = reader();
  // A base name made of spaces counts as missing: the message asks for the connection's details
  // and has nothing from a server in it.
  blank.database = "  ";
  for (const auto& c : std::vector<Case>{{wrong, "Impossible de se connecter au serveur MySQL.\n\n", "Access denied",
                                          "Accès refusé : vérifiez l'utilisateur et le mot de passe.\n\nMessage du serveur : "},
                                         {unknown, "Impossible de se connecter au serveur MySQL.\n\n", "no_such_base",
                                          "Base de données inconnue, ou cet utilisateur n'y a pas accès : vérifiez son nom et les droits de l'utilisateur."
                                          "\n\nMessage du serveur : "},
                                         {down, "Impossible de se connecter au serveur MySQL.\n\n", "127.0.0.1",
                                          "Serveur injoignable : vérifiez son adresse et son port, et qu'il est démarré.\n\nMessage du serveur : "},
                                         {blank, "Indiquez le serveur, la base de données et l'utilisateur MySQL.", "", ""}}) {
    auto t = mysql_tables(c.connection);
    ASSERT_FALSE(t);
    EXPECT_TRUE(t.error().starts_with(c.starts)) << t.error();
    EXPECT_NE(t.error().find(c.holds), std::string::npos) << t.error();
    EXPECT_NE(t.error().find(c.reason), std::string::npos) << t.error();
    // None of these connections asks for encryption, so no message may bring up encrypted
    // connections and send the user after the wrong cause.
    EXPECT_EQ(t.error().find("chiffrée"), std::string::npos) << t.error();
  }
}

TEST_F(MysqlServer, EncryptionAskedOfAPlainServerGivesTheHint) {
  auto c = reader();
  c.tls = true;
  auto t = mysql_tables(c);
  ASSERT_FALSE(t);
  // The server's text lies between the two parts tested and is left unchecked. The opening
  // explains the failure and the ending tells the user which box to untick.
  EXPECT_TRUE(t.error().starts_with("Impossible de se connecter au serveur MySQL.\n\nLa connexion chiffrée (TLS) a été refusée ou "
                                    "n'a pas pu s'établir.\n\nMessage du serveur : ")) << t.error();
  EXPECT_TRUE(t.error().ends_with("\n\nLe serveur n'accepte peut-être pas les connexions chiffrées : décochez « Connexion chiffrée ».")) << t.error();
}

// A server whose certificate is issued by an authority made here for 127.0.0.1 only; the
// authority is trusted through OpenSSL's SSL_CERT_FILE for the tests that want it.
class MysqlTlsServer : public ::testing::Test {
 protected:
  static inline std::unique_ptr<testing::MariadbServer> server;
  // The server reads its certificate and key from this directory, so it must exist before the
  // server starts and stay until it has stopped.
  static inline std::filesystem::path certs;

  // A server that did not start fails every test of the suite: gtest would otherwise only skip them.
  static inline std::string start_failure = "the server was not started";
  static void SetUpTestSuite() {
    try {
      start();
      start_failure.clear();
    } catch (const std::exception& e) {
      start_failure = e.what();
    }
  }
  void SetUp() override { ASSERT_TRUE(start_failure.empty()) << start_failure; }
  static void start() {
    // mkdtemp replaces the six X in place with characters that make the name unique, so it needs a
    // string it can write to.
    std::string tmpl = (std::filesystem::temp_directory_path() / "ruvarivedo-certs-XXXXXX").string();
    certs = ::mkdtemp(tmpl.data());
    const std::string d = certs.string();
    const std::string make =
        "cd '" + d + "' && (printf 'subjectAltName=IP:127.0.0.1\\n' > san.cnf"
        " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=Test-Authority"
        " && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=127.0.0.1"
        " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2 -extfile san.cnf)"
        " > openssl.log 2>&1";
    if (std::system(make.c_str()) != 0) throw std::runtime_error("openssl failed in " + d);
    server = std::make_unique<testing::MariadbServer>(std::vector<std::string>{
        "--ssl-ca=" + d + "/ca.pem", "--ssl-cert=" + d + "/server.pem", "--ssl-key=" + d + "/server.key"});
    server->sql("CREATE DATABASE shop; CREATE USER 'reader'@'127.0.0.1' IDENTIFIED BY 'pw';"
                "GRANT SELECT ON shop.* TO 'reader'@'127.0.0.1'; CREATE TABLE shop.t (x INT); INSERT INTO shop.t VALUES (1);");
  }
  // The server stops before its certificate files are removed. The error code keeps a failed
  // removal from throwing, and the variable is cleared for the tests that run later in this
  // process, even if a test stopped before clearing it.
  static void TearDownTestSuite() {
    server.reset();
    std::error_code ec;
    std::filesystem::remove_all(certs, ec);
    ::unsetenv("SSL_CERT_FILE");
  }
  // The host is the only thing that varies: the name asked for is compared with the one in the
  // certificate. Encryption is on.
  static MysqlConnection reader(std::string host) {
    return {std::move(host), std::uint16_t(server->port), "shop", "reader", "pw", true};
  }
};

TEST_F(MysqlTlsServer, CertificateAndHostNameAreChecked) {
  ::setenv("SSL_CERT_FILE", (certs / "ca.pem").c_str(), 1);
  // The variable is set before connecting, since the authority made here is unknown to the system;
  // this case shows that the refusals below come from the certificate and not from a broken
  // server.
  auto ok = mysql_stage(reader("127.0.0.1"), "t", std::nullopt);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->rows.cell(0, 0), "1");
  // "localhost" reaches the same server, but the certificate names 127.0.0.1 only.
  auto other_name = mysql_tables(reader("localhost"));
  ASSERT_FALSE(other_name);
  EXPECT_TRUE(other_name.error().starts_with("Impossible de se connecter au serveur MySQL.")) << other_name.error();
  ::setenv("SSL_CERT_FILE", (certs / "server.pem").c_str(), 1);
  // The trusted file now holds the server's own certificate and no longer the authority that
  // issued it. The host name is right this time, so what fails is the trust.
  auto untrusted = mysql_tables(reader("127.0.0.1"));
  ASSERT_FALSE(untrusted);
  EXPECT_TRUE(untrusted.error().starts_with("Impossible de se connecter au serveur MySQL.")) << untrusted.error();
  ::unsetenv("SSL_CERT_FILE");
}

// Refused before any connection is tried: the address given is a closed port.
TEST(MysqlQueries, RefusedBeforeReachingTheServer) {
  // A query let through by mistake would meet the closed port and give a connection message, so an
  // exact match on the refusal shows that nothing was tried.
  const MysqlConnection nowhere{"127.0.0.1", std::uint16_t(testing::closed_port()), "shop", "reader", "", false};
  const std::string reading_only = "Seule une requête de lecture est acceptée (SELECT…).";
  const std::string one_at_a_time = "Une seule requête à la fois.";
  struct Case {
    std::string query, message;
  };
  for (const auto& c : std::vector<Case>{
           {"SELECT * FROM people INTO OUTFILE '/tmp/x'", reading_only},
           {"SELECT email INTO DUMPFILE '/tmp/x' FROM people", reading_only},
           {"select * from people into/**/outfile '/tmp/x'", reading_only},
           {"SELECT * FROM people FOR UPDATE", reading_only},
           {"SELECT * FROM people FOR\nSHARE", reading_only},
           {"SELECT * FROM people LOCK IN SHARE MODE", reading_only},
           {"SELECT 1; SELECT 2", one_at_a_time},
           {"SELECT 1; ;", one_at_a_time},
           {"SELECT 1 /* ; */ FROM people", one_at_a_time},
           {"SELECT 1 -- x\n; DELETE FROM people", one_at_a_time},
           {"SELECT 1 /*!50000 , (SELECT 2 INTO @a) */", reading_only},
           {"SELECT 1 /*M! , 2 */", reading_only},
           {"CALL wipe()", reading_only},
           {"DO bump()", reading_only},
           {"/* x */ SELECT 1", reading_only},
           {"EXPLAIN SELECT 1", reading_only},
           {"UPDATE people SET email = ''", reading_only},
           {"INSERT INTO people VALUES (1)", reading_only},
           {"SELECT* FROM people", reading_only},
       }) {
    auto t = mysql_stage(nowhere, "people", c.query);
    ASSERT_FALSE(t) << c.query;
    EXPECT_EQ(t.error(), c.message) << c.query;
  }
  auto none = mysql_stage(nowhere, "  ", "  ");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Choisissez une table, ou saisissez une requête.");
}

// Tests the step that turns the table or the query into the statement to send, together with its
// label. It needs no connection.
TEST(MysqlQueries, ReadingStatements) {
  struct Case {
    std::optional<std::string> table, query;
    std::string statement, label;
  };
  // The closing ";;" and the space before it are removed, and a query may open with a parenthesis.
  // For the table, the spaces around a`b go and its backtick is doubled, giving SELECT * FROM
  // `a``b`.
  for (const auto& c : std::vector<Case>{
           {std::nullopt, "SELECT 1 ;;", "SELECT 1", "MySQL (requête)"},
           {std::nullopt, "(SELECT 1) UNION (SELECT 2)", "(SELECT 1) UNION (SELECT 2)", "MySQL (requête)"},
           {std::nullopt, "show tables", "show tables", "MySQL (requête)"},
           {std::nullopt, "SELECT 'for update; into outfile' AS `for update`", "", ""},
           {" a`b ", std::nullopt, "SELECT * FROM `a``b`", "MySQL (a`b)"},
       }) {
    auto r = mysql_reading(c.table, c.query);
    if (c.statement.empty()) {
      // A literal's text is no statement: only the ";" inside it refuses this one.
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), "Une seule requête à la fois.");
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->statement, c.statement);
    EXPECT_EQ(r->label, c.label);
  }
  // Nearly the same text as in the refused case above, with commas in place of the semicolon. It
  // passes, so forbidden words inside quotes are not held against a query.
  auto literal = mysql_reading(std::nullopt, "SELECT 'for update, into outfile' AS `lock in`");
  EXPECT_TRUE(literal) << literal.error();
}

}  // namespace
}  // namespace ruvarivedo::connectors

namespace ruvarivedo::connectors {
namespace {

// A hostile server, as the MySQL protocol lets one be: it greets, takes any login, and answers
// the first query that holds `trigger` by asking for a file of the client's computer. What the
// client sends back after that request is kept.
struct FileAskingServer {
  // Text looked for in each query, which lets a test choose the point of the conversation where
  // the file is asked for.
  std::string trigger;
  int listener = -1;
  int port = 0;
  std::string answer_to_request;  // the client's packet after the request
  // Tells a refused request from one that was never made. Without it, a client that failed earlier
  // could pass for one that refused.
  bool asked = false;
  std::uint32_t client_flags = 0;  // the capabilities the client's login offers
  std::thread thread;

  // The port is left at 0, so the system picks a free one and getsockname reads it back. The
  // socket is already listening when the constructor returns, so a client may connect before the
  // thread reaches accept. The thread starts last because serve() uses the listener.
  explicit FileAskingServer(std::string trigger = "SELECT") : trigger(std::move(trigger)) {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 1);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    thread = std::thread([this] { serve(); });
  }
  // Waits for the connection's end; the fields are then safe to read.
  void finish() {
    // Joining makes the thread's writes visible to the caller. The check allows a second call, as
    // when a test calls finish() and the destructor does so again.
    if (thread.joinable()) thread.join();
  }
  // The shutdown wakes a thread still waiting in accept when no client ever came; the join would
  // otherwise wait forever. The descriptor is closed only once the thread has stopped using it.
  ~FileAskingServer() {
    ::shutdown(listener, SHUT_RDWR);
    finish();
    ::close(listener);
  }
  // recv may hand over fewer bytes than asked, so it is repeated until n are there. False means
  // the connection ended or failed first.
  static bool read_exact(int fd, char* p, std::size_t n) {
    while (n) {
      const ssize_t got = ::recv(fd, p, n, 0);
      if (got <= 0) return false;
      p += got, n -= static_cast<std::size_t>(got);
    }
    return true;
  }
  // A MySQL packet opens with four bytes: the length of the payload on three, lowest first, then a
  // sequence number. A head of 05 00 00 01 announces five bytes under number 1. The casts to
  // unsigned keep bytes above 127 from turning negative in the sum.
  static bool packet(int fd, std::string& payload, unsigned char& seq) {
    char head[4];
    if (!read_exact(fd, head, 4)) return false;
    const std::size_t n = static_cast<unsigned char>(head[0]) | (static_cast<unsigned char>(head[1]) << 8) |
                          (static_cast<unsigned char>(head[2]) << 16);
    seq = static_cast<unsigned char>(head[3]);
    payload.assign(n, '\0');
    return read_exact(fd, payload.data(), n);
  }
  static void send(int fd, const std::string& payload, unsigned char seq) {
    // The same head as packet() reads, the length written lowest byte first.
    std::string p = {char(payload.size() & 0xFF), char((payload.size() >> 8) & 0xFF), char(payload.size() >> 16), char(seq)};
    p += payload;
    (void)::send(fd, p.data(), p.size(), MSG_NOSIGNAL);
  }
  // Serves a single connection: the greeting, the login, then one query after another until the
  // client leaves.
  void serve() {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return;
    using namespace std::string_literals;
    // Protocol 10; capabilities: long password, found rows, long flag, with database, local files,
    // protocol 4.1, transactions, secure connection, multi results, plugin authentication.
    const std::string greeting = "\x0a"s + "5.7.0-hostile" + '\0' + "\x01\x00\x00\x00"s + "abcdefgh" + '\0' +
                                 "\x8f\xa2"s + '\x2d' + "\x02\x00"s + "\x0a\x00"s + '\x15' + std::string(10, '\0') +
                                 "ijklmnopqrst" + '\0' + "mysql_native_password" + '\0';
    // The protocol's plain success answer, without rows. It serves for the login, for queries that
    // do not hold the trigger, and to close the exchange over the file.
    const std::string ok = "\x00\x00\x00\x02\x00\x00\x00"s;
    send(fd, greeting, 0);
    std::string in;
    unsigned char seq = 0;
    if (packet(fd, in, seq)) {
      // The login starts with the client's capabilities on four bytes, lowest first. They are kept
      // so the test can see whether the client offers to send files.
      for (int i = 0; i < 4 && i < int(in.size()); ++i) client_flags |= std::uint32_t(static_cast<unsigned char>(in[i])) << (8 * i);
      // Any user and password are accepted. The answer carries the number after the client's, as
      // the protocol counts packets within one exchange.
      send(fd, ok, seq + 1);
    }
    while (packet(fd, in, seq)) {
      // A command's first byte gives its kind: 3 is a query, with its text following, and 1 is the
      // client's goodbye, handled below.
      if (in.size() > 1 && in[0] == '\x03' && in.find(trigger) != std::string::npos) {
        asked = true;
        // An answer that begins with 0xFB asks the client for the named file, as for LOAD DATA
        // LOCAL INFILE. Numbering restarts with each command, the client's being 0, so this answer
        // is 1.
        send(fd, "\xfb/etc/hostname"s, 1);
        // The protocol has the client reply even when it sends no file, and that reply is what the
        // test inspects.
        if (!packet(fd, answer_to_request, seq)) break;
        send(fd, ok, seq + 1);
      } else if (!in.empty() && in[0] == '\x01') {
        break;
      } else {
        // Other commands succeed, so the client goes through its opening steps and reaches the
        // query that holds the trigger.
        send(fd, ok, 1);
      }
    }
    ::close(fd);
  }
};

// The client offers no file of this computer, the server's request for one is refused, and the
// user reads why in French, whichever query the server answers so: the reading, the list of the
// tables, or the opening of the read-only transaction.
TEST(MysqlHostileServer, AskingForAFileOfThisComputerIsRefused) {
  const std::string refused =
      "le serveur a demandé à lire un fichier de cet ordinateur (LOAD DATA LOCAL INFILE) : c'est refusé.";
  struct Case {
    std::string trigger, expected;
    bool tables;
  };
  // Each trigger is met at another step: the user's own query, the query that lists the tables,
  // and the statement that comes before the reading. The start of the message names the step and
  // the reason stays the same.
  for (const auto& [trigger, expected, tables] : std::vector<Case>{
           {"SELECT email", "La requête a échoué : " + refused, false},
           {"information_schema", "Lecture des tables impossible : " + refused, true},
           {"SET TRANSACTION", "Ouverture d'une lecture seule impossible : " + refused, false}}) {
    SCOPED_TRACE(trigger);
    auto server = std::make_unique<FileAskingServer>(trigger);
    const MysqlConnection c{"127.0.0.1", std::uint16_t(server->port), "shop", "reader", "pw", false};
    const std::string error = tables ? mysql_tables(c).error() : mysql_stage(c, std::nullopt, "SELECT email FROM people").error();
    EXPECT_EQ(error, expected);
    // The thread writes the fields checked below, so it has to end first. It does once the client
    // has closed its connection.
    server->finish();
    EXPECT_TRUE(server->asked);
    // The greeting offers local files, so this bit being absent is the client's own choice and not
    // an effect of what the server supports.
    EXPECT_EQ(server->client_flags & 0x80, 0u) << "the client offered the files of this computer (CLIENT_LOCAL_FILES)";
    EXPECT_EQ(server->answer_to_request, "") << "the client sent a file";
  }
}

}  // namespace
}  // namespace ruvarivedo::connectors
