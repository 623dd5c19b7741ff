// The tracking events stored from API answers, the results read from them, and follow-ups.
#include <gtest/gtest.h>

#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/results/followup.hpp"
#include "campaign/results/results_queries.hpp"
#include "campaign/results/tracking_sync.hpp"
#include "campaign/store/message/personal_attachments.hpp"

namespace ruvarivedo::results {
namespace {

using json = nlohmann::json;

// Text without a zone is read as French wall-clock time: 10:00 in May is 08:00Z, two hours behind,
// and in January 09:00Z, one hour behind. Fractions of a second are dropped and surrounding spaces
// ignored. A date written with slashes, or an empty text, gives no value.
TEST(EventDates, ReadAsTheApiWritesThem) {
  // Two of these hours fall on the clock changes. 02:30 on 31 March does not exist and takes the
  // summer offset, giving 00:30Z. 02:30 on 27 October happens twice and is read as the second, in
  // winter time, giving 01:30Z.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"2024-05-01T10:00:00+02:00", "2024-05-01T08:00:00Z"},
      {"2024-05-01 10:00:00.750", "2024-05-01T08:00:00Z"},
      {"2024-01-15 10:00", "2024-01-15T09:00:00Z"},
      {"2024-03-31 02:30:00", "2024-03-31T00:30:00Z"},
      {"2024-10-27 01:30:00", "2024-10-26T23:30:00Z"},
      {"2024-10-27 02:30:00", "2024-10-27T01:30:00Z"},
      {" 2024-07-01T12:00:00.9Z ", "2024-07-01T12:00:00Z"},
      {"01/05/2024", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_event_date(text), want) << text;
}

// Case, hyphens, underscores and the plural forms listed here do not matter. A plain "bounce" gets
// no type, since the word does not tell hard from soft.
TEST(EventTypes, NamesOfTheApiAndOfOldFiles) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Opens", "open"},        {"NPAI", "hardbounce"},         {"Spam complaint", "complaint"},
      {"Hard_Bounce", "hardbounce"}, {"soft-bounce", "softbounce"}, {"Clics", "click"},
      {"unsubscribed", "unsub"}, {"bounce", std::nullopt},      {"désabonnement", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(normalize_event_type(text), want) << text;
}

// A campaign with three recipients sent by one real sending (API id 101); b@x.fr twice.
struct Stored : testing::BodiesFixture {
  std::vector<std::string> tokens;
  std::vector<std::int64_t> ids;
  // Has to agree with the row SetUp writes: local id 1 and API id "101". The first date is a day
  // before the request, the last one far enough ahead to leave the window open.
  TrackedSending sending{1, "101", "2024-04-30T08:00:00Z", "2030-01-01T00:00:00Z"};
  void SetUp() override {
    ok("doc_new");
    ids = insert({"a@x.fr", "b@x.fr", "c@x.fr", "b@x.fr"});
    auto& conn = open_doc().conn;
    auto st = conn.prepare("SELECT token, email FROM recipients ORDER BY id");
    ASSERT_TRUE(st);
    ASSERT_TRUE(conn.run("INSERT INTO sendings (id, kind, campaign_name, api_sending_id, status, requested_at, "
                         "nb_requested) VALUES (1, 'real', 'c', '101', 'sent', '2024-05-01T08:00:00Z', 4)"));
    // Two exits: a failed step ends the while condition, and a step without a row ends the loop by
    // the break.
    while (auto row = st->step()) {
      if (!*row) break;
      tokens.push_back(st->text(0));
      ASSERT_TRUE(conn.run("INSERT INTO sending_recipients (sending_id, token, email, result) VALUES (1, ?1, ?2, 'ok')",
                           st->text(0), st->text(1)));
    }
  }
  // Returns the number of events taken, not of rows written. A failure is reported as a test
  // failure and then reads as 0. The value of "at" becomes the sending's cursor, and "full"
  // replaces what was stored before.
  std::size_t store(const json& data, bool full = false, std::string at = "2024-05-02T00:00:00Z") {
    auto r = store_sending_events(open_doc(), sending, data, at, full);
    EXPECT_TRUE(r) << (r ? "" : r.error().message);
    return r ? *r : 0;
  }
  // The condition is pasted into the SQL as it stands. A query that fails gives -1, which cannot
  // be mistaken for a count.
  std::int64_t rows(const std::string& where = "1") {
    return open_doc().conn.query_int64("SELECT COUNT(*) FROM events WHERE " + where)->value_or(-1);
  }
  std::optional<std::string> cursor() { return *open_doc().conn.query_text("SELECT events_at FROM sendings WHERE id = 1"); }
  // Writes the row straight into the table, past store_sending_events, so a test chooses type,
  // time and link type itself. The type must already be in its stored form, such as "hardbounce",
  // and the date in UTC.
  void event(const std::string& token, const std::string& type, const std::string& at, const std::string& url = "",
             std::optional<std::int64_t> link_type = std::nullopt) {
    ASSERT_TRUE(open_doc().conn.run(
        "INSERT INTO events (sending_id, token, type, at, url, link_type) VALUES (1, ?1, ?2, ?3, ?4, ?5)", token, type,
        at, url, link_type));
  }
};

// The default date has no zone, so it is stored as 10:00Z. The infos may be an object or a JSON
// text, and the tests pass both.
json ev(const char* type, const char* email, json infos = json::object(), const char* date = "2024-05-01 12:00:00") {
  return {{"EventType", type}, {"EventDate", date}, {"EventEmail", email}, {"EventInfos", std::move(infos)}};
}

TEST_F(Stored, EachEventIsStoredOnceForTheTokensItBelongsTo) {
  // Five events are kept: a's open, b's click, c's click, b's open by token and the unsub added
  // below. The unknown address, the untyped bounce and the unreadable date are dropped. Rows come
  // to 1 + 2 + 1 + 1 + 1 = 6, because b's click names no token.
  json data = json::array({ev("open", "A@x.fr"),
                           ev("click", "b@x.fr", {{"URL", "https://s.fr/"}, {"Type", "2"}}),
                           ev("click", "c@x.fr", json({{"URL", "https://s.fr/"}, {"Type", 1}, {"Token", tokens[2]}}).dump()),
                           ev("open", "b@x.fr", {{"Token", tokens[3]}, {"Reason", std::string(600, 'r')}, {"Country", ""}}),
                           ev("open", "inconnu@x.fr"), ev("bounce", "a@x.fr"), ev("open", "a@x.fr", {}, "01/05/2024")});
  data.push_back(ev("open", "c@x.fr"));
  data.back()["SendingId"] = 102;  // another sending's event
  // Infos that are not JSON do not cost the event, and a SendingId written as text matches as well
  // as a number.
  data.push_back(ev("unsub", "c@x.fr", "pas du JSON"));
  data.back()["SendingId"] = "101";
  EXPECT_EQ(store(data), 5u);
  // The address twice gives two rows for one event; a token names only its own row.
  EXPECT_EQ(rows(), 6);
  EXPECT_EQ(rows("type = 'click' AND link_type = 2"), 2);
  // A reason of 600 characters is cut to 500 and an empty country is stored as NULL.
  EXPECT_EQ(rows("token = '" + tokens[3] + "' AND type = 'open' AND length(reason) = 500 AND country IS NULL"), 1);
  EXPECT_EQ(cursor(), "2024-05-02T00:00:00Z");
  // The same answer again adds nothing.
  EXPECT_EQ(store(data, false, "2024-05-03T00:00:00Z"), 0u);
  EXPECT_EQ(rows(), 6);
}

TEST_F(Stored, AnAnswerWithoutAListOfEventsLosesNothing) {
  // Stored with the default time, which is why the cursor is expected to stay at 2 May through the
  // loop.
  store(json::array({ev("open", "a@x.fr")}));
  for (const json& data : {json(), json::object(), json("data"), json(42)}) {
    for (bool full : {false, true}) {
      EXPECT_EQ(store(data, full, "2024-06-01T00:00:00Z"), 0u) << data.dump();
      // Neither the events nor the cursor move: the next refresh asks the same window again.
      EXPECT_EQ(rows(), 1);
      EXPECT_EQ(cursor(), "2024-05-02T00:00:00Z");
    }
  }
  // An empty list is a real answer, unlike the values above: with a full refresh it removes the
  // stored row and moves the cursor.
  EXPECT_EQ(store(json::array(), true, "2024-06-02T00:00:00Z"), 0u);
  EXPECT_EQ(rows(), 0);
  EXPECT_EQ(cursor(), "2024-06-02T00:00:00Z");
}

TEST_F(Stored, WindowsFollowTheCursor) {
  auto& conn = open_doc().conn;
  // Sending 2 is too old for its whole history and 3 already has a cursor. Sendings 4, 5 and 6
  // must stay out of the list: cancelled, a test, and without an API id.
  ASSERT_TRUE(conn.run("INSERT INTO sendings (id, kind, campaign_name, api_sending_id, status, requested_at, nb_requested, "
                       "events_at) VALUES (2, 'real', 'c', '102', 'sent', '2020-01-01T00:00:00Z', 1, NULL), "
                       "(3, 'real', 'c', '103', 'sent', '2024-05-01T00:00:00Z', 1, '2024-05-10T10:00:00Z'), "
                       "(4, 'real', 'c', '104', 'cancelled', '2024-05-01T00:00:00Z', 1, NULL), "
                       "(5, 'test', 'c', '105', 'sent', '2024-05-01T00:00:00Z', 1, NULL), "
                       "(6, 'real', 'c', NULL, 'sent', '2024-05-01T00:00:00Z', 1, NULL)"));
  // Scheduled for 12 May, after the "now" of this test, so there is nothing to ask about it yet.
  ASSERT_TRUE(conn.run("INSERT INTO sendings (id, kind, campaign_name, api_sending_id, status, requested_at, "
                       "scheduled_for, nb_requested) VALUES (7, 'real', 'c', '107', 'scheduled', "
                       "'2024-05-01T00:00:00Z', '2024-05-12T00:00:00Z', 1)"));
  auto now = *parse_stored_date("2024-05-11T00:00:00Z");
  auto listed = tracked_sendings(open_doc(), now, false);
  ASSERT_TRUE(listed);
  // Each window ends an hour after now. It starts a day before the request (1), 1094 days before
  // now when the request is older (2), or 15 minutes before the cursor (3), so that 10:00 gives
  // 09:45.
  std::vector<TrackedSending> want = {{1, "101", "2024-04-30T08:00:00Z", "2024-05-11T01:00:00Z"},
                                      {2, "102", "2021-05-13T00:00:00Z", "2024-05-11T01:00:00Z"},
                                      {3, "103", "2024-05-10T09:45:00Z", "2024-05-11T01:00:00Z"}};
  EXPECT_EQ(*listed, want);
  // A full refresh ignores the cursor of sending 3 and goes back to a day before its request.
  EXPECT_EQ((*tracked_sendings(open_doc(), now, true))[2].start, "2024-04-30T00:00:00Z");
}

TEST_F(Stored, SegmentsCountReactionsAsTheResultsShowThem) {
  // a: clicks only on the unsubscribe and online-version links; b (first token): one click without
  // link type; c: hard bounce; b (second token): opened, not clicked.
  event(tokens[0], "click", "2024-05-01T09:00:00Z", "https://u/", 0);
  event(tokens[0], "click", "2024-05-01T09:00:01Z", "https://m/", 2);
  event(tokens[1], "click", "2024-05-01T09:00:02Z", "https://s/");
  event(tokens[2], "hardbounce", "2024-05-01T09:00:03Z");
  event(tokens[3], "open", "2024-05-01T09:00:04Z");
  auto c = segment_counts(open_doc(), std::nullopt);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, (SegmentCounts{4, 3, 2, 1, 1, 0, 0, 1}));
  // The empty segment, the negative offset and the limit of 0 are all accepted and still give the
  // four rows. They are ordered by last reaction, so the open at 09:00:04 precedes the click at
  // 09:00:02.
  auto page = query_results_page(open_doc(), records::ResultsQuery{std::nullopt, "", "", "activity", -3, 0});
  ASSERT_TRUE(page);
  ASSERT_EQ(page->rows.size(), 4u);
  EXPECT_EQ(page->rows[0].token, tokens[3]);
  EXPECT_EQ(page->rows[1].clicks, 1);
  // Without reaction, by address: clicks on the unsubscribe and online-version links do not count.
  EXPECT_EQ(page->rows[2].email, "a@x.fr");
  EXPECT_EQ(page->rows[2].clicks, 0);
  EXPECT_EQ(page->rows[3].email, "c@x.fr");
  // The search finds part of an address whatever its case, and a limit of 5000 is not refused.
  auto hard = query_results_page(open_doc(), records::ResultsQuery{1, "bounced", "C@X", "", 0, 5000});
  ASSERT_TRUE(hard);
  ASSERT_EQ(hard->total, 1);
  EXPECT_EQ(hard->rows[0].bounce, "hard");
  EXPECT_EQ(query_results_page(open_doc(), records::ResultsQuery{std::nullopt, "openers"}).error().message,
            "Segment inconnu.");
  // A recipient deleted since keeps its results, without row or values.
  ok("rows_delete", {{"target", {{"kind", "ids"}, {"ids", {ids.at(0)}}}}});
  auto after = query_results_page(open_doc(), records::ResultsQuery{std::nullopt, "all", "a@", "", 0, 10});
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->rows.at(0).recipientId);
  EXPECT_EQ(after->rows[0].values, (std::vector<std::string>{"", ""}));
}

TEST_F(Stored, ResultsByAddressFollowTheLettersNotTheirCase) {
  auto& conn = open_doc().conn;
  // Only the copy of the address kept with the sending changes; the recipients table still holds
  // the lower-case one.
  ASSERT_TRUE(conn.run("UPDATE sending_recipients SET email = 'C@x.fr' WHERE token = ?1", tokens[2]));
  ASSERT_TRUE(conn.run("UPDATE sending_recipients SET email = 'B@x.fr' WHERE token = ?1", tokens[3]));
  // Without an open, "opens" falls back on the address as well.
  for (const char* sort : {"email", "opens"}) {
    auto page = ok("results_page", {{"segment", "all"}, {"sort", sort}, {"offset", 0}, {"limit", 10}});
    std::vector<std::string> emails;
    for (const auto& row : page["rows"]) emails.push_back(row["email"]);
    // Plain byte order would give B, C, a, b. The letters decide first, and between the two
    // spellings of b the capital comes first although its row was inserted last.
    EXPECT_EQ(emails, (std::vector<std::string>{"a@x.fr", "B@x.fr", "b@x.fr", "C@x.fr"})) << sort;
  }
}

TEST_F(Stored, EventsAndClickMapShowAClickStoredForTwoTokensOnce) {
  event(tokens[1], "click", "2024-05-01T09:00:00Z", "https://s/", 1);
  event(tokens[3], "click", "2024-05-01T09:00:00Z", "https://s/", 1);
  event(tokens[0], "open", "2024-05-01T08:00:00Z");
  event(tokens[0], "click", "2024-05-01T08:00:01Z", "https://u/", 0);
  struct Case {
    std::vector<std::string> types;
    std::int64_t total;
  } cases[] = {{{}, 3}, {{"click"}, 2}, {{"Opens", "bogus"}, 1}, {{"bogus"}, 0}, {{"bogus", "autre"}, 0}};
  for (const auto& c : cases) {
    auto page = query_events(open_doc(), records::EventsQuery{std::nullopt, c.types, "", std::nullopt, 0, 0});
    ASSERT_TRUE(page);
    EXPECT_EQ(page->total, c.total) << ::testing::PrintToString(c.types);
  }
  auto by_url = query_events(open_doc(), records::EventsQuery{1, {}, "B@", "https://s/", 0, 0});
  ASSERT_TRUE(by_url);
  EXPECT_EQ(by_url->total, 1);
  auto links = link_stats(open_doc(), std::nullopt);
  ASSERT_TRUE(links);
  // The shared click counts once although two tokens hold it, and the unsubscribe link keeps its
  // own line with link type 0.
  EXPECT_EQ(*links, (std::vector<LinkStat>{{"https://s/", 1, 1, 1}, {"https://u/", 0, 1, 1}}));
}

TEST_F(Stored, FollowUpGroupsAndTheCopyTheyMake) {
  event(tokens[0], "open", "2024-05-01T09:00:00Z");
  event(tokens[1], "click", "2024-05-01T09:00:00Z", "https://s/", 1);
  event(tokens[1], "unsub", "2024-05-01T09:00:01Z");
  event(tokens[2], "softbounce", "2024-05-01T09:00:00Z");
  auto& doc = open_doc();
  using F = records::FollowUp;
  EXPECT_EQ(count_followup_targets(doc, F{}).error().message, "Choisissez au moins un groupe de destinataires à relancer.");
  EXPECT_EQ(count_followup_targets(doc, F{std::nullopt, {"unopened", "x"}}).error().message, "Groupe inconnu : x");
  // These groups can be counted in the results but not written to again, even beside an allowed
  // one, and the message names the refused group.
  for (const char* nobody : {"unsubscribed", "complained", "bounced"})
    EXPECT_NE(count_followup_targets(doc, F{std::nullopt, {"unopened", nobody}}).error().message.find(nobody),
              std::string::npos);
  // The only one who clicked has also unsubscribed, so nobody remains in this group.
  EXPECT_EQ(*count_followup_targets(doc, F{std::nullopt, {"clicked"}}), 0);
  EXPECT_EQ(*count_followup_targets(doc, F{std::nullopt, {"all"}}), 2);
  EXPECT_EQ(*count_followup_targets(doc, F{1, {"unopened"}}), 1);
  // Counted before the copy is made, because the copy empties the sendings and events from which
  // the groups are worked out.
  const auto want = *count_followup_targets(doc, F{std::nullopt, {"unopened", "opened_not_clicked"}});
  // A one-file-per-recipient pattern confirmed here stays confirmed for the rows the follow-up keeps.
  const std::string pattern = "/f/{{email}}.pdf";
  ASSERT_TRUE(store::set_personal_attachment(doc.conn, pattern));
  auto kept = prepare_followup_copy(doc, F{std::nullopt, {"unopened", "opened_not_clicked"}, false});
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, want);
  EXPECT_EQ(*kept, 2);
  EXPECT_EQ(doc.conn.query_int64("SELECT COUNT(*) FROM sendings")->value_or(-1), 0);
  EXPECT_EQ(rows(), 0);
  EXPECT_TRUE(*store::personal_attachment_confirmed(doc.conn, pattern));
  // One held before (its list changed since) is not confirmed by the follow-up.
  ASSERT_TRUE(doc.conn.run("UPDATE recipients SET email = 'autre@x.fr' WHERE id = (SELECT MIN(id) FROM recipients)"));
  ASSERT_FALSE(*store::personal_attachment_confirmed(doc.conn, pattern));
  ASSERT_TRUE(prepare_followup_copy(doc, F{std::nullopt, {"all"}, true}));
  EXPECT_FALSE(*store::personal_attachment_confirmed(doc.conn, pattern));
}

}  // namespace
}  // namespace ruvarivedo::results
