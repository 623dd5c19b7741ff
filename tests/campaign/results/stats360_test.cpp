// The campaigns summed from the server's per-sending records, the reactors gathered from events,
// and the number readers and percentages of the exports.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "campaign/results/stats360.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::results {
namespace {

using json = nlohmann::json;

// The application's test sends are not campaigns: they would pull the trends down to nothing.
TEST(Stats360Aggregate, TestSendingsAreLeftOutAndCounted) {
  // Only the two names beginning with "Test - " are to be left out, with or without a stamp after
  // the title; the first record has a stamp too and stays.
  json stats = {{"data",
                 {{{"SendingId", 1}, {"CampaignId", "A"}, {"CampaignName", "Printemps 18.12.2026 09h21"}, {"NbSent", 100}},
                  {{"SendingId", 2}, {"CampaignId", "T"}, {"CampaignName", "Test - Printemps 18.12.2026 09h20.11"}, {"NbSent", 2}},
                  {{"SendingId", 3}, {"CampaignId", "T2"}, {"CampaignName", "Test - Printemps"}, {"NbSent", 1}}}}};
  auto rows = aggregate_stats360_campaigns(stats, json());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, "A");
  // Counts sendings, not messages: the two test records carry 2 + 1 = 3 messages, yet the answer
  // is 2.
  EXPECT_EQ(count_test_sendings(stats), 2);
  EXPECT_EQ(count_test_sendings(json::object()), 0);
}

TEST(Stats360Aggregate, SendingsOfOneCampaignMakeOneRowWithSummedCounts) {
  // The empty name, padded and signed texts, a fraction, a boolean and a record without a sending
  // id each exercise one reading rule checked below.
  json stats = {{"data",
                 {{{"SendingId", 1}, {"CampaignId", "A"}, {"CampaignName", ""}, {"NbSent", 100}, {"NbOpeners", " 10 "},
                   {"NbConsenting", 50}, {"NbClickers", "+4"}, {"CampaignCreatedOn", "2026-01-10 10:00:00"}},
                  {{"SendingId", "2"}, {"CampaignId", "A"}, {"CampaignName", "Soldes"}, {"NbSent", 200},
                   {"NbRecipients", 210}, {"NbOpeners", 20}, {"NbClickers", 1.5}, {"NbUnsubs", true}},
                  {{"SendingId", 123}, {"NbSent", "500"}, {"NbConsenting", "1e3"}},
                  {{"CampaignId", "ignored: no sending id"}},
                  {{"SendingId", 9}, {"CampaignId", "Z"}, {"CampaignName", "Sans date"}}}}};
  // Ids are written the other way round from the statistics, "1" for 1 and 2 for "2", so the join
  // must not depend on the JSON type.
  json history = {{"data",
                   {{{"SendingId", "1"}, {"StartDate", "2026-02-01T08:00:00Z"}, {"SendingInfos", {{"source", "app"}}}},
                    {{"SendingId", 2}, {"StartDate", "2026-03-01 10:00:00"}, {"SendingInfos", {{"source", "api"}}}},
                    {{"SendingId", 123}, {"StartDate", "2026-01-05T00:00:00Z"}}}}};
  auto rows = aggregate_stats360_campaigns(stats, history);
  // Campaign A, the sending without a campaign and campaign Z; the record without a sending id
  // makes no row.
  ASSERT_EQ(rows.size(), 3u);
  const auto& a = rows[0];
  EXPECT_EQ(a.id, "A");
  // The first record's name is empty, so the second one supplies it.
  EXPECT_EQ(a.name, "Soldes");
  EXPECT_EQ(a.sendings.size(), 2u);
  EXPECT_EQ(a.source, "APP");
  EXPECT_EQ(a.firstAt, "2026-02-01T08:00:00Z");
  // A time without a zone is read as Paris time: 10:00 on 1 March is UTC+1, hence 09:00Z.
  EXPECT_EQ(a.lastAt, "2026-03-01T09:00:00Z");
  EXPECT_EQ(a.createdOn, "2026-01-10T09:00:00Z");
  EXPECT_EQ(a.sent, 300);
  // The first sending gives no NbRecipients, so its NbSent stands in: 100 + 210.
  EXPECT_EQ(a.recipients, 310);
  EXPECT_EQ(a.openers, 30);
  EXPECT_EQ(a.consenting, 50);
  // Openers count as measured only where the sending also gives its consenting number: the first
  // sending's 10, not the second's 20, which makes consentUnknown 1.
  EXPECT_EQ(a.openersMeasured, 10);
  EXPECT_EQ(a.consentUnknown, 1);
  // "+4" is read as 4, while 1.5 is no whole number and adds nothing.
  EXPECT_EQ(a.clickers, 4);
  EXPECT_EQ(a.unsubs, 0);
  const auto& s = rows[1];
  // Without a campaign id, the row's id and name are built from the sending's own id.
  EXPECT_EQ(s.id, "s123");
  EXPECT_EQ(s.name, "Campagne 123");
  EXPECT_EQ(s.recipients, 500);
  // "1e3" does not read as an integer, so consent is as unknown as if the field were absent.
  EXPECT_EQ(s.consentUnknown, 1);
  EXPECT_EQ(s.createdOn, s.firstAt);
  // Rows without any date come last.
  EXPECT_EQ(rows[2].name, "Sans date");
  EXPECT_FALSE(rows[2].lastAt);

  // Without history the creation dates stand in and no source is known.
  auto bare = aggregate_stats360_campaigns(stats, json());
  EXPECT_EQ(bare[0].id, "A");
  EXPECT_EQ(bare[0].firstAt, "2026-01-10T09:00:00Z");
  EXPECT_FALSE(bare[0].source);
  EXPECT_TRUE(aggregate_stats360_campaigns(json::object(), json()).empty());
}

TEST(Stats360Aggregate, CountsReadAsTheServerMayWriteThem) {
  // An empty second member means no value. 5.0 is refused although whole, and the unsigned 2^63 is
  // one more than INT64_MAX.
  const std::pair<json, std::optional<std::int64_t>> cases[] = {
      {7, 7},           {-2, -2},          {" 12 ", 12},         {"+5", 5},        {"-5", -5},
      {"5.0", {}},      {5.0, {}},         {"1e3", {}},          {true, {}},       {nullptr, {}},
      {"", {}},         {"+", {}},         {"12a", {}},          {json(std::uint64_t(1) << 63), {}},
      {"9223372036854775807", INT64_MAX}, {"9223372036854775808", {}},
      // One sign at most.
      {"+-5", {}},      {"-+5", {}},       {"++5", {}},          {"--5", {}},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(value_to_i64(&v), want) << v.dump();
}

TEST(Stats360Aggregate, TotalsStopAtTheEndsOfTheRangeInsteadOfWrapping) {
  const auto max = std::to_string(INT64_MAX);
  json stats = {{"data",
                 {{{"SendingId", 1}, {"CampaignId", "A"}, {"NbSent", INT64_MAX}, {"NbOpeners", max}, {"NbUnsubs", INT64_MIN}},
                  {{"SendingId", 2}, {"CampaignId", "A"}, {"NbSent", max}, {"NbOpeners", 1}, {"NbUnsubs", -1}}}}};
  auto rows = aggregate_stats360_campaigns(stats, json());
  ASSERT_EQ(rows.size(), 1u);
  // The sum of two maxima stays at the maximum; unsubs does the same at the other end, where
  // INT64_MIN plus -1 stays INT64_MIN.
  EXPECT_EQ(rows[0].sent, INT64_MAX);
  EXPECT_EQ(rows[0].recipients, INT64_MAX);
  EXPECT_EQ(rows[0].openers, INT64_MAX);
  EXPECT_EQ(rows[0].unsubs, INT64_MIN);
}

TEST(Stats360Percent, OneDecimalInTheUsersLanguage) {
  EXPECT_EQ(percent_text(25, 200), "12,5");
  EXPECT_EQ(percent_text(1, 3), "33,3");
  // A whole of zero or less gives an empty text instead of a division.
  EXPECT_EQ(percent_text(0, 0), "");
  EXPECT_EQ(percent_text(3, -1), "");
  i18n::set_ui_language(i18n::Language::English);
  EXPECT_EQ(percent_text(1, 3), "33.3");
  // The language is shared by the whole process, so French is put back for the tests that run
  // after this one.
  i18n::set_ui_language(i18n::Language::French);
}

// Null infos leave EventInfos out altogether; otherwise it may be an object or a text holding
// JSON, and the test passes both.
json event(const char* type, const char* email, const char* date, json infos = nullptr) {
  json e = {{"EventType", type}, {"EventEmail", email}, {"EventDate", date}};
  if (!infos.is_null()) e["EventInfos"] = infos;
  return e;
}

TEST(Stats360Reactors, PeopleCountCampaignsNotEvents) {
  ReactorGathering g;
  g.begin_campaign();
  g.add_events({{"data",
                 {event("Open", "a@x.fr", "2026-05-01T10:00:00Z"), event("opens", " A@X.fr ", "2026-05-02T10:00:00Z"),
                  event("Click", "b@x.fr", "2026-05-01T11:00:00Z", {{"Type", 2}}),
                  event("Click", "b@x.fr", "2026-05-01T11:00:00Z", R"({"Type": "0"})"),
                  event("Click", "c@x.fr", "2026-05-03 12:00:00", R"({"Type": "1"})"),
                  event("Unsub", "d@x.fr", "2026-05-03T12:00:00Z"), event("Open", "   ", "2026-05-03T12:00:00Z"),
                  json("not an event")}}});
  // A second sending of the same campaign.
  g.add_events({{"data", {event("Open", "a@x.fr", "2026-05-01T09:00:00Z")}}});
  g.add_events(json::object());
  g.begin_campaign();
  g.add_events({{"data",
                 {event("open", "a@x.fr", "garbage"), event("click", "a@x.fr", "2026-04-01T00:00:00Z"),
                  event("Open", "e@x.fr", "unreadable")}}});
  auto r = std::move(g).finish({"1", "2"}, 3);
  ASSERT_EQ(r.reactors.size(), 3u);
  // Latest reaction first, undated people last. In May Paris is UTC+2, so 12:00 without a zone
  // becomes 10:00Z.
  EXPECT_EQ(r.reactors[0], (records::Reactor{"c@x.fr", 0, 1, "2026-05-03T10:00:00Z"}));
  // Three opens in the first campaign count once, plus one in the second: 2. The click without
  // infos counts, and its older date does not replace 2 May.
  EXPECT_EQ(r.reactors[1], (records::Reactor{"a@x.fr", 2, 1, "2026-05-02T10:00:00Z"}));
  EXPECT_EQ(r.reactors[2], (records::Reactor{"e@x.fr", 1, 0, ""}));
  EXPECT_EQ(r.openers, 2u);
  EXPECT_EQ(r.clickers, 2u);
  EXPECT_EQ(r.sendings, 3u);

  using records::Reaction;
  EXPECT_EQ(reactor_email_set(r.reactors, Reaction::any), (std::unordered_set<std::string>{"a@x.fr", "c@x.fr", "e@x.fr"}));
  EXPECT_EQ(reactor_email_set(r.reactors, Reaction::opened), (std::unordered_set<std::string>{"a@x.fr", "e@x.fr"}));
  EXPECT_EQ(reactor_email_set(r.reactors, Reaction::clicked), (std::unordered_set<std::string>{"a@x.fr", "c@x.fr"}));
}

}  // namespace
}  // namespace ruvarivedo::results
