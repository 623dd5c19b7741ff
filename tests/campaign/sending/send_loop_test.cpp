// The send loop against the sandbox: a request that may have gone out unanswered, the credit
// check of a sending in batches, and the tracking account the sending fixes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <set>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "account/api_client.hpp"
#include "campaign/bodies/sandbox_fixture.hpp"
#include "campaign/sending/lists_before_send.hpp"
#include "campaign/sending/send_loop.hpp"
#include "campaign/store/document/build_doc_info.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "campaign/store/file/doc_lock.hpp"
#include "platform/file_lock.hpp"
#include "support/waiting.hpp"

namespace ruvarivedo::sending {
namespace {

using json = nlohmann::json;

using ruvarivedo::testing::wait_until;

// Waits until the sandbox has received at least `requests` sending requests with `running` of them
// (at least, or exactly when `exactly`) still unanswered; false when it stops answering or past
// the deadline.
bool service_reached(int port, int requests, int running, bool exactly = false) {
  httplib::Client c("127.0.0.1", port);
  bool answers = true;
  const bool reached = wait_until([&] {
    auto r = c.Get("/sandbox/send-count");
    if (!r) return !(answers = false);
    auto n = json::parse(r->body);
    const int now = n["running"].get<int>();
    return n["requests"].get<int>() >= requests && (exactly ? now == running : now >= running);
  });
  return reached && answers;
}

struct SendLoop : testing::SandboxBodiesFixture {
  void prepare() override {
    session->validate_sender("demo@rovure.example");
    ok("doc_new");
    insert({"a@x.fr", "b@x.fr", "c@x.fr", "d@x.fr", "e@x.fr"});
    ok("message_set", {{"message", {{"fromEmail", "demo@rovure.example"}, {"fromName", "D"}, {"replyTo", nullptr},
                                    {"subject", "S"}, {"html", "<p>x</p>"}}}});
    ok("test_addresses_set", {{"emails", {"t@x.fr"}}});
  }
  void TearDown() override { account::set_api_timeout_for_tests(0); }
  void control(const std::string& path, json body) {
    httplib::Client c("127.0.0.1", session->sandbox->port);
    auto r = c.Post(path, body.dump(), "application/json");
    ASSERT_TRUE(r && r->status == 204);
  }
  json state() { return ok("send_state"); }
  // Starts a real sending on a thread of its own, for the caller to join, and returns once it posts
  // its requests; a thread already joined when the sending ended first.
  std::thread start_posting() {
    sending_over = false;
    std::thread sender([this, own = ctx] {
      auto sent = run_apart(own, "send_campaign", {{"mode", "real"}});
      EXPECT_TRUE(sent) << sent.error().message;
      sending_over = true;
    });
    bool posting = false;
    const bool settled = wait_until([&] {
      auto p = ok("send_progress");
      posting = p.is_object() && p["phase"] == "send";
      return posting || sending_over;
    });
    if (posting) return sender;
    sender.join();
    ADD_FAILURE() << (settled ? "the sending ended before it posted" : "the sending never posted");
    return {};
  }
  std::atomic<bool> sending_over{false};
};

TEST_F(SendLoop, AnUnansweredRequestMarksItsRecipientsSentOnlyForARealSending) {
  // Two seconds leave the other calls of a sending room on a loaded machine; the faulty answers
  // come well after that.
  account::set_api_timeout_for_tests(2);
  control("/sandbox/send-faults", {{"kind", "timeout"}, {"ms", 6000}, {"count", 2}});
  // A test marks nobody, so it gives none of the advice about marks meant for a real sending.
  auto t = error("send_campaign", {{"mode", "test"}});
  EXPECT_NE(t.find("n'a pas confirmé l'envoi du test"), std::string::npos) << t;
  EXPECT_EQ(t.find("Marquer"), std::string::npos) << t;
  EXPECT_EQ(state()["selection"]["alreadySent"], 0);
  auto e = error("send_campaign", {{"mode", "real"}});
  // The sandbox recorded the request before it stopped answering: the sending takes its id, and
  // the message says that once, without the advice for a request that may not have left.
  EXPECT_TRUE(e.starts_with("Le service a reçu cette demande (envoi ")) << e;
  EXPECT_NE(e.find("sans en donner de réponse lisible ("), std::string::npos) << e;
  EXPECT_NE(e.find(") : ses 5 destinataires sont marqués « envoyé » et ne seront pas contactés de nouveau."),
            std::string::npos)
      << e;
  EXPECT_EQ(e.find("n'a pas confirmé"), std::string::npos) << e;
  auto s = state();
  EXPECT_EQ(s["selection"]["alreadySent"], 5);
  EXPECT_EQ(s["sendings"][0]["status"], "partial");
  EXPECT_FALSE(s["sendings"][0]["apiSendingId"].is_null());
  EXPECT_EQ(s["sendings"][0]["error"], e);
  // Nothing is posted a second time: there is nobody left to send to.
  account::set_api_timeout_for_tests(0);
  EXPECT_EQ(error("send_campaign", {{"mode", "real"}}), "Aucun destinataire à envoyer avec les filtres actuels.");
}

// The emails of every recipient the sandbox received, in order.
std::vector<std::string> received_emails(int port) {
  httplib::Client c("127.0.0.1", port);
  auto r = c.Get("/sandbox/send-received");
  std::vector<std::string> out;
  if (r)
    for (const auto& e : json::parse(r->body)) out.push_back(e["email"]);
  return out;
}

// The sending's kind is one of two words: any other, a typo included, is refused before anything
// is asked or posted, where it would once have sent for real without the guards of a real sending.
TEST_F(SendLoop, AModeOtherThanTestOrRealIsRefusedAndPostsNothing) {
  for (const char* mode : {"Real", "now", "", "REAL"}) {
    EXPECT_EQ(error("send_campaign", {{"mode", mode}}),
              fmt::format("Paramètres invalides : unknown variant `{}`, expected `test` or `real`", mode));
  }
  EXPECT_TRUE(received_emails(session->sandbox->port).empty());
  EXPECT_EQ(state()["selection"]["alreadySent"], 0);
}

TEST_F(SendLoop, AnAnswerOfTheWrongShapeIsAnUnconfirmedRequest) {
  // 0: {}, 1: an array, 2: an object with the id and no lists.
  for (int shape : {0, 1, 2}) {
    SCOPED_TRACE(shape);
    ok("doc_new");
    insert({"a@x.fr", "b@x.fr", "c@x.fr", "d@x.fr", "e@x.fr"});
    ok("message_set", {{"message", {{"fromEmail", "demo@rovure.example"}, {"fromName", "D"}, {"replyTo", nullptr},
                                    {"subject", "S"}, {"html", "<p>x</p>"}}}});
    ok("setting_set", {{"key", "batches"}, {"value", {{"enabled", true}, {"size", 2}, {"intervalMinutes", 15}}}});
    // A name of its own: untitled campaigns of other tests sent in the same minute share theirs.
    ok("setting_set", {{"key", "trackingCampaignName"}, {"value", "Forme " + std::to_string(shape) + " " + store::new_token()}});
    const auto before = received_emails(session->sandbox->port).size();
    control("/sandbox/send-faults", {{"kind", "delay"}, {"ms", 0}, {"count", 1}});
    control("/sandbox/send-faults", {{"kind", "shape"}, {"ms", shape}, {"count", 1}});
    auto first = ok("send_campaign", {{"mode", "real"}});
    EXPECT_EQ(first["result"]["ok"], 2);
    // Whether the service is found to hold the request or not, one account of it.
    const std::string said = first["result"]["error"];
    const bool held = said.find("sans en donner de réponse lisible (Réponse inattendue) : ses 2 destinataires sont "
                                "marqués") != std::string::npos;
    const bool unconfirmed = said.find("n'a pas confirmé l'envoi à 2 destinataires (Réponse inattendue)") != std::string::npos;
    EXPECT_TRUE(held != unconfirmed) << said;
    EXPECT_EQ(first["send"]["selection"]["alreadySent"], 4);
    auto second = ok("send_campaign", {{"mode", "real"}});
    EXPECT_EQ(second["result"]["ok"], 1);
    auto got = received_emails(session->sandbox->port);
    std::vector<std::string> now(got.begin() + std::ptrdiff_t(before), got.end());
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, (std::vector<std::string>{"a@x.fr", "b@x.fr", "c@x.fr", "d@x.fr", "e@x.fr"}));
  }
}

// The recipients' "sent" marks cannot be written (the working copy refuses the write, as a damaged
// page or a failing disk would): nothing is posted then, so a sending again later reaches each
// recipient once.
TEST_F(SendLoop, RecipientsWhoseMarksCannotBeWrittenAreNotPosted) {
  auto& doc = open_doc();
  // A trigger of this connection alone: the file itself is not changed.
  ASSERT_TRUE(doc.conn.exec("CREATE TEMP TRIGGER refuse_marks BEFORE UPDATE OF sent_marked_at ON recipients "
                            "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"));
  auto e = error("send_campaign", {{"mode", "real"}});
  EXPECT_FALSE(e.empty());
  EXPECT_TRUE(received_emails(session->sandbox->port).empty()) << e;
  EXPECT_EQ(state()["selection"]["alreadySent"], 0);
  ASSERT_TRUE(doc.conn.exec("DROP TRIGGER temp.refuse_marks"));
  EXPECT_EQ(ok("send_campaign", {{"mode", "real"}})["result"]["ok"], 5);
  auto got = received_emails(session->sandbox->port);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"a@x.fr", "b@x.fr", "c@x.fr", "d@x.fr", "e@x.fr"}));
}

TEST_F(SendLoop, TheServiceSendsOnlyFromAValidatedSender) {
  ok("message_set", {{"message", {{"fromEmail", "inconnu@x.fr"}, {"fromName", "D"}, {"replyTo", nullptr},
                                  {"subject", "S"}, {"html", "<p>x</p>"}}}});
  EXPECT_EQ(error("send_campaign", {{"mode", "real"}}),
            "L'expéditeur choisi n'est pas validé sur votre compte (voir Compte > Expéditeurs).");
  auto s = state();
  EXPECT_EQ(s["selection"]["alreadySent"], 0);
  EXPECT_EQ(s["sendings"], json::array());
  EXPECT_TRUE(received_emails(session->sandbox->port).empty());
  // A validated address of its domain ("*@x.fr") is enough.
  session->validate_sender("*@x.fr");
  EXPECT_EQ(ok("send_campaign", {{"mode", "real"}})["result"]["ok"], 5);
}

TEST_F(SendLoop, ACreditRefusalOfABatchLeavesNoRowBehind) {
  ok("setting_set", {{"key", "batches"}, {"value", {{"enabled", true}, {"size", 2}, {"intervalMinutes", 15}}}});
  control("/sandbox/credits", {{"email", "demo@rovure.example"}, {"credits", 3}, {"dailyLimit", 1000}});
  EXPECT_EQ(error("send_campaign", {{"mode", "real"}}),
            "Envoi par tranches impossible (tranche 2) : crédit insuffisant à cette date.");
  EXPECT_EQ(state()["sendings"], json::array());
  control("/sandbox/credits", {{"email", "demo@rovure.example"}, {"credits", 100}, {"dailyLimit", 1000}});
  auto r = ok("send_campaign", {{"mode", "real"}});
  EXPECT_EQ(r["result"]["batchesSent"], 3);
  EXPECT_EQ(r["send"]["sendings"].size(), 3u);
  EXPECT_EQ(r["send"]["sendings"][2]["batchIndex"], 1);
  EXPECT_EQ(r["send"]["trackingLocked"], true);
  EXPECT_EQ(r["send"]["tracking"]["accountId"], "TECH-DEMO");
  // The account of a campaign already sent cannot change.
  EXPECT_EQ(error("tracking_set", {{"accountId", "AUTRE"}, {"caption", "x"}}),
            "Cette campagne a déjà été envoyée : elle doit être poursuivie sur le même compte de tracking.");
  EXPECT_EQ(ok("tracking_set", {{"accountId", "tech-demo"}, {"caption", "x"}})["send"]["tracking"]["accountId"],
            "tech-demo");
}

TEST_F(SendLoop, WhileASendingRunsTheCampaignCannotBeReplacedNorCopied) {
  ok("doc_save_as", {{"path", file("envoi.ruvarivedo").string()}});
  control("/sandbox/send-faults", {{"kind", "delay"}, {"ms", 1500}, {"count", 1}});
  auto sender = start_posting();
  ASSERT_TRUE(sender.joinable());
  const std::string refusal =
      "Un envoi est en cours : attendez qu'il se termine avant de fermer ou de changer de campagne.";
  EXPECT_EQ(error("doc_save_as", {{"path", file("copie.ruvarivedo").string()}}), refusal);
  EXPECT_EQ(error("doc_new"), refusal);
  EXPECT_EQ(error("doc_close"), refusal);
  sender.join();
  EXPECT_EQ(state()["sendings"][0]["nbOk"], 5);
}

// The list may be edited while a sending runs: every request carries the recipients as they were
// chosen, with their values of then, even those whose rows changed or went since.
TEST_F(SendLoop, EditsDuringASendingDoNotChangeWhatIsSent) {
  std::vector<std::string> emails;
  for (int i = 0; i < 2500; ++i) emails.push_back("r" + std::to_string(i) + "@x.fr");
  auto ids = insert(emails);
  ASSERT_EQ(ids.size(), 2500u);
  ASSERT_TRUE(open_doc().conn.run("UPDATE recipients SET tracking_consent = (id = ?1) WHERE id IN (?1, ?2, ?3)", ids[0],
                                  ids[1], ids[2401]));
  // The first request (2,000 recipients) is answered late; the second is read after its answer.
  control("/sandbox/send-faults", {{"kind", "delay"}, {"ms", 3000}, {"count", 1}});
  auto sender = start_posting();
  ASSERT_TRUE(sender.joinable());
  ok("row_update", {{"id", ids[2400]}, {"field", {{"kind", "email"}}}, {"value", "autre@x.fr"}});
  ok("row_update", {{"id", ids[2401]}, {"field", {{"kind", "column"}, {"id", 1}}}, {"value", "Dupont"}});
  ok("rows_delete", {{"target", {{"kind", "ids"}, {"ids", {ids[2402]}}}}});
  ok("rows_insert", {{"rows", {{{"email", "nouveau@x.fr"}}}}, {"source", nullptr}});
  // The edits above were made before the second request was read.
  EXPECT_EQ(ok("send_progress")["done"], 0);
  sender.join();

  httplib::Client c("127.0.0.1", session->sandbox->port);
  auto r = c.Get("/sandbox/send-requests");
  ASSERT_TRUE(r);
  std::vector<json> sent;
  for (const auto& req : json::parse(r->body))
    for (const auto& one : req["body"]["Recipients"]) sent.push_back(one);
  ASSERT_EQ(sent.size(), 2505u);
  auto at = [&](int i) { return sent[std::size_t(5 + i)]; };  // after a@ ... e@
  for (int i : {2399, 2400, 2401, 2402, 2403}) EXPECT_EQ(at(i)["Email"], emails[std::size_t(i)]);
  EXPECT_EQ(at(2401)["MetaData"]["Nom"], "");
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const json& e) { return e["Email"] == "nouveau@x.fr"; }), 0);
  EXPECT_EQ(at(2401)["MetaData"]["trackingConsent"], false);
  EXPECT_EQ(state()["sendings"][0]["nbOk"], 2505);
  // The history's snapshot counts the consent of the recipients chosen.
  auto snapshot = json::parse(open_doc().conn.query_text("SELECT snapshot FROM sendings")->value_or("{}"));
  EXPECT_EQ(snapshot["consent"]["yes"], 1);
  EXPECT_EQ(snapshot["consent"]["no"], 2);
  EXPECT_EQ(snapshot["consent"]["unknown"], 2502);
}

TEST_F(SendLoop, WhileSendingTheLogIsCopiedBackEveryFewRequestsThenAsBefore) {
  std::vector<std::string> emails;
  for (int i = 0; i < 2500; ++i) emails.push_back("r" + std::to_string(i) + "@x.fr");
  ASSERT_EQ(insert(emails).size(), 2500u);
  auto pragma = [&](const char* sql) -> std::int64_t {
    auto l = store::lock_open_doc(ctx.doc);
    if (!l) return -1;
    return l->doc()->conn.query_int64(sql).value_or(std::nullopt).value_or(-1);
  };
  auto bound = [&] { return pragma("PRAGMA wal_autocheckpoint"); };
  auto sync = [&] { return pragma("PRAGMA synchronous"); };
  const std::int64_t before = bound();
  const std::int64_t sync_before = sync();
  ASSERT_GT(before, 0);
  ASSERT_LT(sync_before, 2);  // the campaign's usual level, below FULL
  // The first request's answer is held: the sending is still on when the bound is read.
  control("/sandbox/send-faults", {{"kind", "hold"}, {"ms", 30000}, {"count", 1}});
  auto sender = start_posting();
  ASSERT_TRUE(sender.joinable());
  EXPECT_TRUE(service_reached(session->sandbox->port, 1, 1)) << "the service never held the request";
  EXPECT_GE(bound(), 4 * before);
  EXPECT_EQ(sync(), 2) << "while the log holds several requests, each commit must reach the disk";
  control("/sandbox/send-release", json::object());
  sender.join();
  EXPECT_EQ(bound(), before);
  EXPECT_EQ(sync(), sync_before);
  EXPECT_EQ(state()["sendings"][0]["nbOk"], 2505);
  EXPECT_EQ(open_doc().conn.query_int64("SELECT COUNT(*) FROM sending_recipients")->value_or(0), 2505);
}

// The flight marks change rows outside the user's steps: once a real sending has marked anybody,
// the history before it no longer undoes to a known state, whichever request made the marks and
// however many left. Here the list's insert, sent in two requests, is not taken back by an undo
// after the sending, nor an edit made between the requests of the next sending.
TEST_F(SendLoop, AfterARealSendingUndoNoLongerReachesTheStepsBeforeIt) {
  std::vector<std::string> emails;
  for (int i = 0; i < 2500; ++i) emails.push_back("r" + std::to_string(i) + "@x.fr");
  auto ids = insert(emails);
  ASSERT_EQ(ids.size(), 2500u);
  auto rows = [&] { return open_doc().conn.query_int64("SELECT COUNT(*) FROM recipients")->value_or(0); };
  auto sent = ok("send_campaign", {{"mode", "real"}});
  EXPECT_EQ(sent["result"]["ok"], 2505);
  EXPECT_TRUE(sent["info"]["undo"].is_null()) << sent["info"];
  auto undone = ok("undo");
  EXPECT_TRUE(undone["label"].is_null()) << undone;
  EXPECT_EQ(rows(), 2505);

  // An edit made while the first request of the next sending is in flight is a step of its own;
  // the second request's marks come after it.
  std::vector<std::string> more;
  for (int i = 0; i < 2500; ++i) more.push_back("s" + std::to_string(i) + "@x.fr");
  ASSERT_EQ(insert(more).size(), 2500u);
  control("/sandbox/send-faults", {{"kind", "delay"}, {"ms", 3000}, {"count", 1}});
  auto sender = start_posting();
  ASSERT_TRUE(sender.joinable());
  ok("row_update", {{"id", ids[0]}, {"field", {{"kind", "column"}, {"id", 1}}}, {"value", "Dupont"}});
  sender.join();
  EXPECT_EQ(state()["sendings"][0]["nbOk"], 2500);
  undone = ok("undo");
  EXPECT_TRUE(undone["label"].is_null()) << undone;
  EXPECT_EQ(open_doc().conn.query_text("SELECT c1 FROM recipients WHERE id = ?1", ids[0])->value_or(""), "Dupont");
}

// The answers go to the batch's log as they come; its results are written when the batch ends. A
// process stopped while the last request is held by the service leaves every request marked sent
// with no result: the recovery gives them the results the service's count accounts for, and a
// sending from it reaches nobody the service received.
TEST_F(SendLoop, StoppedBeforeTheBatchEndsEveryRequestStaysSentUntilTheRecoveryWritesItsResults) {
  const int requests = 5, total = 2000 * (requests - 1) + 505;
  std::vector<std::string> emails;
  for (int i = 0; i < total - 5; ++i) emails.push_back("r" + std::to_string(i) + "@x.fr");
  ASSERT_EQ(insert(emails).size(), emails.size());
  auto under_lock = [&](const std::string& sql) {
    auto l = store::lock_open_doc(ctx.doc);
    ASSERT_TRUE(l);
    ASSERT_TRUE(l->doc()->conn.exec(sql)) << sql;
  };
  control("/sandbox/send-faults", {{"kind", "delay"}, {"ms", 0}, {"count", requests - 1}});
  control("/sandbox/send-faults", {{"kind", "hold"}, {"ms", 30000}, {"count", 1}});
  auto sender = start_posting();
  ASSERT_TRUE(sender.joinable());
  EXPECT_TRUE(service_reached(session->sandbox->port, requests, 1)) << "the service never held the last request";
  // What a process stopped now leaves: what it committed.
  const auto left = file("arret.ruvarivedo");
  under_lock("VACUUM INTO '" + left.string() + "'");
  control("/sandbox/send-release", json::object());
  sender.join();
  EXPECT_EQ(state()["sendings"][0]["nbOk"], total);
  const auto received = received_emails(session->sandbox->port);
  ASSERT_EQ(received.size(), std::size_t(total));
  {
    auto& live = open_doc().conn;
    auto count = [&](const char* sql) { return live.query_int64(sql).value_or(std::nullopt).value_or(-1); };
    EXPECT_EQ(count("SELECT COUNT(DISTINCT token) FROM sending_recipients"), total);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sending_recipients"), total);
    EXPECT_EQ(count("SELECT COUNT(*) FROM recipients WHERE sent_marked_at IS NOT NULL"), 0);
  }

  {
    auto copy = store::sqlite::Connection::open_read_write(left.string());
    ASSERT_TRUE(copy);
    auto count = [&](const char* sql) { return copy->query_int64(sql).value_or(std::nullopt).value_or(-1); };
    EXPECT_EQ(count("SELECT COUNT(*) FROM recipients WHERE sent_marked_at IS NOT NULL"), total);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sending_recipients"), 0);
    // The service's id of the batch was on the disk before the second request left.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sendings WHERE api_sending_id IS NOT NULL"), 1);
  }
  commands::DocCallContext other{home.root / "other" / "work", home.root / "other" / "recents.json", session->api(),
                                 std::make_shared<commands::DocSlot>()};
  ASSERT_TRUE(commands::run_doc_command(other, "doc_open", {{"path", left.string()}}));
  auto recovered = commands::run_doc_command(other, "send_state", json::object());
  ASSERT_TRUE(recovered);
  EXPECT_EQ((*recovered)["selection"]["alreadySent"], total);
  // The service's count says it received every marked request: they get their results.
  EXPECT_EQ((*recovered)["sendings"][0]["status"], "sent");
  EXPECT_EQ((*recovered)["sendings"][0]["nbOk"], total);
  auto again = commands::run_doc_command(other, "send_campaign", {{"mode", "real"}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "Aucun destinataire à envoyer avec les filtres actuels.");
  EXPECT_EQ(received_emails(session->sandbox->port).size(), received.size());
}

// A process stopped during a sending, its file reopened and the rest sent at once while the service
// cannot be asked about the stopped batch: the newer sending may be prepared within the second of
// the stopped one's last marks. Once the service answers, the stopped batch's request that never
// reached it still loses its marks and is sent, and nobody is reached twice.
TEST_F(SendLoop, MarksOfAStoppedSendingMadeInTheSecondANewerOneStartsStayItsOwn) {
  const int total = 2000 * 3 + 5;  // four requests
  std::vector<std::string> emails;
  for (int i = 0; i < total - 5; ++i) emails.push_back("s" + std::to_string(i) + "@x.fr");
  ASSERT_EQ(insert(emails).size(), emails.size());
  const int port = session->sandbox->port;
  auto marked_in = [](const store::DocState& doc, const char* where) {
    auto l = store::lock_open_doc(doc);
    if (!l) return std::int64_t(-1);
    return l->doc()
        ->conn.query_int64(std::string("SELECT COUNT(*) FROM recipients WHERE sent_marked_at IS NOT NULL") + where)
        .value_or(std::nullopt)
        .value_or(-1);
  };
  // The second request is held by the service, the third marked meanwhile: what a process stopped
  // now leaves is what it committed. The third then never reaches the service.
  control("/sandbox/send-faults", {{"kind", "delay"}, {"ms", 0}, {"count", 1}});
  control("/sandbox/send-faults", {{"kind", "hold"}, {"ms", 30000}, {"count", 1}});
  auto sender = start_posting();
  ASSERT_TRUE(sender.joinable());
  ASSERT_TRUE(service_reached(port, 2, 1)) << "the service never held the second request";
  ASSERT_TRUE(wait_until([&] { return marked_in(ctx.doc, "") == 6000; })) << marked_in(ctx.doc, "");
  const auto left = file("arret.ruvarivedo");
  {
    auto l = store::lock_open_doc(ctx.doc);
    ASSERT_TRUE(l);
    ASSERT_TRUE(l->doc()->conn.exec("VACUUM INTO '" + left.string() + "'"));
  }
  control("/sandbox/refusals", {{"path", "/send"}, {"status", 400}, {"body", {{"ErrorMessage", "refusée"}}}});
  control("/sandbox/send-release", json::object());
  sender.join();
  ASSERT_EQ(received_emails(port).size(), 4000u);

  commands::DocCallContext other{home.root / "other" / "work", home.root / "other" / "recents.json", session->api(),
                                 std::make_shared<commands::DocSlot>()};
  auto in_other = [&](std::string_view cmd, json args) { return commands::run_doc_command(other, cmd, std::move(args)); };
  ASSERT_TRUE(in_other("doc_open", {{"path", left.string()}}));
  control("/sandbox/refusals", {{"path", "/statistics"}, {"status", 503}, {"body", "Service indisponible"}});
  ASSERT_TRUE(in_other("send_state", json::object()));
  // With a reply-to address, the account's senders are the last thing asked before the rest's
  // sending is prepared: held there until the third request's marks are of this very second.
  ASSERT_TRUE(in_other("message_set", {{"message", {{"fromEmail", "demo@rovure.example"}, {"fromName", "D"},
                                                    {"replyTo", "demo@rovure.example"}, {"subject", "S"},
                                                    {"html", "<p>x</p>"}}}}));
  control("/sandbox/holds", {{"path", "/senders"}, {"count", 1}});
  control("/sandbox/refusals", {{"path", "/statistics"}, {"status", 503}, {"body", "Service indisponible"}});
  Result<json> rest;
  std::thread rest_sender([&, own = other] { rest = run_apart(own, "send_campaign", {{"mode", "real"}}); });
  httplib::Client c("127.0.0.1", port);
  const bool held = wait_until([&] {
    auto r = c.Get("/sandbox/holds");
    return r && json::parse(r->body)["waiting"] == 1;
  });
  if (held) {
    const std::string second = store::now_utc_string();
    EXPECT_TRUE(wait_until([&] { return store::now_utc_string() != second; }));
    auto l = store::lock_open_doc(other.doc);
    ASSERT_TRUE(l);
    EXPECT_TRUE(l->doc()->conn.run("UPDATE recipients SET sent_marked_at = ?1 WHERE sent_marked_at IS NOT NULL AND id > 4000",
                                   store::now_utc_string()));
  }
  control("/sandbox/holds/release", json::object());
  rest_sender.join();
  ASSERT_TRUE(held) << "the sending of the rest never asked for the senders";
  ASSERT_TRUE(rest) << rest.error().message;
  EXPECT_EQ(received_emails(port).size(), 4005u);

  // The service answers: the stopped batch's two received requests get their results, the third
  // loses its marks and goes with the next sending.
  auto settled = in_other("send_state", json::object());
  ASSERT_TRUE(settled);
  auto last = in_other("send_campaign", {{"mode", "real"}});
  EXPECT_TRUE(last) << last.error().message;
  const auto received = received_emails(port);
  EXPECT_EQ(std::set<std::string>(received.begin(), received.end()).size(), received.size()) << "received twice";
  EXPECT_EQ(received.size(), std::size_t(total));
  EXPECT_EQ(marked_in(other.doc, ""), 0) << "marked sent, never received";
}

// A batch whose results cannot be written when it ends (a full disk, say) keeps every answered
// recipient marked sent: nobody it reached can be sent to again.
TEST_F(SendLoop, ResultsThatCannotBeWrittenLeaveTheirRecipientsMarkedSent) {
  const int total = 4005;
  std::vector<std::string> emails;
  for (int i = 0; i < total - 5; ++i) emails.push_back("f" + std::to_string(i) + "@x.fr");
  ASSERT_EQ(insert(emails).size(), emails.size());
  {
    auto l = store::lock_open_doc(ctx.doc);
    ASSERT_TRUE(l);
    ASSERT_TRUE(l->doc()->conn.exec("CREATE TEMP TRIGGER no_results BEFORE INSERT ON main.sending_recipients BEGIN "
                                    "SELECT RAISE(ABORT, 'disque plein'); END"));
  }
  auto sent = ok("send_campaign", {{"mode", "real"}});
  EXPECT_EQ(sent["result"]["ok"], total) << sent;
  ASSERT_EQ(received_emails(session->sandbox->port).size(), std::size_t(total));
  auto& live = open_doc().conn;
  auto count = [&](const char* sql) { return live.query_int64(sql).value_or(std::nullopt).value_or(-1); };
  EXPECT_EQ(count("SELECT COUNT(*) FROM sending_recipients"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM recipients WHERE sent_marked_at IS NOT NULL"), total);
  ASSERT_TRUE(live.exec("DROP TRIGGER temp.no_results"));
  EXPECT_EQ(state()["selection"]["alreadySent"], total);
}

// The request after the one travelling is marked meanwhile, so that it leaves as soon as the
// answer is in. When the travelling one is refused, the sending stops there: neither it nor the
// one marked after it reached anybody, and both are unmarked.
TEST_F(SendLoop, ARefusalUnmarksTheRequestMarkedBehindIt) {
  const int total = 4005;  // three requests: 2,000, 2,000 and 5
  std::vector<std::string> emails;
  for (int i = 0; i < total - 5; ++i) emails.push_back("m" + std::to_string(i) + "@x.fr");
  ASSERT_EQ(insert(emails).size(), emails.size());
  auto marked = [&] {
    auto l = store::lock_open_doc(ctx.doc);
    if (!l) return std::int64_t(-1);
    return l->doc()
        ->conn.query_int64("SELECT COUNT(*) FROM recipients WHERE sent_marked_at IS NOT NULL")
        .value_or(std::nullopt)
        .value_or(-1);
  };
  control("/sandbox/send-faults", {{"kind", "hold"}, {"ms", 30000}, {"count", 1}});
  auto sender = start_posting();
  ASSERT_TRUE(sender.joinable());
  ASSERT_TRUE(service_reached(session->sandbox->port, 1, 1)) << "the service never held the first request";
  // The second request is marked while the first travels.
  EXPECT_TRUE(wait_until([&] { return marked() == 4000; })) << marked();
  control("/sandbox/refusals", {{"path", "/send"}, {"status", 400}, {"body", {{"ErrorMessage", "refusée"}}}});
  control("/sandbox/send-release", json::object());
  sender.join();
  EXPECT_EQ(received_emails(session->sandbox->port).size(), 2000u);
  EXPECT_EQ(marked(), 0);
  auto s = state();
  EXPECT_EQ(s["selection"]["alreadySent"], 2000);
  EXPECT_EQ(s["sendings"][0]["nbOk"], 2000);
  EXPECT_EQ(open_doc().conn.query_int64("SELECT COUNT(*) FROM sending_recipients")->value_or(0), 2000);
}

TEST(ListsBeforeSend, TheStopNamesTheCriticalAddresses) {
  struct Case {
    std::vector<std::string> critic;
    std::string message;
  } cases[] = {
      {{"a@x.fr"},
       "Envoi arrêté : 1 adresse ferait refuser tout l'envoi par le serveur (a@x.fr). Elle est maintenant en « Liste "
       "rouge » et écartée : relancez l'envoi."},
      {{"a@x.fr", "b@x.fr", "c@x.fr"},
       "Envoi arrêté : 3 adresses feraient refuser tout l'envoi par le serveur (a@x.fr, b@x.fr, c@x.fr). Elles sont "
       "maintenant en « Liste rouge » et écartées : relancez l'envoi."},
      {{"a@x.fr", "b@x.fr", "c@x.fr", "d@x.fr", "e@x.fr"},
       "Envoi arrêté : 5 adresses feraient refuser tout l'envoi par le serveur (a@x.fr, b@x.fr, c@x.fr…). Elles sont "
       "maintenant en « Liste rouge » et écartées : relancez l'envoi."},
  };
  for (const auto& c : cases) EXPECT_EQ(critical_addresses_error(c.critic).message, c.message);
}

TEST_F(SendLoop, ARealSendingWithAnAccountFollowsTheAccountLists) {
  const std::string account = "TECH-DEMO@127.0.0.1";
  httplib::Client c("127.0.0.1", session->sandbox->port);
  ASSERT_TRUE(c.Post("/sandbox/blocklists",
                     json{{"owner", "demo@rovure.example"}, {"kind", "unsub"}, {"entries", {"b@x.fr"}}}.dump(),
                     "application/json"));
  control("/sandbox/redlist", {{"owner", "demo@rovure.example"}, {"emails", {"c@x.fr", "d@x.fr"}}, {"critic", true}});
  // A test sending leaves the lists alone.
  EXPECT_EQ(ok("send_campaign", {{"mode", "test"}, {"account", account}})["result"]["ok"], 1);
  EXPECT_EQ(ok("doc_info")["counts"]["unsubscribed"], 0);
  EXPECT_EQ(error("send_campaign", {{"mode", "real"}, {"account", account}}),
            "Envoi arrêté : 2 adresses feraient refuser tout l'envoi par le serveur (c@x.fr, d@x.fr). Elles sont "
            "maintenant en « Liste rouge » et écartées : relancez l'envoi.");
  auto counts = ok("doc_info")["counts"];
  EXPECT_EQ(counts["unsubscribed"], 1);
  EXPECT_EQ(counts["redlist"], 2);
  EXPECT_EQ(state()["sendings"].size(), 1u);  // the test sending only
  // Sent again, it leaves them out.
  auto r = ok("send_campaign", {{"mode", "real"}, {"account", account}});
  EXPECT_EQ(r["result"]["ok"], 2);
  // A page naming another account than the signed-in one does not choose the lists.
  EXPECT_EQ(error("send_campaign", {{"mode", "real"}, {"account", "OTHER@127.0.0.1"}}),
            "Ces listes sont celles d'un autre compte que celui connecté : reconnectez-vous.");
}

TEST_F(SendLoop, ACloudCampaignIsPutBackInTheCloudAroundASending) {
  ok("doc_save_as_cloud", {{"path", "/"}, {"name", "Envoi"}, {"overwrite", false}});
  insert({"f@x.fr"});
  ASSERT_EQ(ok("doc_info")["dirty"], true);
  EXPECT_EQ(ok("send_campaign", {{"mode", "real"}})["result"]["ok"], 6);
  // Another computer opening the Cloud copy finds the new row and the sending.
  commands::DocCallContext other{home.root / "other" / "work", home.root / "other" / "recents.json", session->api(),
                                 std::make_shared<commands::DocSlot>()};
  ASSERT_TRUE(commands::run_doc_command(other, "doc_open_cloud", {{"path", "/"}, {"name", "Envoi.ruvarivedo"}}));
  auto there = commands::run_doc_command(other, "send_state", json::object());
  ASSERT_TRUE(there);
  EXPECT_EQ((*there)["sendings"].size(), 1u);
  EXPECT_EQ((*there)["selection"]["alreadySent"], 6);
}

}  // namespace
}  // namespace ruvarivedo::sending
