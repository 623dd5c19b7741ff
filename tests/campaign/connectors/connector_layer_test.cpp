// The connector layer: reading outside JSON into cells, the staged table of a list of contacts,
// the page count headers, the redirect rule, and the saved connections in the credential store.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "campaign/connectors/json_text.hpp"
#include "campaign/connectors/saved_connections.hpp"
#include "campaign/connectors/service_http.hpp"
#include "campaign/connectors/staged_table.hpp"
#include "platform/credentials.hpp"
#include "options/net_fixtures.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::connectors {
namespace {

using json = nlohmann::json;

// Checks two ways of turning a JSON value into text: json_field_text gives an array or object as
// compact JSON, while json_value_text flattens it into its leaf values joined by ", ". Both trim a
// plain string, the no-break space included, and a null or an absent key comes out empty.
TEST(JsonText, FieldsAndValuesAsCells) {
  const json v = json::parse(R"({"EMAIL": "b", "Email": "a", "n": 12, "f": 1.5, "t": true, "z": null,
                                 "s": "  x y \u00a0", "arr": [" p ", null, "", {"k": 2, "j": [3]}], "o": {"b": 1, "a": "q"}})");
  struct Case {
    std::string_view key;
    std::string field, value;
  };
  // The exact key first; else the first key in byte order ("EMAIL" < "Email") equal without case.
  for (const auto& c : std::vector<Case>{{"Email", "a", "a"},
                                         {"email", "b", "b"},
                                         {"n", "12", "12"},
                                         {"f", "1.5", "1.5"},
                                         {"t", "true", "true"},
                                         {"z", "", ""},
                                         {"missing", "", ""},
                                         {"s", "x y", "x y"},
                                         {"arr", R"([" p ",null,"",{"j":[3],"k":2}])", "p, 3, 2"},
                                         {"o", R"({"a":"q","b":1})", "q, 1"}}) {
    // For "arr" this first form keeps " p ", null and "" as they stand. The second trims " p ",
    // skips the null and the empty string, then enters the object by sorted key, so the 3 under j
    // comes before the 2 under k: "p, 3, 2".
    EXPECT_EQ(json_field_text(v, c.key), c.field) << c.key;
    const json* found = json_get(v, c.key);
    EXPECT_EQ(found ? json_value_text(*found) : std::string(), c.value) << c.key;
  }
  // An array has no keys, so the lookup finds nothing even where the key could be read as an
  // index.
  EXPECT_EQ(json_get(json::array({1}), "0"), nullptr);
}

TEST(JsonText, DeepNestingIsShownAsTextPastTheCap) {
  std::string deep(100, '[');
  deep += "\"x\"";
  deep.append(100, ']');
  const json v = json::parse(deep);
  // The outer levels up to the cap are unwrapped and the rest is written as JSON, which is why x
  // keeps its quotes. The expected lengths are 100 less the cap, so this test needs a cap of at
  // most 100.
  EXPECT_EQ(json_value_text(v), std::string(100 - json_text_depth_cap, '[') + "\"x\"" + std::string(100 - json_text_depth_cap, ']'));
}

std::vector<std::vector<std::string>> cells(const StagedTable& t) {
  std::vector<std::vector<std::string>> out;
  for (std::size_t r = 0; r < t.rows.size(); ++r) {
    auto& row = out.emplace_back();
    // Reads one cell for each header, so a contact without a value for a column must show as an
    // empty cell, not as a shorter row.
    for (std::size_t c = 0; c < t.headers.size(); ++c) row.emplace_back(t.rows.cell(r, c));
  }
  return out;
}

TEST(RowsToTable, ColumnsRowsAndRepeatedNames) {
  struct Case {
    std::string name;
    std::vector<ContactRow> contacts;
    std::vector<std::string> headers;
    std::vector<std::vector<std::string>> rows;
  };
  // Addresses compare without case, accented letters included, and the first spelling stays. In
  // the second case Nom precedes Code because the first contact already fills it, though the
  // second contact lists Code first. In the third, the second Date finds Date_2 taken by a field
  // of that name and becomes Date_3, so the last one becomes Date_4.
  const std::vector<Case> cases = {
      {"repeats of an address dropped, first kept, empty ones left out",
       {{"Ana@x.fr", {{"Nom", "Ana"}}}, {"", {{"Nom", "Vide"}}}, {"ana@X.FR", {{"Nom", "Bis"}}}, {"Élie@x.fr", {}},
        {"élie@x.fr", {{"Nom", "Dup"}}}},
       {"e-mail", "Nom"},
       {{"Ana@x.fr", "Ana"}, {"Élie@x.fr", ""}}},
      {"columns in order of first value; never-filled and e-mail fields give none",
       {{"a@x.fr", {{"Ville", ""}, {"Nom", "A"}, {"E-Mail", "autre@x.fr"}}}, {"b@x.fr", {{"Code", "7"}, {"Nom", "B"}}}},
       {"e-mail", "Nom", "Code"},
       {{"a@x.fr", "A", ""}, {"b@x.fr", "B", "7"}}},
      {"a name repeated in one contact is numbered until unique, never merged",
       {{"a@x.fr", {{"Date", "1"}, {"Date_2", "x"}, {"Date", "2"}, {"Date", "3"}}}},
       {"e-mail", "Date", "Date_2", "Date_3", "Date_4"},
       {{"a@x.fr", "1", "x", "2", "3"}}},
      {"names differing in case stay apart", {{"a@x.fr", {{"nom", "n"}, {"Nom", "N"}}}}, {"e-mail", "nom", "Nom"}, {{"a@x.fr", "n", "N"}}},
  };
  for (const auto& c : cases) {
    StagedTable t = rows_to_table("L", c.contacts);
    EXPECT_EQ(t.label, "L");
    EXPECT_EQ(t.headers, c.headers) << c.name;
    EXPECT_EQ(cells(t), c.rows) << c.name;
  }
}

TEST(ContactGrowth, ContactsStopAtThePageThatPassesASheetsLimits) {
  // The shortest value that breaks the cell limit; a value of exactly max_cell_chars has to pass.
  const std::string too_long(store::max_cell_chars + 1, 'x');
  std::vector<ContactRow> contacts;
  ContactGrowth growth;
  struct Step {
    const char* name;
    std::vector<ContactRow> page;
    std::optional<std::string> fault;
  };
  const Step steps[] = {
      {"full cells, and a long value of a contact without address (never staged)",
       {{"a@exemple.fr", {{"Nom", std::string(store::max_cell_chars, 'x')}}}, {"", {{"Nom", too_long}}}},
       std::nullopt},
      {"a value one character too long",
       {{"b@exemple.fr", {{"Nom", "B"}}}, {"c@exemple.fr", {{"Note", too_long}}}},
       "Lecture de « Brevo (Clients) » impossible : une cellule dépasse 32 767 caractères"},
  };
  for (const auto& step : steps) {
    contacts.insert(contacts.end(), step.page.begin(), step.page.end());
    EXPECT_EQ(growth.past_limits(contacts, "Brevo (Clients)"), step.fault) << step.name;
  }
  std::vector<ContactRow> wide(1, ContactRow{"w@exemple.fr", {}});
  // The names all differ, so each field needs its own column: 16,384 fields and the address make
  // 16,385, one too many. One-character values keep the cell limit out of it.
  for (std::uint64_t n = 0; n < store::max_sheet_columns; ++n) wide[0].fields.emplace_back("c" + std::to_string(n), "v");
  EXPECT_EQ(ContactGrowth().past_limits(wide, "Mailchimp (X)"), "Lecture de « Mailchimp (X) » impossible : la feuille dépasse 16 384 colonnes")
      << "as many fields as a sheet has columns, besides the address";
}

// Blanks around the number and a leading plus are accepted; other signs, trailing text, control
// characters and non-ASCII digits give no count. 4294967295 is the largest 32-bit value, and one
// more must give nothing instead of wrapping to 0.
TEST(ServiceHttp, PageCountHeader) {
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::uint32_t>>> cases = {
      {"3", 3},         {" +12\t", 12},     {"4294967295", 4294967295u}, {"4294967296", std::nullopt},
      {"", std::nullopt}, {"3 pages", std::nullopt}, {"-1", std::nullopt},   {"3\x01", std::nullopt},
      {"٣", std::nullopt}, {std::nullopt, std::nullopt}};
  for (const auto& [text, want] : cases) EXPECT_EQ(header_page_count(text), want) << text.value_or("(none)");
}

TEST(ServiceHttp, AddressesResolvedAndQueried) {
  // A relative path is added after the base's own path, while one with a leading slash replaces
  // that path and keeps only the origin.
  EXPECT_EQ(resolve_url("https://s.fr/boutique/", "wp-json/wc/v3/customers"), "https://s.fr/boutique/wp-json/wc/v3/customers");
  EXPECT_EQ(resolve_url("https://s.fr/api/", "/autre?x=1"), "https://s.fr/autre?x=1");
  // Reserved characters are escaped, a space becomes %20 and not a plus, and é is escaped as its
  // two UTF-8 bytes.
  EXPECT_EQ(with_query("https://s.fr/p", {{"filter", "{{[a,=,1]}}"}, {"b", "é &"}}),
            "https://s.fr/p?filter=%7B%7B%5Ba%2C%3D%2C1%5D%7D%7D&b=%C3%A9%20%26");
  // The host is lowercased and a missing port is filled in from the scheme, so an origin with its
  // default port written out equals one without it.
  EXPECT_EQ(url_origin("https://S.fr/x"), (UrlOrigin{"https", "s.fr", 443}));
  EXPECT_EQ(url_origin("http://s.fr:80/"), url_origin("http://s.fr/"));
  EXPECT_EQ(basic_authorization("ck", "cs"), "Basic Y2s6Y3M=");
}

TEST(ServiceHttp, RedirectsFollowedOnlyWithinTheOrigin) {
  testing::TempHome home;
  testing::LoopbackServer<> other;
  other.server.Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
  other.start();
  testing::LoopbackServer<> srv;
  std::mutex mutex;
  std::set<int> hop_ports;  // the client ends of the connections the hops came over
  // Answers /hop/n with a redirect to /hop/(n-1) until 0, so n is the number of redirects needed
  // to reach the end. Handlers run on the server's threads, hence the lock around the set.
  srv.server.Get(R"(/hop/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    hop_ports.insert(req.remote_port);
    int n = std::stoi(req.matches[1]);
    if (n == 0) return res.set_content(R"({"at":"end"})", "application/json");
    res.set_redirect("/hop/" + std::to_string(n - 1));
  });
  srv.server.Get("/away", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(other.url("/x")); });
  srv.server.Get("/deep", [](const httplib::Request&, httplib::Response& res) {
    // The brackets balance, so only the depth can make this text unreadable.
    res.set_content(std::string(100000, '[') + std::string(100000, ']'), "application/json");
  });
  // /hop/5 and /hop/6 take six requests each. A limit below what the loop sends would close the
  // connection midway, and a second client port would fail the check on hop_ports.
  srv.server.set_keep_alive_max_count(100);
  srv.start();
  auto client = connector_http_client(10);
  ASSERT_TRUE(client);
  struct Case {
    std::string path;
    long status;
  };
  // Five redirects in a row are followed; the sixth is the answer. Another port is another site.
  for (const auto& c : std::vector<Case>{{"/hop/5", 200}, {"/hop/6", 302}, {"/away", 302}}) {
    auto r = send_connector_request(*client, {.url = srv.url(c.path)});
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.path;
  }
  // Every hop went over one connection, kept open from one request to the next.
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(hop_ports.size(), 1u);
  }
  // An answer nested without end is unreadable, not a crash.
  EXPECT_EQ(service_get_json(*client, {.url = srv.url("/deep")}, "Brevo").error(), "Réponse de Brevo illisible.");
  auto j = service_get_json(*client, {.url = srv.url("/away")}, "Brevo");
  EXPECT_EQ(j.error(), "Brevo a répondu par une erreur (HTTP 302).");
  // Nothing listens on this port, so the connection itself fails. The message must name the
  // service without repeating the query, since a service's key can travel there.
  auto down = service_get_json(*client, {.url = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/k?api_key=abc"}, "Brevo");
  ASSERT_FALSE(down);
  EXPECT_TRUE(down.error().starts_with("Brevo injoignable : ")) << down.error();
  EXPECT_EQ(down.error().find("api_key"), std::string::npos) << down.error();
}

// All connections live in one JSON text under "connectors", by account and then by service.
// Reading a service that was not saved gives a JSON null.
TEST(SavedConnections, WrittenByAccountAndService) {
  testing::TempHome home;
  auto& store = platform::credential_store();
  ASSERT_TRUE(store.set("connectors", R"({"byAccount":{"":{"edeal":{"url":"u"}},"autre":{"edeal":{"url":"v"}}},"vieux":1})"));
  EXPECT_EQ(connector_saved("edeal"), json({{"url", "u"}}));
  EXPECT_EQ(connector_saved("brevo"), nullptr);
  ASSERT_TRUE(save_connector_credentials("brevo", json({{"apiKey", "k"}})));
  // Saving nullopt removes the service's entry.
  ASSERT_TRUE(save_connector_credentials("edeal", std::nullopt));
  // The other account is kept; a key foreign to the shape is dropped.
  EXPECT_EQ(*store.get("connectors"), std::optional<std::string>(
                                          R"({"byAccount":{"":{"brevo":{"apiKey":"k"}},"autre":{"edeal":{"url":"v"}}}})"));
  ASSERT_TRUE(save_connector_credentials("brevo", std::nullopt));
  // Removing an account's last service removes the account too, so no empty object stays behind.
  EXPECT_EQ(*store.get("connectors"), std::optional<std::string>(R"({"byAccount":{"autre":{"edeal":{"url":"v"}}}})"));
  // Unreadable text reads as nothing saved and is replaced by the next save.
  ASSERT_TRUE(store.set("connectors", "{pas du json"));
  EXPECT_EQ(connector_saved("edeal"), nullptr);
  ASSERT_TRUE(save_connector_credentials("mysql", json({{"host", "h"}})));
  EXPECT_EQ(connector_saved("mysql"), json({{"host", "h"}}));
}

// Each save reads the shared text, changes one service and writes the whole text back. Unless
// saves take turns, two threads could start from the same text and the later write would erase the
// other's service.
TEST(SavedConnections, SavesAtOnceLoseNothing) {
  testing::TempHome home;
  ASSERT_TRUE(platform::credential_store().remove("connectors"));
  std::vector<std::thread> threads;
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([i] { ASSERT_TRUE(save_connector_credentials("s" + std::to_string(i), json(i))); });
  // Every thread must be done before the reads. Each saved its own number, so a lost or mixed-up
  // entry shows under its index.
  for (auto& t : threads) t.join();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(connector_saved("s" + std::to_string(i)), json(i)) << i;
}

}  // namespace
}  // namespace ruvarivedo::connectors
