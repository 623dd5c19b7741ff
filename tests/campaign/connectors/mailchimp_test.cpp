// The Mailchimp connector against its stand-in in the sandbox, over HTTP: the data centre taken
// from the key, audiences read page by page and sorted, members staged with their merge fields
// and statuses, and every refusal.
#include <gtest/gtest.h>

#include <httplib.h>

#include <cstdlib>
#include <memory>

#include "campaign/connectors/connector_stand_ins.hpp"
#include "campaign/connectors/mailchimp.hpp"
#include "campaign/connectors/service_http.hpp"
#include "options/net_fixtures.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::connectors {
namespace {

// The default key for the tests. Its ending, us21, comes back as the first segment after
// /mailchimp in the request paths checked below, so changing it means changing those paths too.
constexpr const char* mailchimp_key = "0123456789abcdef0123456789abcdef-us21";

// The Mailchimp stand-in of the program's sandbox.
struct MailchimpStandIn {
  // The loops below call this before each case and then count the requests of that case alone, so
  // they rely on the log starting afresh here. The faults are answers served in order ahead of the
  // data, as RefusalsGiveTheirMessages does with its list of three.
  void set(const json& data, const json& faults = json::array()) { testing::connector_stand_ins().set("mailchimp", data, faults); }
  json requests() { return testing::connector_stand_ins().requests("mailchimp"); }
};

// The object itself holds nothing: the data and the request log sit in
// testing::connector_stand_ins(), shared by the tests of the process. Each test therefore sets its
// own data first and assumes nothing about what an earlier one left.
MailchimpStandIn& mailchimp_stand_in() {
  static MailchimpStandIn s;
  return s;
}

// A test that needs another key passes it here: padded with a space to check the trimming, or
// malformed to check a refusal.
json mailchimp_creds(std::string k = mailchimp_key) { return {{"apiKey", std::move(k)}}; }

// Copies the cells into plain strings so that a whole table is compared in one EXPECT_EQ. The
// width comes from the headers, not from the row, so a row with no value for a late column must
// still give a cell for it.
std::vector<std::vector<std::string>> mailchimp_rows(const StagedTable& t) {
  std::vector<std::vector<std::string>> out;
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    out.emplace_back();
    for (std::size_t c = 0; c < t.headers.size(); ++c) out.back().emplace_back(t.rows.cell(r, c));
  }
  return out;
}

// Only what follows the last hyphen counts: "a-b-us3" gives "us3", where a cut at the first hyphen
// would give "b-us3". The whole ending has to fit, because it becomes part of an address: a dot, a
// slash, an at sign or a space in it gives no data centre at all, rather than the good part before
// it.
TEST(MailchimpKey, DataCentreIsTheKeysLowerCaseSuffix) {
  struct Case {
    const char* key;
    std::optional<std::string> dc;
  };
  for (const auto& c : std::vector<Case>{{"abc-us21", "us21"},
                                         {"a-b-us3", "us3"},
                                         {"abc-US21", std::nullopt},
                                         {"abc-", std::nullopt},
                                         {"abc", std::nullopt},
                                         {"abc-us21.evil.example", std::nullopt},
                                         {"abc-us21/x", std::nullopt},
                                         {"abc-us21@h", std::nullopt},
                                         {"abc-us 21", std::nullopt}})
    EXPECT_EQ(mailchimp_data_centre(c.key), c.dc) << c.key;
}

// Works on the parsed JSON alone, without HTTP: one audience entry, then the field definitions,
// then member rows that take those definitions as their third argument.
TEST(MailchimpRows, AudiencesAndMembersRead) {
  // Audience entries: the id as text, counts only as non-negative integers.
  struct AudienceCase {
    json audience;
    // No value when the entry is to be passed over: its id is blank, or it is not an object.
    std::optional<records::CompetitorList> entry;
  };
  // A count that cannot be used loses the count, not the audience: 3.0 is a floating-point number
  // in JSON, -1 is negative and "5" is text, and each still gives an entry. A count of 0 is kept
  // as 0, distinct from an unknown one. The numeric id 17 becomes "17" and the name " Clients "
  // loses its spaces.
  for (const auto& c : std::vector<AudienceCase>{
           {{{"id", 17}, {"name", " Clients "}, {"stats", {{"member_count", 0}}}}, records::CompetitorList{"17", "Clients", 0}},
           {{{"id", "a1"}, {"name", "x"}}, records::CompetitorList{"a1", "x", std::nullopt}},
           {{{"id", "a1"}, {"name", "x"}, {"stats", {{"member_count", 3.0}}}}, records::CompetitorList{"a1", "x", std::nullopt}},
           {{{"id", "a1"}, {"name", "x"}, {"stats", {{"member_count", -1}}}}, records::CompetitorList{"a1", "x", std::nullopt}},
           {{{"id", "a1"}, {"name", "x"}, {"stats", {{"member_count", "5"}}}}, records::CompetitorList{"a1", "x", std::nullopt}},
           {{{"id", "   "}, {"name", "x"}}, std::nullopt},
           {json::array(), std::nullopt}})
    EXPECT_EQ(read_mailchimp_audience(c.audience), c.entry) << c.audience.dump();

  // The definitions come back as they are, four in and four out, the nameless one and the repeated
  // tag included. Choosing among them is left to mailchimp_member_row, so FNAME ends up as
  // "Prénom" and not "Autre", and LNAME falls back to its tag.
  const auto names = mailchimp_field_names(json::parse(
      R"([{"tag":"FNAME","name":"Prénom"},{"tag":"LNAME","name":""},{"tag":"ADDRESS","name":"Adresse"},{"tag":"FNAME","name":"Autre"}])"));
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[1], (std::pair<std::string, std::string>{"LNAME", ""}));
  using Fields = std::vector<std::pair<std::string, std::string>>;
  struct MemberCase {
    const char* member;
    // When false, only the exact status "subscribed" passes and no status field is added; when
    // true, members of other statuses pass too and "Statut" is added after the merge fields.
    bool all;
    std::optional<Fields> fields;  // none: passed over
  };
  // One member with the awkward values together: tags out of order, a padded name, a number (7
  // becomes "7"), a tag without definition, and an address in parts. The empty addr2 is skipped
  // when the parts are joined, which gives "1 rue, Lyon, 69001" without a doubled comma.
  const char* full = R"({"email_address":"a@b.fr","status":"subscribed","merge_fields":{
      "LNAME":"Martin","FNAME":" Ann ","ZZ":7,"ADDRESS":{"addr1":"1 rue","addr2":"","city":"Lyon","zip":"69001"}}})";
  // The order follows the tags and not the names shown: ADDRESS, FNAME, LNAME, ZZ. Statuses are
  // matched with their case, so "SUBSCRIBED" is left out when only subscribers are wanted and
  // reads "Inconnu" otherwise, as a missing status does. Merge fields that are not an object are
  // ignored without losing the member.
  for (const auto& c : std::vector<MemberCase>{
           // Tags in byte order; named by the first definition with a name, else by the tag.
           {full, false, Fields{{"Adresse", "1 rue, Lyon, 69001"}, {"Prénom", "Ann"}, {"LNAME", "Martin"}, {"ZZ", "7"}}},
           {full, true,
            Fields{{"Adresse", "1 rue, Lyon, 69001"}, {"Prénom", "Ann"}, {"LNAME", "Martin"}, {"ZZ", "7"}, {"Statut", "Abonné"}}},
           {R"({"email_address":"a@b.fr","status":"pending"})", false, std::nullopt},
           {R"({"email_address":"a@b.fr","status":"pending"})", true, Fields{{"Statut", "En attente"}}},
           {R"({"email_address":"a@b.fr","status":"SUBSCRIBED"})", false, std::nullopt},
           {R"({"email_address":"a@b.fr","status":"SUBSCRIBED"})", true, Fields{{"Statut", "Inconnu"}}},
           {R"({"email_address":"a@b.fr","status":"unsubscribed","merge_fields":[1]})", true, Fields{{"Statut", "Désabonné"}}},
           {R"({"email_address":"a@b.fr","status":"cleaned"})", true, Fields{{"Statut", "En erreur"}}},
           {R"({"email_address":"a@b.fr","status":"transactional"})", true, Fields{{"Statut", "Transactionnel"}}},
           {R"({"email_address":"a@b.fr","status":"archived"})", true, Fields{{"Statut", "Archivé"}}},
           {R"({"email_address":"a@b.fr"})", true, Fields{{"Statut", "Inconnu"}}},
           {R"("not a member")", false, std::nullopt}}) {
    auto row = mailchimp_member_row(json::parse(c.member), c.all, names);
    ASSERT_EQ(row.has_value(), c.fields.has_value()) << c.member << " all=" << c.all;
    // Both sides are empty here, since the assertion above has passed. The lines below dereference
    // both and need a value in each.
    if (!row) continue;
    EXPECT_EQ(row->email, "a@b.fr");
    EXPECT_EQ(row->fields, *c.fields) << c.member << " all=" << c.all;
  }
}

// 2004 entries in pages of 1000 take three requests, at offsets 0, 1000 and 2000, the last page
// holding four entries. One entry has no id, so 2003 audiences come out.
TEST(MailchimpService, AudiencesReadPageByPageAndSorted) {
  auto& s = mailchimp_stand_in();
  json audiences = json::array();
  audiences.push_back({{"id", "b1"}, {"name", "b"}, {"stats", {{"member_count", 12}}}});
  audiences.push_back({{"id", "A1"}, {"name", "A"}});
  audiences.push_back({{"id", "a2"}, {"name", "a"}, {"stats", {{"member_count", 3}}}});
  // Takes a place in the service's pages but not in the result: the next offset has to follow what
  // was received, not what was kept.
  audiences.push_back({{"id", ""}, {"name", "sans id"}});
  // The zero padding makes text order match number order, so z1999 is bound to be last after
  // sorting. Without it, z999 would come after z1999.
  for (int i = 0; i < 2000; ++i) audiences.push_back({{"id", fmt::format("z{:04}", i)}, {"name", fmt::format("z{:04}", i)}});
  s.set({{"key", mailchimp_key}, {"audiences", audiences}});
  // The key is read trimmed.
  auto lists = mailchimp_lists(mailchimp_creds(std::string(mailchimp_key) + " "));
  ASSERT_TRUE(lists) << lists.error();
  ASSERT_EQ(lists->size(), 2003u);
  // The service gave "b" first, so this order can only come from the sort. Audience A1 has no
  // stats, and its count stays unknown instead of becoming 0.
  EXPECT_EQ((*lists)[0], (records::CompetitorList{"A1", "A", std::nullopt}));
  EXPECT_EQ((*lists)[1], (records::CompetitorList{"a2", "a", 3}));
  EXPECT_EQ((*lists)[2], (records::CompetitorList{"b1", "b", 12}));
  EXPECT_EQ(lists->back().id, "z1999");

  const json seen = s.requests();
  ASSERT_EQ(seen.size(), 3u) << seen.dump();
  for (std::size_t p = 0; p < 3; ++p) {
    EXPECT_EQ(seen[p]["path"], "/mailchimp/us21/3.0/lists");
    // The query is compared as a whole, so an added parameter fails the test as surely as a
    // missing one. For p = 2 the offset is "2000".
    EXPECT_EQ(seen[p]["query"], (json{{"fields", "lists.id,lists.name,lists.stats.member_count,total_items"},
                                      {"count", "1000"},
                                      {"offset", std::to_string(p * 1000)}}));
    // Basic authentication carries the key as the password. The expected header is built from the
    // key without the space added above, which shows that the trimmed key is the one sent.
    EXPECT_EQ(seen[p]["headers"]["Authorization"], basic_authorization("ruvarivedo", mailchimp_key));
    EXPECT_EQ(seen[p]["headers"]["Accept"], "application/json");
  }
}

TEST(MailchimpService, MembersStagedSubscribedOnlyOrAll) {
  auto& s = mailchimp_stand_in();
  const json defs = json::parse(R"([{"tag":"FNAME","name":"Prénom"},{"tag":"LNAME","name":""},
      {"tag":"EMAIL2","name":"E-Mail"},{"tag":"ADDRESS","name":"Adresse"}])");
  // Besides three members to keep, the list has an address repeated in another case, where the
  // first one wins and "Doublon" disappears, a member without an address, who is dropped, and a
  // tag that no definition names.
  const json members = json::parse(R"([
      {"email_address":"ann@exemple.fr","status":"subscribed","merge_fields":{"FNAME":"Ann","LNAME":"Martin","EMAIL2":"x@y.fr","ADDRESS":""}},
      {"email_address":"bob@exemple.fr","status":"unsubscribed","merge_fields":{"FNAME":"Bob","ADDRESS":{"city":"Nice","zip":"06000"}}},
      {"email_address":"ANN@exemple.fr","status":"subscribed","merge_fields":{"FNAME":"Doublon"}},
      {"email_address":"","status":"subscribed","merge_fields":{"FNAME":"Sans adresse"}},
      {"email_address":"cid@exemple.fr","status":"cleaned","merge_fields":{"MMERGE9":"sans définition"}}])");
  const json data = {{"key", mailchimp_key}, {"audiences", {{{"id", "ab12cd"}, {"name", "Clients"}, {"merge_fields", defs}, {"members", members}}}}};
  struct Case {
    bool all;
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
  };
  // Columns appear as the rows first bring a value for them. Ann gives Prénom, LNAME and Statut,
  // Bob then adds Adresse, and Cid adds MMERGE9, hence Statut in the middle. Ann's own address is
  // empty and creates no column, so the import of subscribers alone has no Adresse. Cells of
  // columns added later are filled with empty text in the earlier rows.
  for (const auto& c : std::vector<Case>{
           {false, {"e-mail", "Prénom", "LNAME"}, {{"ann@exemple.fr", "Ann", "Martin"}}},
           {true,
            {"e-mail", "Prénom", "LNAME", "Statut", "Adresse", "MMERGE9"},
            {{"ann@exemple.fr", "Ann", "Martin", "Abonné", "", ""},
             {"bob@exemple.fr", "Bob", "", "Désabonné", "Nice, 06000", ""},
             {"cid@exemple.fr", "", "", "En erreur", "", "sans définition"}}}}) {
    s.set(data);
    // The audience id and the name are given with spaces around them: the id reaches the path
    // trimmed, and the label reads "Mailchimp (Clients)".
    auto t = mailchimp_import_audience(mailchimp_creds(), " ab12cd ", " Clients ", c.all);
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->label, "Mailchimp (Clients)");
    EXPECT_EQ(t->headers, c.headers) << "all=" << c.all;
    EXPECT_EQ(mailchimp_rows(*t), c.rows) << "all=" << c.all;
    const json seen = s.requests();
    ASSERT_EQ(seen.size(), 2u) << seen.dump();
    EXPECT_EQ(seen[0]["path"], "/mailchimp/us21/3.0/lists/ab12cd/merge-fields");
    EXPECT_EQ(seen[0]["query"], (json{{"count", "1000"}, {"offset", "0"}}));
    EXPECT_EQ(seen[1]["path"], "/mailchimp/us21/3.0/lists/ab12cd/members");
    json query = {{"fields", "members.email_address,members.status,members.merge_fields,total_items"}, {"count", "1000"}, {"offset", "0"}};
    // The selection of subscribers is asked of the service too, so the pages do not carry members
    // who would be dropped. With all of them wanted, the parameter has to be absent.
    if (!c.all) query["status"] = "subscribed";
    EXPECT_EQ(seen[1]["query"], query);
  }
}

TEST(MailchimpService, MembersReadOverSeveralPages) {
  auto& s = mailchimp_stand_in();
  // The filter runs on the service's side, so of 2500 members 2000 are subscribed and fill exactly
  // two pages. With the total known, reading stops after offset 1000; without it, offset 2000 is
  // asked for and brings nothing. All 2500 need a third page of 500, and that short page ends the
  // reading.
  struct Case {
    std::size_t members;
    bool all, total_items;
    std::size_t rows;
    std::vector<std::string> offsets;
  };
  // 2500 generated members, one in five unsubscribed. Without a total, a full last page asks once more.
  for (const auto& c : std::vector<Case>{{2500, false, true, 2000, {"0", "1000"}},
                                         {2500, true, true, 2500, {"0", "1000", "2000"}},
                                         {2500, false, false, 2000, {"0", "1000", "2000"}},
                                         {1000, true, true, 1000, {"0"}},
                                         {1000, true, false, 1000, {"0", "1000"}}}) {
    s.set({{"key", mailchimp_key}, {"totalItems", c.total_items}, {"audiences", {{{"id", "gen1"}, {"name", "G"}, {"generate", c.members}}}}});
    auto t = mailchimp_import_audience(mailchimp_creds(), "gen1", "G", c.all);
    ASSERT_TRUE(t) << t.error();
    EXPECT_EQ(t->rows.size(), c.rows);
    std::vector<std::string> headers = {"e-mail", "FNAME", "LNAME"};
    if (c.all) headers.push_back("Statut");
    EXPECT_EQ(t->headers, headers);
    EXPECT_EQ(t->rows.cell(0, 0), "membre0@exemple.fr");
    // The first request reads the field definitions and has an offset of its own, so only the
    // paths ending in /members are kept.
    std::vector<std::string> offsets;
    for (const auto& r : s.requests())
      if (r["path"].get<std::string>().ends_with("/members")) offsets.push_back(r["query"]["offset"]);
    EXPECT_EQ(offsets, c.offsets) << c.members << " all=" << c.all << " total=" << c.total_items;
  }
}

TEST(MailchimpService, RefusalsGiveTheirMessages) {
  auto& s = mailchimp_stand_in();
  // The only member of the audience gone1. Its subscribers come to none, and the import has to
  // answer as it does for an audience with nobody in it.
  const json unsubscribed = {{"email_address", "bob@exemple.fr"}, {"status", "unsubscribed"}};
  const json data = {{"key", mailchimp_key},
                     {"audiences", {{{"id", "full1"}, {"name", "Pleine"}, {"generate", 1500}},
                                    {{"id", "empty1"}, {"name", "Vide"}, {"members", json::array()}},
                                    {{"id", "gone1"}, {"name", "Partis"}, {"members", {unsubscribed}}}}}};
  // The definitions, a full first page of members, then a failure.
  json first_page = json::array();
  for (int i = 0; i < 1000; ++i) first_page.push_back({{"email_address", fmt::format("m{}@exemple.fr", i)}, {"status", "subscribed"}});
  // The total of 5000 announces more members, so a second page is asked for and meets the 503. The
  // thousand members already read are given up: the import answers with the error, not with part
  // of the audience.
  const json second_page_fails = json::array({{{"status", 200}, {"body", {{"merge_fields", json::array()}}}},
                                              {{"status", 200}, {"body", {{"members", first_page}, {"total_items", 5000}}}},
                                              {{"status", 503}}});
  const std::string refused = "Mailchimp refuse l'accès : vérifiez les identifiants de l'API.";
  struct Case {
    const char* name;
    std::string api_key;
    const char* list;  // nullptr: the audiences are listed
    bool all;
    json faults;
    std::string message;
    std::size_t requests;
  };
  const std::vector<Case> cases = {
      {"wrong key", "ffffffffffffffffffffffffffffffff-us21", nullptr, false, json::array(), refused, 1},
      {"wrong key, import", "ffffffffffffffffffffffffffffffff-us21", "full1", false, json::array(), refused, 1},
      {"key sent to another data centre", "0123456789abcdef0123456789abcdef-us9", nullptr, false, json::array(), refused, 1},
      {"unknown audience", mailchimp_key, "zz99", false, json::array(), "Mailchimp a répondu par une erreur (HTTP 404).", 1},
      {"empty audience", mailchimp_key, "empty1", false, json::array(), "Aucun abonné dans cette audience.", 2},
      {"empty audience, all", mailchimp_key, "empty1", true, json::array(), "Aucun membre dans cette audience.", 2},
      {"no subscriber left", mailchimp_key, "gone1", false, json::array(), "Aucun abonné dans cette audience.", 2},
      {"not JSON", mailchimp_key, nullptr, false, json::array({{{"status", 200}, {"body", "<html>"}}}), "Réponse de Mailchimp illisible.", 1},
      {"server error on the second page", mailchimp_key, "full1", true, second_page_fails, "Mailchimp a répondu par une erreur (HTTP 503).", 3},
      {"blank key", "  ", nullptr, false, json::array(), "Indiquez votre clé d'API Mailchimp (Profil > Extras > Clés API).", 0},
      {"audience id with a hyphen", mailchimp_key, "ab-12", false, json::array(), "Audience Mailchimp invalide.", 0},
      {"audience id with a slash", mailchimp_key, "ab/12", false, json::array(), "Audience Mailchimp invalide.", 0},
      // The audience is checked before the key.
      {"blank audience id and key", "", " ", false, json::array(), "Audience Mailchimp invalide.", 0},
  };
  for (const auto& c : cases) {
    s.set(data, c.faults);
    std::string message;
    if (c.list) {
      auto t = mailchimp_import_audience(mailchimp_creds(c.api_key), c.list, "x", c.all);
      // The word "staged" matches no expected message, so an import that succeeds by mistake fails
      // the comparison and says what happened.
      message = t ? "staged" : t.error();
    } else {
      auto l = mailchimp_lists(mailchimp_creds(c.api_key));
      message = l ? "listed" : l.error();
    }
    EXPECT_EQ(message, c.message) << c.name;
    EXPECT_EQ(s.requests().size(), c.requests) << c.name;
  }
}

TEST(MailchimpService, PagesWithoutEndAreCutOff) {
  // Audiences and members go through the same page reader: the members stand for both.
  auto& s = mailchimp_stand_in();
  s.set({{"key", mailchimp_key}, {"endless", "members"}, {"audiences", {{{"id", "e1"}, {"name", "E"}}}}});
  auto t = mailchimp_import_audience(mailchimp_creds(), "e1", "E", true);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error(), "Mailchimp renvoie des pages sans fin : lecture arrêtée.");
  const json seen = s.requests();
  // The limit counts pages, whatever they hold. The last offset asked for is 9999 × 1000 =
  // 9999000; changing the page size or the limit changes both numbers here.
  ASSERT_EQ(seen.size(), 10001u);  // the definitions, then 10000 full pages of members
  EXPECT_EQ(seen.back()["query"]["offset"], "9999000");
}

// A service that ignores the offset answers the same page again: the reading stops at the second
// request instead of piling the page up; an answer past the limit of a page (here a 1 GiB string,
// and a gzip answer that inflates to it) stops where the limit is.
TEST(MailchimpService, RepeatedOrOversizedAnswersStopTheReading) {
  auto& s = mailchimp_stand_in();
  json page = json::array();
  // Exactly a full page, since a shorter one would end the reading after one request and the
  // repetition would never be seen.
  for (int i = 0; i < 1000; ++i) page.push_back({{"id", std::to_string(i)}, {"name", "A"}});
  s.set({{"key", mailchimp_key}}, json::array({{{"status", 200}, {"body", {{"lists", page}}}, {"repeat", true}}}));
  auto l = mailchimp_lists(mailchimp_creds());
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error(), "Mailchimp renvoie la même page plusieurs fois : lecture arrêtée.");
  EXPECT_EQ(s.requests().size(), 2u);
  // 1 << 30 is 1 GiB, well past the 32 Mo of the message. In the gzip case the limit has to be
  // held against the inflated size, the bytes received being far fewer.
  for (const json& fault : {json{{"status", 200}, {"bytes", std::uint64_t(1) << 30}}, json{{"status", 200}, {"gzipBomb", std::uint64_t(1) << 30}}}) {
    s.set({{"key", mailchimp_key}}, json::array({fault}));
    auto big = mailchimp_lists(mailchimp_creds());
    ASSERT_FALSE(big) << fault.dump();
    EXPECT_EQ(big.error(), "Mailchimp a renvoyé une réponse trop volumineuse (plus de 32 Mo) : lecture arrêtée.") << fault.dump();
  }
}

// A key whose ending is no data-centre code never becomes a host name: refused before any
// request, here with the service's host on a port where nothing listens. Run in a fresh process,
// since the service's address is read once.
TEST(MailchimpServiceDeathTest, KeyWithoutDataCentreIsRefusedBeforeAnyRequest) {
  // In this style gtest starts the test program again for the child and runs the test there up to
  // EXPECT_EXIT, so nothing read by earlier tests is carried over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const int port = testing::closed_port();
  // Runs in the child, where a failed gtest assertion would not count in the parent. Mismatches
  // are printed and counted instead, and the count becomes the exit status: only 0 passes.
  auto run = [port] {
    testing::TempHome home;
    ::setenv("RUVARIVEDO_CONNECTOR_HOSTS", fmt::format("mailchimp=http://127.0.0.1:{}/mailchimp", port).c_str(), 1);
    int failures = 0;
    auto expect = [&](const std::string& got, const std::string& want, const std::string& what) {
      if (got == want) return;
      std::fprintf(stderr, "%s: %s\n", what.c_str(), got.c_str());
      ++failures;
    };
    const std::string invalid = "Clé d'API Mailchimp invalide : elle se termine par le serveur du compte (par exemple -us21).";
    for (const char* bad : {"abcdef-US21", "abcdef-", "abcdef", "abcdef-us21.evil.example", "abcdef-us21/x", "abcdef-us21:80"}) {
      auto l = mailchimp_lists(mailchimp_creds(bad));
      expect(l ? "listed" : l.error(), invalid, std::string("lists ") + bad);
      // The audience id is a valid one on purpose. The audience is checked before the key, so a
      // bad id here would hide the refusal being tested.
      auto t = mailchimp_import_audience(mailchimp_creds(bad), "ab12", "x", false);
      expect(t ? "staged" : t.error(), invalid, std::string("import ") + bad);
    }
    // A well-formed key does go out, and finds the port closed: the key stays out of the message.
    auto l = mailchimp_lists(mailchimp_creds());
    const std::string down = l ? "listed" : l.error();
    if (!down.starts_with("Mailchimp injoignable : ") || down.find(mailchimp_key) != std::string::npos) {
      std::fprintf(stderr, "reachable key: %s\n", down.c_str());
      ++failures;
    }
    // _Exit ends the process without the usual cleanup, so the messages are pushed out first.
    std::fflush(stderr);
    std::_Exit(failures);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ruvarivedo::connectors
