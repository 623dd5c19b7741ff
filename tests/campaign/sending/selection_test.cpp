// Who a sending reaches and why the others are left out, the blockers, the history records and
// the request built for the API, on real campaign files.
#include <algorithm>
#include <set>

#include <gtest/gtest.h>

#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/sending/preparation.hpp"
#include "campaign/sending/selection.hpp"
#include "campaign/sending/send_request.hpp"
#include "campaign/sending/history.hpp"
#include "campaign/store/message/merge_functions.hpp"
#include "campaign/store/recipients/sending_tables.hpp"

namespace ruvarivedo::sending {
namespace {

using json = nlohmann::json;

struct Sending : testing::BodiesFixture {
  void SetUp() override { ok("doc_new"); }
  store::CampaignDoc& doc() { return open_doc(); }
  void sql(const std::string& s) { ASSERT_TRUE(doc().conn.exec(s)) << s; }
  // A real sending that answered these tokens with this result.
  std::int64_t past(const std::string& kind, const std::string& status, const std::vector<std::string>& tokens,
                    const std::string& result = "ok") {
    auto id = store::insert_sending(doc().conn, {kind, "x", status, "2026-01-01T00:00:00Z", {}, 1, 0, {}, {}});
    EXPECT_TRUE(id);
    std::vector<store::SendingRecipient> rows;
    for (const auto& t : tokens) rows.push_back({t, "e", result});
    EXPECT_TRUE(store::insert_sending_recipients(doc().conn, *id, rows));
    return *id;
  }
  std::string token(std::int64_t id) {
    return doc().conn.query_text("SELECT token FROM recipients WHERE id = ?1", id)->value_or("");
  }
  SendSelection counts(const Filters& f = {}) { return select_send_recipients(doc(), f)->counts; }
  // The selection keeps what a plain walk over the rows in order keeps, the first valid row of each
  // address key, and counts its later valid rows as duplicates (more than `at_least`); `valid`: how
  // many valid rows the walk met.
  void expect_repeats_of_a_plain_walk(std::uint64_t at_least, std::uint64_t* valid = nullptr) {
    std::set<std::string> seen;
    std::vector<std::int64_t> kept;
    std::uint64_t refused = 0;
    auto rows = doc().conn.prepare("SELECT id, email_key FROM recipients WHERE syntax_ok = 1 ORDER BY id");
    ASSERT_TRUE(rows);
    while (*rows->step()) (seen.insert(rows->text(1)).second ? kept.push_back(rows->int64(0)) : void(++refused));
    ASSERT_GT(refused, at_least);
    auto full = select_send_recipients(doc(), {});
    ASSERT_TRUE(full) << full.error().message;
    std::vector<std::int64_t> chosen;
    for (const auto& r : full->recipients) chosen.push_back(*r.row_id);
    EXPECT_EQ(chosen, kept);
    EXPECT_EQ(full->counts.duplicate, refused);
    if (valid) *valid = kept.size() + refused;
  }
};

TEST_F(Sending, EachRowIsCountedOnceByTheFirstReason) {
  auto ids = insert({"a@x.fr", "pas une adresse", "a@x.fr", "b@x.fr", "c@x.fr", "d@x.fr", "e@x.fr", "f@x.fr",
                     "g@x.fr", "h@x.fr"});
  sql("UPDATE recipients SET block_reason = 'unsubscribed' WHERE email IN ('b@x.fr', 'pas une adresse')");
  sql("UPDATE recipients SET block_reason = 'redlist' WHERE email = 'c@x.fr'");
  past("real", "sent", {token(ids[5])});                  // d: already sent
  past("test", "sent", {token(ids[6])});                  // e: a test does not count
  past("real", "sent", {token(ids[7])}, "filtered");      // f: filtered
  auto h = token(ids[9]);
  past("real", "sent", {h}, "filtered");
  past("real", "sent", {h});                              // h: accepted since: already sent, not filtered
  auto g = past("real", "sent", {token(ids[8])});
  sql("UPDATE recipients SET sent_reset = " + std::to_string(g) + " WHERE email = 'g@x.fr'");  // g: reset
  auto n = counts();
  EXPECT_EQ(n.invalid, 1u);
  EXPECT_EQ(n.duplicate, 1u);
  EXPECT_EQ(n.blocked, 2u);
  EXPECT_EQ(n.filtered, 1u);
  EXPECT_EQ(n.alreadySent, 2u);
  EXPECT_EQ(n.selected, 3u);  // a, e, g
  // With duplicates allowed, the second a@x.fr is sendable too.
  Filters dup;
  dup.allowDuplicates = true;
  EXPECT_EQ(counts(dup).selected, 4u);
}

// Every reason on one list, under several filters: case variants of an address, accented ones
// (refused, so never the first valid occurrence), blocked duplicates, results of every kind of
// sending, marks and resets; the count-only pass must agree with the full one.
TEST_F(Sending, ExclusionReasonsUnderFilters) {
  auto ids = insert({" ana@x.fr", "ana@x.fr", "ANA@X.FR", "Ana@x.fr", "élodie@x.fr", "ÉLODIE@x.fr", "elodie@x.fr",
                     "Elodie@x.fr", "bob@x.fr", "carl@x.fr", "dan@x.fr", "eve@x.fr", "fay@x.fr", "gus@x.fr",
                     "hal@x.fr", "ivy@x.fr", "jon@x.fr", "kim@x.fr"});
  ASSERT_EQ(ids.size(), 18u);
  auto t = [&](int n) { return token(ids[n - 1]); };  // the token of the n-th row
  auto numbers = [&](const std::vector<SendRecipient>& rs) {  // the rows' places in the list
    std::vector<int> out;
    for (const auto& r : rs) out.push_back(int(std::find(ids.begin(), ids.end(), *r.row_id) - ids.begin()) + 1);
    return out;
  };
  auto row = [&](int n) { return std::to_string(ids[n - 1]); };
  sql("UPDATE recipients SET block_reason = 'unsubscribed' WHERE id = " + row(4));
  sql("UPDATE recipients SET block_reason = 'redlist' WHERE id = " + row(9));
  auto first = past("real", "sent", {t(7), t(8), t(15)});
  past("real", "sent", {t(10)}, "filtered");
  past("legacy", "sent", {t(11)});
  past("real", "cancelled", {t(12)});
  auto gus = past("real", "sent", {t(14)});
  past("real", "sent", {t(15)});
  past("real", "error", {t(17)}, "filtered");
  past("test", "sent", {t(18)});
  sql("UPDATE recipients SET sent_marked_at = '2026-01-02T00:00:00Z' WHERE id = " + row(13));
  sql("UPDATE recipients SET sent_reset = " + std::to_string(gus) + " WHERE id = " + row(14));
  // Reset past the first sending only: the later one still counts.
  sql("UPDATE recipients SET sent_reset = " + std::to_string(first) + " WHERE id = " + row(15));
  sql("UPDATE recipients SET highlight = 2 WHERE id IN (" + row(3) + ", " + row(12) + ", " + row(16) + ")");
  sql("UPDATE recipients SET highlight = 3 WHERE id = " + row(14));
  sql("UPDATE recipients SET tracking_consent = 1 WHERE id = " + row(16));
  sql("UPDATE recipients SET tracking_consent = 0 WHERE id = " + row(17));

  Filters none, dups, colour, colour_or_none, rules, limit, mixed;
  dups.allowDuplicates = true;
  colour.colors = {2};
  colour_or_none.colors = {2};
  colour_or_none.colorNone = true;
  rules.rules = {{"email", "contains", "y"}};
  limit.limit = 2;
  mixed = colour_or_none;
  mixed.allowDuplicates = true;
  mixed.limit = 2;
  struct Case {
    const char* name;
    Filters filters;
    SendSelection counts;  // without the selected and consent counts
    std::vector<int> selected;
  } cases[] = {
      {"no filter", none, {.invalid = 3, .duplicate = 3, .blocked = 1, .alreadySent = 4, .filtered = 1},
       {2, 12, 14, 16, 17, 18}},
      {"duplicates allowed", dups, {.invalid = 3, .blocked = 2, .alreadySent = 5, .filtered = 1},
       {2, 3, 12, 14, 16, 17, 18}},
      {"one colour", colour, {.invalid = 3, .duplicate = 3, .blocked = 1, .alreadySent = 4, .byColor = 4, .filtered = 1},
       {12, 16}},
      {"one colour or none", colour_or_none,
       {.invalid = 3, .duplicate = 3, .blocked = 1, .alreadySent = 4, .byColor = 1, .filtered = 1},
       {2, 12, 16, 17, 18}},
      {"rules", rules, {.invalid = 3, .duplicate = 3, .blocked = 1, .alreadySent = 4, .byRules = 5, .filtered = 1}, {16}},
      {"limit", limit, {.invalid = 3, .duplicate = 3, .blocked = 1, .alreadySent = 4, .byLimit = 4, .filtered = 1},
       {2, 12}},
      {"colours, duplicates and a limit", mixed,
       {.invalid = 3, .blocked = 2, .alreadySent = 5, .byColor = 1, .byLimit = 4, .filtered = 1}, {2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto full = select_send_recipients(doc(), c.filters);
    ASSERT_TRUE(full) << full.error().message;
    std::vector<int> selected;
    for (const auto& r : full->recipients) {
      auto at = std::find(ids.begin(), ids.end(), *r.row_id);
      selected.push_back(int(at - ids.begin()) + 1);
      EXPECT_EQ(r.token, token(*r.row_id));
    }
    EXPECT_EQ(selected, c.selected);
    SendSelection expected = c.counts;
    expected.selected = c.selected.size();
    for (int n : c.selected) {
      if (n == 16) ++expected.consentYes;
      if (n == 17) ++expected.consentNo;
    }
    EXPECT_EQ(full->counts, expected);
    EXPECT_EQ(select_send_recipients(doc(), c.filters, false)->counts, expected);
    // Handed on row by row, the same rows and counts.
    std::vector<SendRecipient> handed;
    auto to = select_send_recipients_to(doc(), c.filters, [&](const SendRecipient& r) -> Result<void> {
      handed.push_back(r);
      return {};
    });
    ASSERT_TRUE(to) << to.error().message;
    EXPECT_EQ(numbers(handed), c.selected);
    EXPECT_EQ(to->counts, expected);
  }
}

// Duplicates on a list whose keys come back in any order, far apart, next to keys that are one
// character longer or shorter, after invalid rows of the same key: each valid row is refused
// exactly when an earlier valid row has its key, as a plain walk over the rows in order says. The
// same once rows of every key are marked invalid as a file written elsewhere may hold them: a key
// whose first rows are invalid keeps its first valid one, and invalid rows past it change nothing.
TEST_F(Sending, DuplicatesAreThoseAnEarlierValidRowHas) {
  const std::vector<std::string> pool = {"a@x.fr", "A@x.fr", "a@x.frr", "aa@x.fr", "b@x.fr", "B@X.FR", "élise@x.fr",
                                         "ÉLISE@x.fr", " a@x.fr", "c@x.fr", "pas une adresse", "a@x.fr "};
  std::vector<std::string> emails;
  std::uint32_t seed = 7;
  for (int i = 0; i < 600; ++i) {
    seed = seed * 1103515245u + 12345u;
    emails.push_back(i % 50 == 0 ? "seul" + std::to_string(i) + "@x.fr" : pool[(seed >> 16) % pool.size()]);
  }
  insert(emails);
  sql("DELETE FROM recipients WHERE id % 7 = 3");  // rows gone between the others
  for (const char* invalid : {"", "UPDATE recipients SET syntax_ok = 0 WHERE id % 5 = 1 OR id < 40"}) {
    SCOPED_TRACE(invalid);
    if (*invalid) sql(invalid);
    std::uint64_t valid = 0;
    expect_repeats_of_a_plain_walk(200, &valid);
    EXPECT_EQ(select_send_recipients(doc(), {}, false)->counts, counts());
    Filters allowed;
    allowed.allowDuplicates = true;
    EXPECT_EQ(select_send_recipients(doc(), allowed)->counts.selected, valid);
  }
}

// The repeats whatever the row ids are: next to each other, below zero, or as far apart as ids go
// (files another program wrote): each valid row is refused exactly when an earlier valid row has
// its key.
TEST_F(Sending, RepeatsAreFoundWhereverTheRowIdsLie) {
  const std::vector<std::string> pool = {"a@x.fr", "A@x.fr", "b@x.fr", "pas une adresse", "B@X.FR", "c@x.fr", "a@x.frr"};
  std::vector<std::string> emails;
  for (int i = 0; i < 140; ++i) emails.push_back(i % 10 == 0 ? "seul" + std::to_string(i) + "@x.fr" : pool[i * 5 % 7]);
  insert(emails);
  for (const char* ids : {"", "UPDATE recipients SET id = -id WHERE id % 2 = 0",
                          "UPDATE recipients SET id = id * 1000000000000000 WHERE id % 3 = 0",
                          "UPDATE recipients SET id = 9223372036854775807 WHERE id = (SELECT MAX(id) FROM recipients); "
                          "UPDATE recipients SET id = -9223372036854775808 WHERE id = (SELECT MIN(id) FROM recipients)"}) {
    SCOPED_TRACE(ids);
    if (*ids) sql(ids);
    expect_repeats_of_a_plain_walk(60);
  }
}

TEST_F(Sending, ColoursRulesAndLimit) {
  auto ids = insert({"a@x.fr", "b@x.fr", "c@x.fr", "d@x.fr", "e@x.fr"});
  sql("UPDATE recipients SET highlight = 2 WHERE id IN (1, 2)");
  sql("UPDATE recipients SET highlight = 3 WHERE id = 3");
  sql("UPDATE recipients SET tracking_consent = 1 WHERE id = 1");
  sql("UPDATE recipients SET tracking_consent = 0 WHERE id = 4");
  Filters f;
  f.colors = {2};
  EXPECT_EQ(counts(f).selected, 2u);
  EXPECT_EQ(counts(f).byColor, 3u);
  f.colorNone = true;
  EXPECT_EQ(counts(f).selected, 4u);
  Filters rules;
  rules.rules = {{"email", "contains", "nobody"}};
  EXPECT_EQ(counts(rules).selected, 0u);
  EXPECT_EQ(counts(rules).byRules, 5u);
  Filters limit;
  limit.limit = 3;
  auto sel = *select_send_recipients(doc(), limit);
  EXPECT_EQ(sel.counts.byLimit, 2u);
  ASSERT_EQ(sel.recipients.size(), 3u);
  EXPECT_EQ(sel.recipients[2].row_id, ids[2]);
  EXPECT_EQ(sel.counts.consentYes, 1u);
  EXPECT_EQ(sel.counts.consentNo, 0u);
  limit.limit = 0;
  EXPECT_EQ(counts(limit).selected, 5u);
}

TEST_F(Sending, Blockers) {
  auto b = *presend_blockers(doc());
  EXPECT_EQ(b, (std::vector<std::string>{"Choisissez un expéditeur (page Message).", "Le sujet du message est vide.",
                                         "Le message est vide."}));
  ok("message_set", {{"message", {{"fromEmail", "a@x.fr"}, {"fromName", "{{ Nom }}"}, {"replyTo", " faux@ "},
                                  {"subject", "S {{Ville}}"}, {"html", "<p>x</p>"}}}});
  b = *presend_blockers(doc());
  EXPECT_EQ(b, (std::vector<std::string>{
                   "Le nom de l'expéditeur ne peut pas contenir de champ de personnalisation ({{…}}).",
                   "L'adresse de réponse « faux@ » est invalide (Options du message).",
                   "Champs de fusion sans colonne correspondante : {{Ville}}."}));
  ok("message_set", {{"message", {{"fromEmail", "a@x.fr"}, {"fromName", "A {x}"}, {"replyTo", "  "},
                                  {"subject", "S {{Nom}}"}, {"html", "<p>x</p>"}}}});
  EXPECT_EQ(*presend_blockers(doc()), std::vector<std::string>{});
}

TEST_F(Sending, HistoryRecords) {
  auto id = past("real", "pending", {});
  SendOutcome total, last;
  parse_send_response(total, json::parse(R"({"SendingId": 42, "OK": [{"Token": "t1", "Email": "a"}, 5],
                                             "Blocked": {"invalid": [{"Token": "t2", "Email": "b"}]}})"));
  parse_send_response(total, json::parse(R"({"SendingId": "43", "OK": [{"Token": "t1", "Email": "again"}]})"));
  EXPECT_EQ(total.api_sending_id, 42);
  EXPECT_EQ(total.ok.size(), 3u);
  EXPECT_EQ(total.ok[1], (RecipientAnswer{"", ""}));
  EXPECT_EQ(total.invalid.size(), 1u);
  ASSERT_TRUE(store_send_result(doc(), id, total, total));
  SendOutcome none;
  ASSERT_TRUE(store_send_result(doc(), id, none, none));  // no id yet: the stored one stays
  auto rows = *list_sendings(doc());
  EXPECT_EQ(rows[0].apiSendingId, "42");
  // The token answered twice keeps its first result.
  EXPECT_EQ(doc().conn.query_text("SELECT email FROM sending_recipients WHERE token = 't1'")->value_or(""), "a");
  struct Case {
    bool error, id, scheduled;
    std::string status;
  } cases[] = {{false, false, true, "scheduled"}, {false, false, false, "sent"}, {true, true, false, "partial"},
               {true, false, false, "error"}};
  for (const auto& c : cases) {
    SendOutcome o;
    if (c.error) o.error = "e";
    if (c.id) o.api_sending_id = 7;
    ASSERT_TRUE(update_sending_result(doc(), id, o, c.scheduled));
    EXPECT_EQ(list_sendings(doc())->at(0).status, c.status);
  }
}

TEST_F(Sending, TestAddressesAndNames) {
  ASSERT_TRUE(replace_test_addresses(doc(), {" b@x.fr ", "", "A@x.fr", "a@X.fr"}));
  EXPECT_EQ(*list_test_addresses(doc()), (std::vector<std::string>{"A@x.fr", "b@x.fr"}));
  // The same set in another order and case writes nothing.
  auto before = doc().conn.total_changes();
  ASSERT_TRUE(replace_test_addresses(doc(), {"B@X.FR", "a@x.fr"}));
  EXPECT_EQ(doc().conn.total_changes(), before);
  std::vector<std::string> many;
  for (int i = 0; i < 51; ++i) many.push_back("t" + std::to_string(i) + "@x.fr");
  EXPECT_FALSE(replace_test_addresses(doc(), many));
  EXPECT_EQ(list_test_addresses(doc())->size(), 2u);  // the refused list left the old one
  many.pop_back();
  EXPECT_TRUE(replace_test_addresses(doc(), many));

  EXPECT_EQ(campaign_name_with_suffix("  Lettre  ", "01.02"), "Lettre - 01.02");
  auto cut = campaign_name_with_suffix(std::string(100, 'x'), std::string(16, 's'));
  EXPECT_EQ(cut, std::string(61, 'x') + " - " + std::string(16, 's'));
  EXPECT_EQ(campaign_name_with_suffix("abc", std::string(90, 's')), " - " + std::string(90, 's'));
  EXPECT_EQ(campaign_name_with_suffix(std::string(60, 'x') + " y", std::string(17, 's')),
            std::string(60, 'x') + " - " + std::string(17, 's'));

  store::ConsentSettings c{true, {{"", "", 2, "all", 0, true}, {"", "", 1, "rows", 3, false}}};
  EXPECT_TRUE(consent_declared_all(c));
  c.log.push_back({"", "", 0, "all", 0, true});
  EXPECT_FALSE(consent_declared_all(c));

  ASSERT_TRUE(store::set_setting(doc(), "trackingCampaignName", json(7)));
  auto name = *tracking_campaign_name(doc(), "Lettre");
  EXPECT_TRUE(name.starts_with("Lettre - "));
  EXPECT_EQ(*tracking_campaign_name(doc(), "Autre"), name);
}

TEST_F(Sending, RequestOfOneSlice) {
  auto ids = insert({"a@x.fr", "b@x.fr"});
  ok("message_set", {{"message", {{"fromEmail", "f@x.fr"}, {"fromName", "F"}, {"replyTo", " r@x.fr "},
                                  {"subject", "S"}, {"html", "<p>x</p>"}}}});
  sql("UPDATE recipients SET c2 = 'Zoé' WHERE id = 1");
  sql("UPDATE recipients SET tracking_consent = 0 WHERE id = 2");
  auto sel = *select_send_recipients(doc(), {});
  auto req = *build_send_request(doc(), sel.recipients, "Nom", true, true, std::nullopt, true, "Base", false, {});
  EXPECT_EQ(req["Options"], json::parse(R"({"AllowDuplicates": true, "CampaignName": "Nom", "NewSending": true,
                                           "TrackEmails": false})"));
  EXPECT_EQ(req["Message"]["ReplyTo"], " r@x.fr ");
  EXPECT_FALSE(req["Message"].contains("Headers"));
  EXPECT_EQ(req["Recipients"][0]["MetaData"], json::parse(R"({"Nom": "", "Prénom": "Zoé"})"));
  EXPECT_EQ(req["Recipients"][1]["MetaData"]["trackingConsent"], false);
  // Prefixed tags and send dates are resolved even when the campaign has no merge function.
  auto tags = *store::evaluate_functions(doc().conn, "{{ URL : Prénom }} {{Send year}} {{url:Ville}}", std::nullopt);
  auto with_tags = *build_send_request(doc(), sel.recipients, "Nom", true, true, "2026-03-02T09:30:00+01:00", true,
                                       "Base", false, tags);
  EXPECT_EQ(with_tags["Recipients"][0]["MetaData"],
            json::parse(R"({"Nom": "", "Prénom": "Zoé", "URL : Prénom": "Zo%C3%A9", "Send year": "2026"})"));
  ok("consent_declare", {{"declared", true}, {"by", " "}});
  req = *build_send_request(doc(), sel.recipients, "Nom", true, false, "2026-03-02T09:30:00+01:00", true, "Base", false, {});
  EXPECT_EQ(req["Recipients"][0]["MetaData"]["trackingConsent"], true);
  EXPECT_EQ(req["Options"]["ScheduledDateTime"], "2026-03-02T09:30:00+01:00");
  EXPECT_EQ(req["Options"]["TrackEmails"], true);
  EXPECT_EQ(rfc2822_date(floor<std::chrono::seconds>(parse_offset_time("2025-03-05T15:07:00+01:00")->instant)),
            "Wed, 05 Mar 2025 14:07:00 +0000");
  (void)ids;
}

}  // namespace
}  // namespace ruvarivedo::sending
