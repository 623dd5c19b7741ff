// The results step against the sandbox: the refresh stores each generated event once, the
// statistics and report addresses come from the API, the follow-up holds the chosen recipients.
#include <gtest/gtest.h>

#include <httplib.h>

#include <set>

#include "campaign/bodies/results_bodies.hpp"
#include "campaign/bodies/sandbox_fixture.hpp"

namespace ruvarivedo::results {
namespace {

using json = nlohmann::json;

// Tests start from a new document with a validated sender, 60 recipients and a message with two
// links, and nothing sent yet. They drive the commands through `ok` and `error`, steer the sandbox
// through `control`, and check the document's database through `stored`.
struct ResultsSandbox : testing::SandboxBodiesFixture {
  // The validated address is the one the message uses as its sender, so the two must be changed
  // together.
  void prepare() override {
    session->validate_sender("demo@rovure.example");
    ok("doc_new");
    std::vector<std::string> emails;
    for (int i = 0; i < 60; ++i) emails.push_back("r" + std::to_string(i) + "@x.fr");
    insert(emails);
    ok("message_set", {{"message", {{"fromEmail", "demo@rovure.example"}, {"fromName", "D"}, {"replyTo", nullptr},
                                    {"subject", "S"},
                                    {"html", "<p><a href=\"https://www.exemple.fr/a\">a</a> "
                                             "<a href=\"https://www.exemple.fr/b\">b</a></p>"}}}});
  }
  // Posts straight to the local server, outside the commands under test. Any 2xx status passes,
  // since 204 / 100 is also 2. A failure is recorded without stopping the test: no answer gives a
  // null value, and an unreadable body gives a discarded one because parsing is told not to throw.
  json control(const std::string& path, const json& body) {
    httplib::Client c("127.0.0.1", session->sandbox->port);
    auto r = c.Post(path, body.dump(), "application/json");
    EXPECT_TRUE(r && r->status / 100 == 2);
    return r ? json::parse(r->body, nullptr, false) : json();
  }
  // The condition is pasted into the SQL as it stands, so pass fixed text or fragments built in
  // the test. The default "1" holds for every row, and -1 is a result no real count can equal.
  std::int64_t stored(const std::string& where = "1") {
    return open_doc().conn.query_int64("SELECT COUNT(*) FROM events WHERE " + where)->value_or(-1);
  }
};

TEST_F(ResultsSandbox, RefreshStoresEachGeneratedEventOnce) {
  auto sent = ok("send_campaign", {{"mode", "real"}});
  const std::int64_t id = sent["result"]["sendingId"];
  // A sending without reactions refreshes normally and adds nothing.
  EXPECT_EQ(ok("results_refresh")["added"], 0);
  // The sandbox reports how many events it made, which gives an expected count that does not come
  // from the code under test.
  auto wave = control("/sandbox/results-generate", {{"sendingId", id}, {"rate", 0.6}, {"seed", 3}});
  const std::int64_t made = wave["events"];
  // With zero events the equalities below would hold without proving anything.
  ASSERT_GT(made, 0);
  auto first = ok("results_refresh", nullptr);
  EXPECT_EQ(first["sendings"], 1);
  EXPECT_EQ(first["added"], made);
  EXPECT_EQ(stored(), made);
  EXPECT_TRUE(first["refreshedAt"].is_string());
  // Sendings are keyed by their id as text, because JSON object keys are strings.
  EXPECT_EQ(first["send"]["stats"]["bySending"][std::to_string(id)]["NbSent"], 60);
  // Asking again without new events must add nothing, even if the API returns ones already stored.
  EXPECT_EQ(ok("results_refresh")["added"], 0);
  // The second wave adds to the first: the refresh reports just the new events, while the table
  // holds the sum of both.
  auto more = control("/sandbox/results-generate", {{"sendingId", id}, {"rate", 0.5}, {"seed", 4}});
  EXPECT_EQ(ok("results_refresh")["added"], more["events"]);
  EXPECT_EQ(stored(), made + more["events"].get<std::int64_t>());
  // A full refresh asks everything again and ends with the same rows.
  EXPECT_EQ(ok("results_refresh", {{"full", true}})["added"], stored());
  // With one sending in the document, the clicks summed over the links of a null `sending` must
  // equal all stored click events.
  auto map = ok("click_map", {{"sending", nullptr}});
  std::int64_t clicks = 0;
  for (const auto& l : map["links"]) clicks += l["clicks"].get<std::int64_t>();
  EXPECT_EQ(clicks, stored("type = 'click'"));
  EXPECT_NE(map["html"].get<std::string>().find("exemple.fr/a"), std::string::npos);
}

// The second request of the sending loses its answer: its recipients are marked sent, the server
// holds them, and their reactions come back with the rest.
TEST_F(ResultsSandbox, EventsOfAnUnconfirmedRequestAreStoredOnceAndCounted) {
  // Together with the first 60 this makes 2060 recipients, enough to need a second request.
  std::vector<std::string> more;
  for (int i = 0; i < 2000; ++i) more.push_back("s" + std::to_string(i) + "@x.fr");
  insert(more);
  // Faults are consumed in the order they are posted. A delay of 0 ms lets the first request
  // through untouched, so the break lands on the second. Swapping these two lines would break the
  // first request instead.
  control("/sandbox/send-faults", {{"kind", "delay"}, {"ms", 0}, {"count", 1}});
  control("/sandbox/send-faults", {{"kind", "break"}, {"count", 1}});
  auto sent = ok("send_campaign", {{"mode", "real"}});
  // The first request carried 2000 recipients and was confirmed; the other 60 are reported in the
  // error text, although the command itself succeeds.
  ASSERT_EQ(sent["result"]["ok"], 2000);
  // The sandbox took the request before its answer broke: said as received.
  EXPECT_NE(sent["result"]["error"].get<std::string>().find("ses 60 destinataires sont marqués « envoyé »"),
            std::string::npos)
      << sent["result"]["error"];
  const std::int64_t id = sent["result"]["sendingId"];
  auto wave = control("/sandbox/results-generate", {{"sendingId", id}, {"rate", 1.0}, {"seed", 9}});
  const std::int64_t made = wave["events"];
  // The recipients of the broken request are recognised by their mark date. The fragment is reused
  // below, alone and after an AND.
  const std::string unconfirmed =
      "token IN (SELECT token FROM recipients WHERE sent_marked_at IS NOT NULL)";
  EXPECT_EQ(ok("results_refresh")["added"], made);
  EXPECT_EQ(stored(), made);
  // Makes sure the broken request really contributed events, so that the equality above covers it.
  EXPECT_GT(stored(unconfirmed), 0);
  // Unsubscribes and complaints of those recipients are kept like the others'.
  httplib::Client c("127.0.0.1", session->sandbox->port);
  // The sandbox's own list of events serves as the reference, independent of what the refresh
  // stored.
  auto listed = c.Get("/sandbox/results-events?sendingId=" + std::to_string(id));
  ASSERT_TRUE(listed);
  std::set<std::string> marked;
  {
    // The block ends the statement's life once the tokens are collected.
    auto st = open_doc().conn.prepare("SELECT token FROM recipients WHERE sent_marked_at IS NOT NULL");
    while (*st->step()) marked.insert(st->text(0));
  }
  // 2060 recipients less the 2000 confirmed leaves 60.
  ASSERT_EQ(marked.size(), 60u);
  std::int64_t leaving = 0;
  for (const auto& e : json::parse(listed->body))
    if (marked.contains(e["token"].get<std::string>()) && (e["type"] == "unsub" || e["type"] == "complaint")) ++leaving;
  // The count taken from the sandbox's list must match the rows stored for the same tokens, with
  // neither losses nor duplicates.
  EXPECT_EQ(stored("type IN ('unsub', 'complaint') AND " + unconfirmed), leaving);
  EXPECT_EQ(ok("results_refresh")["added"], 0);
  EXPECT_EQ(stored(), made);
  // The results and the follow-up count every recipient the server accepted.
  EXPECT_EQ(ok("results_page", {{"segment", "all"}, {"limit", 1}})["segments"]["all"], 2060);
  // A page limit of 1 does not affect the segment totals, and the follow-up must arrive at the
  // same number by its own command.
  auto clicked = ok("results_page", {{"segment", "clicked"}, {"limit", 1}})["segments"]["clicked"];
  EXPECT_EQ(ok("followup_count", {{"segments", {"clicked"}}}), clicked);
}

// A status of 200 is not enough for success. A refresh that cannot read one of its answers must
// report it and leave the stored events as they were.
TEST_F(ResultsSandbox, ATrackingAnswerWithoutItsListIsNotASuccessfulRefresh) {
  auto sent = ok("send_campaign", {{"mode", "real"}});
  control("/sandbox/results-generate", {{"sendingId", sent["result"]["sendingId"]}, {"rate", 0.6}, {"seed", 3}});
  const std::string unreadable =
      "La réponse du service de suivi est illisible : les résultats n'ont pas été mis à jour. Rien n'est perdu ; "
      "réessayez plus tard.";
  // Two addresses and three bodies give six rounds: no list at all, an object where the list
  // belongs, and an array at the top.
  for (const char* path : {"/events", "/statistics"}) {
    for (const char* body : {"{}", R"({"data": {"a": 1}})", "[]"}) {
      httplib::Client c("127.0.0.1", session->sandbox->port);
      ASSERT_TRUE(c.Post("/sandbox/refusals", json{{"path", path}, {"status", 200}, {"body", json::parse(body)}}.dump(),
                         "application/json"));
      EXPECT_EQ(error("results_refresh"), unreadable) << path << " " << body;
      // This matters most in the /statistics rounds, where the events answer is not the altered
      // one. Still nothing may be kept, so the refresh has to treat both answers as a whole.
      EXPECT_EQ(stored(), 0) << path << " " << body;
    }
  }
  // Nothing was skipped: the next readable answer brings every event.
  EXPECT_GT(ok("results_refresh")["added"], 0);
}

TEST_F(ResultsSandbox, StatisticsAndReportAddresses) {
  EXPECT_EQ(error("report_url", nullptr), "Aucun envoi réel : pas encore de rapport.");
  // Refreshing before a sending succeeds with null statistics, whereas asking for a report address
  // is an error.
  EXPECT_EQ(ok("stats_refresh")["send"]["stats"], nullptr);
  ok("send_campaign", {{"mode", "real"}});
  EXPECT_EQ(ok("stats_refresh")["send"]["stats"]["bySending"].size(), 1u);
  auto urls = ok("report_url", nullptr);
  ASSERT_EQ(urls.size(), 1u);
  httplib::Client c("127.0.0.1", session->sandbox->port);
  auto page = c.Get(urls[0].get<std::string>().substr(urls[0].get<std::string>().find("/report/")));
  ASSERT_TRUE(page && page->status == 200);
  EXPECT_NE(page->body.find("trck-report:height"), std::string::npos);
  // Removing the API access comes last because the steps above need it. The same command that has
  // just succeeded must now refuse.
  ctx.api.reset();
  EXPECT_EQ(error("report_url", nullptr), "Accès à l'API non configuré.");
}

TEST_F(ResultsSandbox, TheRecipientsSearchSelectsAResultsSegment) {
  auto sent = ok("send_campaign", {{"mode", "real"}});
  control("/sandbox/results-generate", {{"sendingId", sent["result"]["sendingId"]}, {"rate", 0.5}, {"seed", 5}});
  ok("results_refresh");
  // The expected number comes from the results page, so the recipients view and the results step
  // must agree on who belongs to a segment.
  for (const char* segment : {"opened", "unopened", "bounced"}) {
    const auto want = ok("results_page", {{"segment", segment}, {"limit", 1}})["total"];
    auto info = ok("view_set", {{"spec", {{"finder", {{"results", {{"segment", segment}}}}}}}});
    EXPECT_EQ(info["viewLen"], want) << segment;
  }
  // Reading accepts any text as a segment, so an unknown name is caught when the command runs.
  EXPECT_EQ(error("view_set", {{"spec", {{"finder", {{"results", {{"segment", "x"}}}}}}}}), "Groupe de résultats inconnu.");
}

// These requests go to the sandbox's API directly, so they test its refusals without the
// application's own checks in between.
TEST_F(ResultsSandbox, TheApiRefusesWhatItCannotAnswer) {
  ok("send_campaign", {{"mode", "real"}});
  httplib::Client c("127.0.0.1", session->sandbox->port);
  const httplib::Headers bearer = {{"Authorization", "Bearer " + session->token}};
  // A case is the path, the headers, the expected status and the expected reason; nullptr skips
  // the reason for the request sent without a token. Sending 999 does not exist in this document's
  // history, and "hier" is text where a date belongs.
  const std::tuple<const char*, httplib::Headers, int, const char*> cases[] = {
      {"/api/events?sendingid=1&start=2020-01-01T00:00:00Z&end=2040-01-01T00:00:00Z", {}, 401, nullptr},
      {"/api/events?start=2020-01-01T00:00:00Z&end=2040-01-01T00:00:00Z", bearer, 400, "BAD_REQUEST"},
      {"/api/events?sendingid=1&start=hier&end=2040-01-01T00:00:00Z", bearer, 400, "INVALID_DATE"},
      {"/api/events?sendingid=999&start=2020-01-01T00:00:00Z&end=2040-01-01T00:00:00Z", bearer, 404, "SENDING_NOT_FOUND"},
      {"/api/statistics", bearer, 400, "INVALID_DATE"},
      {"/api/history?start=2020-01-01T00:00:00Z", bearer, 400, "INVALID_DATE"},
      {"/api/report?lng=fr", bearer, 400, "BAD_REQUEST"},
  };
  for (const auto& [path, headers, status, reason] : cases) {
    auto r = c.Get(path, headers);
    // The answer is dereferenced just below, so a failed connection must stop the test here.
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, status) << path;
    if (reason) { EXPECT_EQ(json::parse(r->body)["Reason"], reason) << path; }
  }
  // The period is wide enough to contain the moment the test runs, and the single sending made
  // above is the one entry returned.
  auto period = c.Get("/api/history?start=2020-01-01T00:00:00Z&end=2040-01-01T00:00:00Z", bearer);
  ASSERT_TRUE(period && period->status == 200);
  EXPECT_EQ(json::parse(period->body)["data"].size(), 1u);
}

TEST(ReportAddresses, OnlyPagesOfTheApiHost) {
  // Scheme and host must both match the API address. The same host over http is refused when the
  // API uses https, while a local http address with its port passes because the API has the same
  // ones.
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"https://api.rovure.example/report/1", "https://api.rovure.example/api", true},
      {"http://api.rovure.example/report/1", "https://api.rovure.example/api", false},
      {"https://ailleurs.example/report/1", "https://api.rovure.example/api", false},
      {"javascript:alert(1)", "https://api.rovure.example/api", false},
      {"http://127.0.0.1:4000/report/view", "http://127.0.0.1:4000/api", true},
      {"", "https://api.rovure.example/api", false},
  };
  for (const auto& [url, api, want] : cases) EXPECT_EQ(bodies::report_address_allowed(url, api), want) << url;
}

TEST_F(ResultsSandbox, FollowUpOfTheNonOpenersHoldsExactlyThem) {
  auto sent = ok("send_campaign", {{"mode", "real"}});
  control("/sandbox/results-generate", {{"sendingId", sent["result"]["sendingId"]}, {"rate", 0.5}, {"seed", 9}});
  ok("results_refresh");
  // The limit of 1000 exceeds the 60 recipients, so one page holds the whole segment.
  auto page = ok("results_page", {{"segment", "unopened"}, {"limit", 1000}});
  std::set<std::string> unopened;
  for (const auto& r : page["rows"]) unopened.insert(r["email"]);
  // An empty segment would let the comparisons below succeed without showing anything.
  ASSERT_FALSE(unopened.empty());
  EXPECT_EQ(ok("followup_count", {{"segments", {"unopened"}}}), unopened.size());
  // Bounced recipients cannot be chosen for a follow-up, and the message names the refused
  // segment.
  EXPECT_NE(error("followup_create", {{"segments", {"bounced"}}}).find("bounced"), std::string::npos);
  // The follow-up becomes the open document, so the expected addresses have to be collected before
  // this call.
  auto made = ok("followup_create", {{"segments", {"unopened"}}, {"keepMessage", true}});
  EXPECT_EQ(made["count"], unopened.size());
  EXPECT_EQ(made["info"]["counts"]["total"], unopened.size());
  auto st = open_doc().conn.prepare("SELECT email FROM recipients");
  std::set<std::string> kept;
  // A step can fail, give a row or report the end. A failure ends the loop early and then shows as
  // a difference between the sets.
  while (auto row = st->step()) {
    if (!*row) break;
    kept.insert(st->text(0));
  }
  // Comparing the sets proves that the same people were kept; equal counts alone could hide an
  // exchange.
  EXPECT_EQ(kept, unopened);
  // The new document starts without any sending, although the one it was made from had one.
  EXPECT_EQ(ok("send_state")["sendings"], json::array());
}

}  // namespace
}  // namespace ruvarivedo::results
