// The account's campaigns side by side, against the sandbox's year of sendings: the listing sums
// what the server counted, the reactors are the people of the events, the report address is
// checked, the exports read back as a spreadsheet reads CSV, the highlight marks exactly the
// reactors of the open list and one undo takes it back.
#include <gtest/gtest.h>

#include <httplib.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "campaign/bodies/sandbox_fixture.hpp"
#include "campaign/results/tracking_sync.hpp"
#include "options/server_url.hpp"

namespace ruvarivedo::results {
namespace {

using json = nlohmann::json;

// A name a spreadsheet would run, with the separator and quotes inside.
const std::string formula_name = "=SOMME(A1;A2) \"promo\"";

// Totals of one campaign, added up sending by sending: somebody who opens two sendings of the
// campaign counts as two openers.
struct Expected {
  std::int64_t sent = 0, openers = 0, clickers = 0, unsubs = 0, hard = 0, soft = 0, sendings = 0;
};

// Here the counts are campaigns, not sendings or events, and the person is the key of the map that
// holds this.
struct Person {
  std::uint32_t opened = 0, clicked = 0;
  std::string lastAt;
  // Lets a whole map of people be compared in one EXPECT_EQ, dates included.
  bool operator==(const Person&) const = default;
};

struct Stats360Sandbox : testing::SandboxBodiesFixture {
  json made;                                          // the sendings the sandbox made
  std::map<std::string, std::vector<json>> events;    // campaign name -> its sendings' events

  // Makes 120 sendings for 40 campaigns, three each, then reads the sandbox's own events for them.
  // These serve as the reference against which the answers of the requests are checked.
  void prepare() override {
    // Just one name is imposed; the other 39 campaigns get theirs from the sandbox.
    json names = json::array({formula_name});
    made = control("/sandbox/stats-account",
                   {{"campaigns", 40}, {"sendings", 120}, {"recipients", 30}, {"rate", 0.6}, {"seed", 5},
                    {"names", names}})["sendings"];
    ASSERT_EQ(made.size(), 120u);
    httplib::Client c("127.0.0.1", session->sandbox->port);
    for (const auto& s : made) {
      auto r = c.Get("/sandbox/results-events?sendingId=" + std::to_string(s["sendingId"].get<std::int64_t>()));
      ASSERT_TRUE(r && r->status == 200);
      events[s["campaign"]].push_back(json::parse(r->body));
    }
  }
  // A body that is not JSON gives a discarded value instead of an exception, and no answer at all
  // gives null. In both cases the caller's own checks still run.
  json control(const std::string& path, const json& body) {
    httplib::Client c("127.0.0.1", session->sandbox->port);
    auto r = c.Post(path, body.dump(), "application/json");
    EXPECT_TRUE(r && r->status / 100 == 2);
    return r ? json::parse(r->body, nullptr, false) : json();
  }
  // Despite the name it can plant a successful answer too: with status 200 the body is what the
  // path then returns.
  void refuse(const std::string& path, int status, const json& body) {
    control("/sandbox/refusals", {{"path", path}, {"status", status}, {"body", body}});
  }
  // Link types 0 and 2 are the unsubscribe and online-version links, which do not show interest in
  // the content. A click without a number as link type counts. The key itself must be in the
  // event, even if null, because a const json does not add it.
  static bool counted_click(const json& e) {
    return e["type"] == "click" && !(e["linkType"].is_number() && (e["linkType"] == 0 || e["linkType"] == 2));
  }
  // What the campaign's events say, sending by sending.
  Expected expected(const std::string& name) {
    Expected x;
    for (const auto& list : events[name]) {
      // Fresh for each sending, which makes the sets count a person once per sending: ten opens by
      // one token add 1, while the same person in the next sending adds another 1.
      std::map<std::string, std::set<std::string>> by_kind;
      for (const auto& e : list) {
        const std::string type = e["type"], token = e["token"];
        // Any click proves the message was opened, even one on the unsubscribe link, so openers
        // take more clicks than clickers do. Both have keys of their own, apart from the raw types
        // added two lines below.
        if (type == "open" || type == "click") by_kind["openers"].insert(token);
        if (counted_click(e)) by_kind["clickers"].insert(token);
        by_kind[type].insert(token);
      }
      // The number of recipients that prepare asks for; the two must change together. With three
      // sendings a campaign comes to 90.
      x.sent += 30;
      x.openers += std::int64_t(by_kind["openers"].size());
      x.clickers += std::int64_t(by_kind["clickers"].size());
      x.unsubs += std::int64_t(by_kind["unsub"].size());
      x.hard += std::int64_t(by_kind["hardbounce"].size());
      x.soft += std::int64_t(by_kind["softbounce"].size());
      ++x.sendings;
    }
    return x;
  }
  // The people who opened or clicked these campaigns, counted once per campaign.
  std::map<std::string, Person> people(const std::vector<std::string>& names) {
    std::map<std::string, Person> out;
    for (const auto& name : names) {
      // Kept across all sendings of one campaign, so opening two of its three sendings adds 1 to
      // "opened", not 2.
      std::set<std::string> opened, clicked;
      for (const auto& list : events[name])
        for (const auto& e : list) {
          const std::string email = e["email"];
          // Unlike in expected(), a click does not make its author an opener here, and a click on
          // an uncounted link is skipped altogether, without even moving the last date.
          if (e["type"] == "open") opened.insert(email);
          else if (counted_click(e)) clicked.insert(email);
          else continue;
          // The dates are UTC texts of one form, so the greater text is the later date, and the
          // empty start is below them all.
          out[email].lastAt = std::max(out[email].lastAt, e["at"].get<std::string>());
        }
      for (const auto& e : opened) ++out[e].opened;
      for (const auto& e : clicked) ++out[e].clicked;
    }
    return out;
  }
  static std::map<std::string, Person> people_of(const json& sample) {
    std::map<std::string, Person> out;
    for (const auto& r : sample) out[r["email"]] = {r["opened"], r["clicked"], r["lastAt"]};
    return out;
  }
  // Opened as binary so that the byte order mark and the CRLF endings reach the checks unchanged.
  static std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Cuts at CRLF only. A closing CRLF adds no empty line: "a\r\nb\r\n" gives two lines, and a last
  // line without an ending is kept.
  static std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
      auto end = text.find("\r\n", at);
      out.push_back(text.substr(at, end - at));
      if (end == std::string::npos) break;
      at = end + 2;
    }
    return out;
  }
  // Reads the open document afresh at each call. A row without a highlight is present with no
  // value, so loops over the result also see the rows that must stay unmarked.
  std::map<std::int64_t, std::optional<std::int64_t>> highlights() {
    std::map<std::int64_t, std::optional<std::int64_t>> out;
    auto st = open_doc().conn.prepare("SELECT id, highlight FROM recipients ORDER BY id");
    while (*st->step()) out[st->int64(0)] = st->opt_int64(1);
    return out;
  }
};

TEST_F(Stats360Sandbox, TheListingSumsWhatTheServerCountedForEveryCampaign) {
  auto listed = ok("api_stats360", {{"months", 12}});
  ASSERT_EQ(listed["campaigns"].size(), 40u);
  // Sorts after any date of this century as text, so the first campaign passes the order check.
  std::string previous = "9999";
  for (const auto& c : listed["campaigns"]) {
    const std::string name = c["name"];
    Expected x = expected(name);
    EXPECT_EQ(c["sendings"].size(), std::size_t(x.sendings)) << name;
    EXPECT_EQ(c["sent"], x.sent) << name;
    EXPECT_EQ(c["recipients"], x.sent) << name;
    EXPECT_EQ(c["openers"], x.openers) << name;
    EXPECT_EQ(c["clickers"], x.clickers) << name;
    EXPECT_EQ(c["unsubs"], x.unsubs) << name;
    EXPECT_EQ(c["hard"], x.hard) << name;
    EXPECT_EQ(c["soft"], x.soft) << name;
    EXPECT_EQ(c["source"], "SOFTWARE") << name;
    // Every sending of the account tracked its opens: all its recipients consented.
    EXPECT_EQ(c["consentUnknown"], 0) << name;
    EXPECT_EQ(c["consenting"], x.sent) << name;
    EXPECT_EQ(c["openersMeasured"], x.openers) << name;
    // Latest campaign first.
    ASSERT_TRUE(c["lastAt"].is_string()) << name;
    // Equal dates are allowed, since two campaigns may have gone out at the same moment.
    EXPECT_LE(c["lastAt"].get<std::string>(), previous) << name;
    previous = c["lastAt"];
    for (const auto& s : c["sendings"]) EXPECT_TRUE(parse_stored_date(s["at"].get<std::string>())) << name;
  }
}

TEST_F(Stats360Sandbox, ThePeriodFollowsTheMonthsAsked) {
  // A month counts as 31 days, so 6 gives 186 and 3 gives 93. Zero and negative values are raised
  // to one month, and a year or more stops at 364 days, not the 372 of twelve times 31.
  const std::pair<int, std::int64_t> cases[] = {{12, 364}, {6, 186}, {3, 93}, {0, 31}, {-3, 31}, {400, 364}};
  for (auto [months, days] : cases) {
    auto r = ok("api_stats360", {{"months", months}});
    auto start = parse_stored_date(r["start"].get<std::string>()), end = parse_stored_date(r["end"].get<std::string>());
    ASSERT_TRUE(start && end) << months;
    // The difference of two stored dates is in seconds, hence 86,400 for each day.
    EXPECT_EQ((*end - *start).count(), days * 86'400) << months;
    EXPECT_TRUE(r["end"].get<std::string>().ends_with("Z"));
  }
  // Three months hold only the sendings of those months.
  auto three = ok("api_stats360", {{"months", 3}});
  std::size_t sendings = 0;
  for (const auto& c : three["campaigns"]) sendings += c["sendings"].size();
  // 120 sendings spread over 364 days make about 31 in 93 days. The bounds leave room around that,
  // while an unfiltered listing would give 120.
  EXPECT_GT(sendings, 20u);
  EXPECT_LT(sendings, 40u);
}

TEST_F(Stats360Sandbox, TheReactorsOfTickedCampaignsAreThePeopleOfTheirEvents) {
  auto listed = ok("api_stats360", {{"months", 12}});
  std::vector<std::string> ids, names;
  // Positions spread over the listing, so that recent and older campaigns are mixed.
  for (std::size_t i : {0u, 3u, 7u, 12u, 30u}) {
    ids.push_back(listed["campaigns"][i]["id"]);
    names.push_back(listed["campaigns"][i]["name"]);
  }
  // Repeats and unknown identifiers change nothing.
  json asked = ids;
  asked.push_back(ids[0]);
  asked.push_back("inconnue");
  auto first = ok("api_stats360_reactors", {{"campaignIds", asked}});
  auto want = people(names);
  // Comes back in the order of the ticks, without the repeat and the unknown identifier.
  EXPECT_EQ(first["campaigns"], json(ids));
  // Five campaigns of three sendings. The repeated identifier would make it 18 if it were read
  // twice.
  EXPECT_EQ(first["sendings"], 15);
  EXPECT_EQ(first["people"], want.size());
  // The sample can be compared whole because 15 sendings of 30 recipients reach 450 people at
  // most, below the 500 the page receives.
  EXPECT_EQ(people_of(first["sample"]), want);
  std::uint64_t openers = 0, clickers = 0;
  for (const auto& [e, p] : want) {
    openers += p.opened > 0;
    clickers += p.clicked > 0;
  }
  EXPECT_EQ(first["openers"], openers);
  EXPECT_EQ(first["clickers"], clickers);
  EXPECT_GT(clickers, 0u);
  // Latest first, ties by address.
  for (std::size_t i = 1; i < first["sample"].size(); ++i) {
    const auto &a = first["sample"][i - 1], &b = first["sample"][i];
    // The order is strict, so a person listed twice would fail here as well.
    EXPECT_TRUE(a["lastAt"] > b["lastAt"] || (a["lastAt"] == b["lastAt"] && a["email"] < b["email"])) << i;
  }
  EXPECT_EQ(ok("api_stats360_reactors", {{"campaignIds", ids}}), first);
}

// The page receives the latest 500 people only; the count and the export hold them all.
TEST_F(Stats360Sandbox, ThePageGetsTheLatestFiveHundredOfAllThePeople) {
  auto big = control("/sandbox/stats-account",
                     {{"campaigns", 1}, {"sendings", 1}, {"recipients", 800}, {"rate", 1.0}, {"seed", 8},
                      {"names", json::array({"Grande lettre"})}})["sendings"];
  httplib::Client c("127.0.0.1", session->sandbox->port);
  auto r = c.Get("/sandbox/results-events?sendingId=" + std::to_string(big[0]["sendingId"].get<std::int64_t>()));
  ASSERT_TRUE(r && r->status == 200);
  // Added to the reference by hand, since prepare ran before this campaign existed.
  events["Grande lettre"].push_back(json::parse(r->body));
  auto want = people({"Grande lettre"});
  // Without well over 500 people the cut would not be put to the test.
  ASSERT_GT(want.size(), 600u);
  std::string id;
  auto listed = ok("api_stats360", {{"months", 12}});
  for (const auto& campaign : listed["campaigns"])
    if (campaign["name"] == "Grande lettre") id = campaign["id"];
  ASSERT_FALSE(id.empty());
  auto read = ok("api_stats360_reactors", {{"campaignIds", {id}}});
  EXPECT_EQ(read["people"], want.size());
  ASSERT_EQ(read["sample"].size(), 500u);
  std::vector<std::string> latest;
  for (const auto& [email, p] : want) latest.push_back(p.lastAt + " " + email);
  // Each entry is the date, a space and the address. The date holds no space, so the first one
  // separates them. Later dates go first; when the dates are equal, comparing the whole texts
  // compares the addresses.
  std::sort(latest.begin(), latest.end(), [](const std::string& a, const std::string& b) {
    auto ta = a.substr(0, a.find(' ')), tb = b.substr(0, b.find(' '));
    return ta != tb ? ta > tb : a < b;
  });
  for (std::size_t i = 0; i < 500; ++i)
    EXPECT_EQ(read["sample"][i]["email"].get<std::string>(), latest[i].substr(latest[i].find(' ') + 1)) << i;
  auto path = file("tous.csv");
  ok("stats360_export", {{"path", path.string()}, {"what", "reactors"}});
  // Skips the three bytes of the byte order mark; the extra line is the header. The export writes
  // everybody read, not the 500 sent to the page.
  EXPECT_EQ(lines_of(read_file(path).substr(3)).size(), want.size() + 1);
}

TEST_F(Stats360Sandbox, RefusalsComeInTheOrderOfTheirChecks) {
  auto listed = ok("api_stats360", {{"months", 12}});
  const std::string id = listed["campaigns"][0]["id"];
  // With a document open and no reactors read yet, the highlight is refused for lack of a reading.
  ok("doc_new");
  const std::string read_first = "Lisez d'abord les ouvreurs et cliqueurs.";
  EXPECT_EQ(error("stats360_export", {{"path", file("r.csv").string()}, {"what", "reactors"}}), read_first);
  EXPECT_EQ(error("stats360_highlight", {{"code", 2}, {"reaction", "any"}, {"reacted", true}}), read_first);
  // A list holding only unknown identifiers counts as nothing ticked.
  EXPECT_EQ(error("api_stats360_reactors", {{"campaignIds", {"inconnue"}}}), "Cochez au moins une campagne.");
  EXPECT_EQ(error("api_stats360_report", {{"campaignId", "inconnue"}}), "Campagne inconnue : actualisez la liste.");
  EXPECT_EQ(error("stats360_export", {{"path", file("c.csv").string()}, {"what", "Campaigns"}}),
            "Export inconnu : Campaigns");
  EXPECT_TRUE(error("stats360_export", {{"path", (home.root / "absent" / "c.csv").string()}, {"what", "campaigns"}})
                  .starts_with("Export impossible : "));
  // No reactors have been read here, and yet the message is about the parameters: the spelling of
  // the reaction, capitals included, is checked first.
  EXPECT_EQ(error("stats360_highlight", {{"code", 2}, {"reaction", "Opened"}, {"reacted", true}}).find("Paramètres invalides"),
            0u);
  // Without an API access the three requests are refused, after the checks of the cache.
  auto api = ctx.api;
  ctx.api.reset();
  EXPECT_EQ(error("api_stats360", {{"months", 3}}), "Accès à l'API non configuré.");
  // The unknown identifier is reported even without access, which shows that the ticks are
  // compared with the cached listing before the API is needed.
  EXPECT_EQ(error("api_stats360_reactors", {{"campaignIds", {"inconnue"}}}), "Cochez au moins une campagne.");
  EXPECT_EQ(error("api_stats360_reactors", {{"campaignIds", {id}}}), "Accès à l'API non configuré.");
  EXPECT_EQ(error("api_stats360_report", {{"campaignId", id}}), "Accès à l'API non configuré.");
  ctx.api = api;
  // Reactors read, then a new listing: they are forgotten.
  ok("api_stats360_reactors", {{"campaignIds", {id}}});
  ok("stats360_export", {{"path", file("r.csv").string()}, {"what", "reactors"}});
  // The listing itself succeeds; it is the reading made from the previous one that no longer
  // holds.
  ok("api_stats360", {{"months", 12}});
  EXPECT_EQ(error("stats360_export", {{"path", file("r.csv").string()}, {"what", "reactors"}}), read_first);
}

TEST_F(Stats360Sandbox, AnUnreadableHistoryLeavesTheCreationDates) {
  refuse("/history", 500, {{"Reason", "INTERNAL"}, {"Message", "Panne"}});
  auto listed = ok("api_stats360", {{"months", 12}});
  ASSERT_EQ(listed["campaigns"].size(), 40u);
  for (const auto& c : listed["campaigns"]) {
    // The history only completes the listing. Without it the campaigns are all there, with no
    // source and their creation date as first date.
    EXPECT_TRUE(c["source"].is_null());
    EXPECT_EQ(c["firstAt"], c["createdOn"]);
  }
  // Unlike the history, the statistics are indispensable: without them the request fails as a
  // whole.
  refuse("/statistics", 500, {{"Reason", "INTERNAL"}, {"Message", "Panne"}});
  EXPECT_FALSE(error("api_stats360", {{"months", 12}}).empty());
  // The failed listing kept the previous one.
  EXPECT_EQ(error("api_stats360_report", {{"campaignId", "inconnue"}}), "Campagne inconnue : actualisez la liste.");
  // This is what proves the old listing is still held, as the message above would be the same with
  // an empty one.
  EXPECT_TRUE(run("api_stats360_report", {{"campaignId", listed["campaigns"][0]["id"]}}));
}

TEST_F(Stats360Sandbox, TheReportAddressIsCheckedAsAServerAddress) {
  auto listed = ok("api_stats360", {{"months", 12}});
  const auto& c = listed["campaigns"][1];
  auto url = ok("api_stats360_report", {{"campaignId", c["id"]}}).get<std::string>();
  std::string ids;
  // Joined by commas in the order of the listing, the form in which the address must carry them.
  for (const auto& s : c["sendings"]) ids += (ids.empty() ? "" : ",") + s["id"].get<std::string>();
  EXPECT_NE(url.find("sendingid=" + ids), std::string::npos) << url;
  EXPECT_NE(url.find("lng=fr"), std::string::npos) << url;
  EXPECT_TRUE(url.starts_with(ctx.api->base.substr(0, ctx.api->base.find('/', 8)))) << url;

  const std::string no_report = "Pas de rapport pour cette campagne.";
  // Taken from the check itself, so the test follows its wording and verifies only that the same
  // rule is applied.
  const std::string plain_http = options::check_server_url("http://rapports.example/r", "du rapport").error().message;
  // An object instead of a list, or an entry without an address, means no report. An address that
  // is a number is passed over for the next entry, whose plain http is then refused.
  const struct {
    json answer;
    std::string message;
  } cases[] = {
      {json::object({{"ReportUrl", "https://x.example/"}}), no_report},
      {json::array({json::object({{"x", 1}})}), no_report},
      {json::array({json::object({{"ReportUrl", 5}}), json::object({{"ReportUrl", "http://rapports.example/r"}})}),
       plain_http},
      {json::array({json::object({{"ReportUrl", "pas une adresse"}})}),
       options::check_server_url("pas une adresse", "du rapport").error().message},
  };
  for (const auto& k : cases) {
    refuse("/report", 200, k.answer);
    EXPECT_EQ(error("api_stats360_report", {{"campaignId", c["id"]}}), k.message) << k.answer.dump();
  }
  // The browser opens it: an https page of another host than the API's is answered as it came.
  refuse("/report", 200, json::array({json::object({{"ReportUrl", "https://rapports.example/r?c=1"}})}));
  EXPECT_EQ(ok("api_stats360_report", {{"campaignId", c["id"]}}), "https://rapports.example/r?c=1");
}

TEST_F(Stats360Sandbox, BothExportsReadBackAsSpreadsheetCsv) {
  auto listed = ok("api_stats360", {{"months", 12}});
  std::string formula_id;
  for (const auto& c : listed["campaigns"])
    if (c["name"] == formula_name) formula_id = c["id"];
  ASSERT_FALSE(formula_id.empty());
  // Whichever campaign comes first, this one differs from the formula campaign.
  const std::string other = listed["campaigns"][0]["id"] == formula_id ? listed["campaigns"][1]["id"]
                                                                       : listed["campaigns"][0]["id"];
  auto path = file("campagnes.csv");
  // The formula campaign is asked for last and must come out last wherever it stands in the
  // listing. The unknown identifier leaves no line.
  EXPECT_EQ(ok("stats360_export", {{"path", path.string()}, {"what", "campaigns"}, {"ids", {other, "inconnue", formula_id}}}),
            json({{"path", path.string()}}));
  std::string text = read_file(path);
  ASSERT_TRUE(text.starts_with("\xEF\xBB\xBF"));
  EXPECT_TRUE(text.ends_with("\r\n"));
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
  auto lines = lines_of(text.substr(3));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "Campagne;Premier envoi;Dernier envoi;Envois;Destinataires;NPAI définitifs (%);NPAI temporaires (%);"
            "Ouvreurs;Ouvreurs (% des consentants);Cliqueurs;Cliqueurs (%);Désabonnés;Désabonnés (%)");
  // The apostrophe in front makes a spreadsheet take the name as text. The separator inside calls
  // for quotes around the cell, and the quotes in the name are doubled.
  EXPECT_TRUE(lines[2].starts_with("\"'=SOMME(A1;A2) \"\"promo\"\"\";")) << lines[2];
  // Thirteen columns have twelve separators. Counting characters works on this line because its
  // campaign is not the one with a separator in its name.
  EXPECT_EQ(std::count(lines[1].begin(), lines[1].end(), ';'), 12);
  // Without ids, the whole listing in its order.
  ok("stats360_export", {{"path", path.string()}, {"what", "campaigns"}});
  EXPECT_EQ(lines_of(read_file(path).substr(3)).size(), 41u);

  std::vector<std::string> ids;
  for (const auto& c : listed["campaigns"]) ids.push_back(c["id"]);
  auto read = ok("api_stats360_reactors", {{"campaignIds", ids}});
  auto people_path = file("personnes.csv");
  // Identifiers have no effect on the export of people, so an unknown one does not empty it.
  ok("stats360_export", {{"path", people_path.string()}, {"what", "reactors"}, {"ids", {"ignoré"}}});
  auto rows = lines_of(read_file(people_path).substr(3));
  EXPECT_EQ(rows[0], "E-mail;Campagnes ouvertes;Campagnes cliquées;Dernière réaction");
  ASSERT_EQ(rows.size(), read["people"].get<std::size_t>() + 1);
  const auto& top = read["sample"][0];
  EXPECT_TRUE(rows[1].starts_with(top["email"].get<std::string>() + ";" + std::to_string(top["opened"].get<int>()) + ";" +
                                  std::to_string(top["clicked"].get<int>()) + ";"))
      << rows[1];
  // Only the length of the last field is checked, 16 characters for day, month, year, hour and
  // minute, so the example date itself does not matter.
  EXPECT_EQ(rows[1].size() - rows[1].rfind(';') - 1, std::string("17/12/2026 21:00").size()) << rows[1];
}

TEST_F(Stats360Sandbox, TheHighlightMarksTheReactorsOfTheOpenListAndOneUndoTakesItBack) {
  auto listed = ok("api_stats360", {{"months", 12}});
  std::vector<std::string> ids, names;
  for (std::size_t i = 0; i < 5; ++i) {
    ids.push_back(listed["campaigns"][i]["id"]);
    names.push_back(listed["campaigns"][i]["name"]);
  }
  ok("api_stats360_reactors", {{"campaignIds", ids}});
  auto want = people(names);
  // The reading survives the change of document: reactors belong to the account, and the highlight
  // applies them to whatever list is open.
  ok("doc_new");
  // Every address of the pool, some written differently, and one invalid.
  std::vector<std::string> emails;
  for (int n = 0; n < 90; ++n) {
    std::string e = "contact" + std::to_string(n) + "@liste.example";
    // Ten of the ninety addresses are written with capitals, while the events hold them in lower
    // case; they must be matched all the same.
    if (n % 10 == 0) e = "CONTACT" + std::to_string(n) + "@Liste.Example";
    emails.push_back(e);
  }
  emails.push_back("pas-une-adresse");
  // In the order of the addresses, so row_ids[n] is contact n and the last one is the invalid
  // address.
  auto row_ids = insert(emails);
  ASSERT_EQ(row_ids.size(), 91u);
  std::set<std::int64_t> reacted, clicked;
  for (int n = 0; n < 90; ++n) {
    auto it = want.find("contact" + std::to_string(n) + "@liste.example");
    if (it == want.end()) continue;
    reacted.insert(row_ids[std::size_t(n)]);
    if (it->second.clicked) clicked.insert(row_ids[std::size_t(n)]);
  }
  ASSERT_FALSE(reacted.empty());
  // Some contacts must have stayed without reaction, or a highlight put on every row would pass.
  ASSERT_LT(reacted.size(), 90u);

  auto r = ok("stats360_highlight", {{"code", 4}, {"reaction", "any"}, {"reacted", true}});
  EXPECT_EQ(r["highlighted"], reacted.size());
  EXPECT_TRUE(r["info"].is_object());
  for (auto [id, h] : highlights()) EXPECT_EQ(h, reacted.contains(id) ? std::optional<std::int64_t>(4) : std::nullopt) << id;
  // A single undo has to clear all the marks, however many rows were highlighted.
  ok("undo");
  for (auto [id, h] : highlights()) EXPECT_EQ(h, std::nullopt) << id;

  // Those who clicked none of the campaigns, the invalid address aside.
  r = ok("stats360_highlight", {{"code", 7}, {"reaction", "clicked"}, {"reacted", false}});
  // People who opened without clicking belong to this group, as do those who did nothing. The
  // invalid address belongs to neither side, hence 90 and not 91.
  EXPECT_EQ(r["highlighted"], 90 - clicked.size());
  for (auto [id, h] : highlights()) {
    const bool chosen = id != row_ids.back() && !clicked.contains(id);
    EXPECT_EQ(h, chosen ? std::optional<std::int64_t>(7) : std::nullopt) << id;
  }
  EXPECT_EQ(error("stats360_highlight", {{"code", 11}, {"reaction", "opened"}, {"reacted", true}}),
            "Couleur de surlignage inconnue.");
  // A null code clears.
  ok("stats360_highlight", {{"code", nullptr}, {"reaction", "clicked"}, {"reacted", false}});
  for (auto [id, h] : highlights()) EXPECT_EQ(h, std::nullopt) << id;
}

}  // namespace
}  // namespace ruvarivedo::results
