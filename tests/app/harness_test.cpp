// The headless harness as scripts and the benchmarks drive it: the real ruvarivedo-call, one JSON
// request a line in, one reply a line out, with its folders in a fresh temporary home.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "options/options_records.hpp"
#include "options/net_fixtures.hpp"
#include "support/files.hpp"
#include "support/temp_home.hpp"
#include "live_harness.hpp"
#include "support/checkout.hpp"

extern char** environ;

namespace ruvarivedo::app {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using ruvarivedo::testing::slurp;

// Runs the harness once over `requests` (one per line) and returns its reply lines.
std::vector<std::string> run_harness(const ruvarivedo::testing::TempHome& home, const std::vector<std::string>& requests) {
  // The names are fixed, so a second run in the same home overwrites the requests and replies of
  // the first.
  auto in = home.root / "requests.jsonl";
  auto out = home.root / "replies.jsonl";
  {
    // The stream closes at the end of this block, which flushes the requests before the harness
    // starts reading them.
    std::ofstream f(in, std::ios::binary);
    for (const auto& r : requests) f << r << "\n";
  }
  // The harness reads the file to its end and exits, and std::system waits for that. Errors go to
  // a separate file so they cannot mix with the reply lines, and the quotes keep a path with
  // spaces in one piece.
  std::string command = "'" + testing::binary_dir() + "/ruvarivedo-call' < '" + in.string() + "' > '" + out.string() +
                        "' 2> '" + (home.root / "stderr.txt").string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0) << slurp(home.root / "stderr.txt");
  std::vector<std::string> lines;
  std::istringstream replies(slurp(out));
  for (std::string l; std::getline(replies, l);) lines.push_back(l);
  return lines;
}

TEST(Harness, UnknownNamesAnswerTheExactLineInEitherLanguage) {
  ruvarivedo::testing::TempHome home;
  // All seven requests go to one process, so a language set by one of them applies to those that
  // follow.
  auto replies = run_harness(home, {
                                       R"({"cmd":"nope"})",
                                       R"({"cmd":"Doc_info"})",
                                       R"({"cmd":"I18N_SET","args":{"locale":"en"}})",
                                       R"({"cmd":"i18n_set","args":{"locale":"en-GB"}})",
                                       R"({"cmd":"nope"})",
                                       R"({"cmd":"i18n_set","args":{"locale":"fr"}})",
                                       R"({"cmd":"nope"})",
                                   });
  // Stops here on a wrong count, since the lines below index into the replies.
  ASSERT_EQ(replies.size(), 7u);
  EXPECT_EQ(replies[0], R"({"error":"Opération inconnue : nope"})");
  EXPECT_EQ(replies[1], R"({"error":"Opération inconnue : Doc_info"})");
  // Command names match by exact case, so this request changes no language.
  EXPECT_EQ(replies[2], R"({"error":"Opération inconnue : I18N_SET"})");
  // The region is dropped: en-GB is accepted and answered as en.
  EXPECT_EQ(replies[3], R"({"ok":"en"})");
  EXPECT_EQ(replies[4], R"({"error":"Unknown operation: nope"})");
  EXPECT_EQ(replies[5], R"({"ok":"fr"})");
  EXPECT_EQ(replies[6], R"({"error":"Opération inconnue : nope"})");
}

TEST(Harness, OptionsRoundTripAndTheFileHoldsTheNormalisedForm) {
  ruvarivedo::testing::TempHome home;
  const auto file = home.root / "config/com.rovure.ruvarivedo/options.json";
  // Holds values that are not in their stored form: the startup page recents becomes home, 0
  // months becomes 1, and the spaces around the host and the user name go.
  json options = {{"startup", "recents"},
                  {"campaignsFolder", "/home/u/Campagnes"},
                  {"anonymize", {{"enabled", true}, {"months", 0}}},
                  {"diagnosticLog", true},
                  {"proxy", {{"mode", "manual"}, {"kind", "socks5"}, {"host", " proxy.lan "}, {"port", 1080},
                             {"auth", true}, {"username", " bob "}}}};
  // Differs from the accepted options by the host alone, so the refusal can only come from there.
  json colon = options;
  colon["proxy"]["host"] = "proxy.lan:3128";
  // The options with the colon are sent twice, before and after the switch to English, to get the
  // same refusal in both languages. The final options_get shows what is left after them.
  auto replies = run_harness(home, {
                                       json{{"cmd", "options_set"}, {"args", {{"options", options}, {"proxyPassword", "s3cret"}}}}.dump(),
                                       R"({"cmd":"options_get"})",
                                       json{{"cmd", "options_set"}, {"args", {{"options", colon}}}}.dump(),
                                       R"({"cmd":"i18n_set","args":{"locale":"en"}})",
                                       json{{"cmd", "options_set"}, {"args", {{"options", colon}}}}.dump(),
                                       R"({"cmd":"options_get"})",
                                   });
  ASSERT_EQ(replies.size(), 6u);
  auto set = json::parse(replies[0]);
  ASSERT_TRUE(set.contains("ok")) << replies[0];
  // Reading the options back gives the same whole reply as setting them, including the folders and
  // the password flag.
  EXPECT_EQ(json::parse(replies[1]), set);
  EXPECT_EQ(set["ok"]["hasProxyPassword"], true);
  EXPECT_EQ(set["ok"]["logDir"], (home.root / "data/com.rovure.ruvarivedo/logs").string());

  options::AppOptions want;
  want.startup = "home";
  want.campaignsFolder = "/home/u/Campagnes";
  // The third value was not in the request and comes out true.
  want.anonymize = {true, 1, true};
  want.diagnosticLog = true;
  want.proxy = {"manual", "socks5", "proxy.lan", 1080, true, "bob"};
  EXPECT_EQ(set["ok"]["options"], json(want));
  // Compared as text, so the layout of the file counts here, whereas the JSON comparison above
  // ignores key order.
  EXPECT_EQ(slurp(file), options::options_file_text(want));
  // No temporary file may stay beside the options once they are written.
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

  // A host holding its own ":" is refused in either language, and nothing changes.
  EXPECT_EQ(replies[2],
            R"({"error":"Serveur de proxy invalide : indiquez seulement son nom ou son adresse (sans http://)."})");
  EXPECT_EQ(replies[4], R"({"error":"Invalid proxy server: enter only its name or address (without http://)."})");
  // Equal to the first reply as a whole, so the password is still held although the refused
  // requests carried none.
  EXPECT_EQ(json::parse(replies[5]), set);
  EXPECT_EQ(slurp(file), options::options_file_text(want));

  // The password went to the credential store only: not in the file, not in a reply, not in the log.
  EXPECT_EQ(slurp(file).find("s3cret"), std::string::npos);
  for (const auto& r : replies) EXPECT_EQ(r.find("s3cret"), std::string::npos) << r;
  auto log = slurp(home.root / "data/com.rovure.ruvarivedo/logs/ruvarivedo.log");
  // The line is in French because the options were accepted before the language changed.
  EXPECT_NE(log.find("options enregistrées (proxy : manual)"), std::string::npos) << log;
  EXPECT_EQ(log.find("s3cret"), std::string::npos);
}

// "2.50.1": three numbers, the first 2 (WebKitGTK 4.1 API).
bool is_version(const std::string& v) {
  int parts = 0;
  std::size_t digits = 0;
  // The dot added at the end closes the last number through the same branch as the others:
  // "2.50.1" is read as "2.50.1." and gives three parts.
  for (char c : v + ".") {
    if (c == '.') {
      // A dot with no digit before it means an empty number, as in "2..1" or an empty string.
      if (digits == 0) return false;
      ++parts;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      ++digits;
    } else {
      // Any other character refuses the text, so "2.50.1-rc" is no version.
      return false;
    }
  }
  // The dot in the prefix matters: "20.1.1" has three parts but does not start with "2.".
  return parts == 3 && v.starts_with("2.");
}

TEST(Harness, AppInfoReportsLinuxAndWebKitGtk) {
  ruvarivedo::testing::TempHome home;
  auto replies = run_harness(home, {R"({"cmd":"app_info"})"});
  ASSERT_EQ(replies.size(), 1u);
  auto info = json::parse(replies[0]);
  ASSERT_TRUE(info.contains("ok")) << replies[0];
  auto os = info["ok"]["os"].get<std::string>();
  // "Linux (" and ")" make 8 characters, so a longer text has something between the parentheses.
  EXPECT_TRUE(os.starts_with("Linux (") && os.ends_with(")") && os.size() > 8) << os;
  // The WebKitGTK the windows render with is installed with the application.
  ASSERT_TRUE(info["ok"]["webview"].is_string()) << replies[0];
  EXPECT_TRUE(is_version(info["ok"]["webview"].get<std::string>())) << info["ok"]["webview"];
  // Compared in full, so a change of the application's version has to be made here too.
  EXPECT_EQ(info["ok"]["userAgent"], "Ruvarivedo/11.0.1 (linux; Desktop/11.0.1)");
  EXPECT_EQ(info["ok"]["dataDir"], (home.root / "config/com.rovure.ruvarivedo").string());
}

TEST(Harness, DeepOrHugeRequestsGetAnErrorLineAndTheNextOneIsAnswered) {
  ruvarivedo::testing::TempHome home;
  // 200,000 bytes in all, well under the 2 MiB limit set below, so this line is refused for its
  // depth and not for its length.
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  std::string huge = R"({"cmd":"doc_info","args":{"pad":")";
  // Brings the text to 2,097,153 bytes, one more than 2 MiB, whatever the length of the opening
  // part. The closing characters added below then take it to 2,097,156.
  huge += std::string((std::size_t(2) << 20) - huge.size() + 1, 'x');
  ::setenv("RUVARIVEDO_CALL_MAX_LINE_MIB", "2", 1);
  huge += R"("}})";
  // The harness inherits the limit from this process's environment through std::system. An
  // ordinary request follows each kind of refusal, to show that reading resumes at the next line.
  auto replies = run_harness(home, {
                                       deep,
                                       R"({"cmd":"doc_new"})",
                                       R"({"cmd":"setting_set","args":{"key":"grid","value":)" + deep + "}}",
                                       huge,
                                       R"({"cmd":"nope"})",
                                       R"({"cmd":"i18n_set","args":{"locale":"en"}})",
                                       std::string(10, '{'),
                                   });
  ::unsetenv("RUVARIVEDO_CALL_MAX_LINE_MIB");
  ASSERT_EQ(replies.size(), 7u);
  // 128 brackets are allowed, so the one in column 129 is the first too many.
  EXPECT_EQ(replies[0], R"({"error":"Requête illisible : nesting deeper than 128 levels at line 1, column 129"})");
  EXPECT_TRUE(json::parse(replies[1]).contains("ok")) << replies[1];
  // The 50 characters before the value already open two objects, which leaves 126 brackets, in
  // columns 51 to 176. The next one, in column 177, is refused.
  EXPECT_EQ(replies[2], R"({"error":"Requête illisible : nesting deeper than 128 levels at line 1, column 177"})");
  // The figure in the message is the limit from the environment.
  EXPECT_EQ(replies[3], R"({"error":"Requête trop longue : plus de 2 Mio, elle est ignorée."})");
  EXPECT_EQ(replies[4], R"({"error":"Opération inconnue : nope"})");
  // Ten opening braces fail at the second one, where an object key has to come. The text is
  // English because the request before it changed the language.
  EXPECT_EQ(replies[6],
            R"({"error":"Unreadable request: parse error at line 1, column 2: syntax error while parsing object key - )"
            R"(unexpected '{'; expected string literal"})");
}

// Rows read from the request text straight into the insert land as the same rows read through
// the whole-request parse (an escaped key sends the second list that way), and a refusal inside
// the rows still answers as that parse does.
TEST(Harness, InsertedRowsAreTheSameWhicheverWayTheRequestIsRead) {
  ruvarivedo::testing::TempHome home;
  // The rows cover the awkward cases: escapes and a surrogate pair, a column given twice, a column
  // that does not exist, an address given twice and one that is no address.
  const std::string rows_a =
      R"([{"email":"a-un@exemple.fr","values":[[1,"Dupont"],[2,"\u00c9lise \"la\" \ud83d\ude00"]],"consent":true},)"
      R"({"email":"a-deux@exemple.fr","values":[[2,"x"],[99,"colonne inconnue"],[2,"y"]]},)"
      R"({"email":"a-un@exemple.fr","consent":false},{"email":"a-pas une adresse","values":[]}])";
  std::string rows_b = rows_a;
  // Turns each address starting with a- into one starting with b-, so the second list does not
  // repeat the addresses of the first. The search finds the quote, ++at steps onto the letter, and
  // the next search starts there, past the quote, so it cannot find the same place again.
  for (std::size_t at = 0; (at = rows_b.find("\"a-", at)) != std::string::npos;) rows_b[++at] = 'b';
  auto replies = run_harness(home, {
                                       R"({"cmd":"doc_new"})",
                                       R"({"cmd":"rows_insert","args":{"rows":)" + rows_a + "}}",
                                       R"({"cmd":"rows_insert","args":{"r\u006fws":)" + rows_b + "}}",
                                       R"({"cmd":"view_rows","args":{"offset":0,"limit":100}})",
                                       R"({"cmd":"rows_insert","args":{"rows":[{"email":"c","values":[[1.5,"x"]]}]}})",
                                       R"({"cmd":"rows_insert","args":{"rows":[{"email":"c","values":[[1,"x"]]},]}})",
                                   });
  ASSERT_EQ(replies.size(), 6u);
  auto first = json::parse(replies[1]), second = json::parse(replies[2]);
  ASSERT_TRUE(first.contains("ok")) << replies[1];
  ASSERT_TRUE(second.contains("ok")) << replies[2];
  // The repeated address and the invalid one get their rows too: nothing is dropped.
  EXPECT_EQ(first["ok"]["ids"].size(), 4u);
  EXPECT_EQ(first["ok"]["index"], 0);
  // The position of the first new row: the first list took 0 to 3.
  EXPECT_EQ(second["ok"]["index"], 4);
  auto rows = json::parse(replies[3])["ok"];
  ASSERT_EQ(rows.size(), 8u) << replies[3];
  // Row i of the first list sits four places before its twin. Their addresses differ by the first
  // letter only, which substr(1) leaves out.
  for (std::size_t i = 0; i < 4; ++i) {
    auto a = rows[i], b = rows[i + 4];
    EXPECT_EQ(a["email"].get<std::string>().substr(1), b["email"].get<std::string>().substr(1));
    for (const char* key : {"values", "consent", "state"}) EXPECT_EQ(a[key], b[key]) << key << " of row " << i;
  }
  // The escapes are decoded, and the surrogate pair becomes a single character.
  EXPECT_EQ(rows[0]["values"], json::array({"Dupont", "Élise \"la\" 😀"}));
  // The first column was not given and reads as empty, the last of the two values for column 2
  // wins, and column 99 leaves no trace.
  EXPECT_EQ(rows[1]["values"], json::array({"", "y"}));
  EXPECT_EQ(replies[4], R"({"error":"Paramètres invalides : invalid type: floating point `1.5`, expected i64"})");
  // Column 71 is the bracket after the trailing comma. The position counts from the start of the
  // request, not of the rows.
  EXPECT_EQ(replies[5], R"({"error":"Requête illisible : parse error at line 1, column 71: syntax error while parsing )"
                       R"(value - unexpected ']'; expected '[', '{', or a literal"})");
}

// Tries a real connection on the loopback address. Without a listener it fails at once, so it can
// be polled, but each success is a connection the listener sees arrive and close without a
// request.
bool port_listens(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(std::uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

TEST(Harness, RequestsWithAnIdRunAlongsideAndAnswerWhenDone) {
  ruvarivedo::testing::TempHome home;
  int port = ruvarivedo::testing::free_port();
  // With /bin/true as the browser nothing comes back to the port, so the sign-in stays pending
  // until it is cancelled.
  LiveHarness h({"RUVARIVEDO_BROWSER=/bin/true"});
  json config = {{"issuerUrl", "http://127.0.0.1:9"}, {"clientId", "c"}, {"redirectPort", port}};
  h.send(json{{"id", 7}, {"app", "auth_login"}, {"args", {{"config", config}}}}.dump());
  // The sign-in now waits for the browser on its port; the next requests do not wait for it.
  for (int i = 0; i < 500 && !port_listens(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop above gives up after 500 tries 10 ms apart, about five seconds, and this line then
  // reports it.
  ASSERT_TRUE(port_listens(port));
  // Sent without an id while the sign-in is still pending, and its reply has to come first.
  h.send(R"({"cmd":"nope"})");
  EXPECT_EQ(h.reply(), R"({"error":"Opération inconnue : nope"})");
  // The port opens an instant before the sign-in can be cancelled: cancel until it ends.
  std::optional<std::string> login;
  // Stops as soon as the sign-in has answered, or after 100 cancellations.
  for (int i = 0; i < 100 && !login; ++i) {
    h.send(R"({"id":"stop","app":"auth_cancel"})");
    // Reads until 100 ms pass in silence, so the replies of one round are taken before the next
    // cancellation goes out.
    while (auto r = h.reply_within(100)) {
      // The cancellations' own replies share the stream and are skipped, so whatever remains is
      // the sign-in's.
      if (*r == R"({"id":"stop","ok":null})") continue;
      login = *r;
    }
  }
  // The id comes back as the number that was sent, after error because the keys are sorted.
  EXPECT_EQ(login, R"({"error":"Connexion annulée.","id":7})");
  h.send(R"({"id":[1],"cmd":"doc_info"})");
  // An id that is neither text nor a whole number cannot be echoed, so the refusal carries none.
  EXPECT_EQ(h.reply(), R"({"error":"Requête invalide : « id » doit être un texte ou un entier."})");
  EXPECT_EQ(h.finish(), 0);
}

}  // namespace
}  // namespace ruvarivedo::app
