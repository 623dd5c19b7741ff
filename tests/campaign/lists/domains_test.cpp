// Domain counts, typo suggestions, operators and the bulk corrections, through the sub-commands
// where the document is involved.
#include <gtest/gtest.h>

#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/lists/domain_tables.hpp"
#include "campaign/lists/domains.hpp"

namespace ruvarivedo::lists {
namespace {

using json = nlohmann::json;

// Checks the rules on bare domain names first (typo suggestions, edit distance, extensions,
// operators), then the sub-commands that apply them to a campaign. The command tests open a
// document with doc_new, fill it with insert, run one of the domains commands, and compare both
// its JSON reply and the addresses left in the grid. Those that change rows also look at the undo
// label or play the undo, since a bulk correction must come back in one step.
TEST(DomainRules, Suggestions) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"gmail.com", std::nullopt},    // an entry itself
      {"gmal.com", "gmail.com"},      // 8 bytes, distance 1
      {"gmial.com", "gmail.com"},     // 9 bytes: a swap (distance 2) is within the limit
      {"yhaoo.fr", std::nullopt},     // 8 bytes: a swap is beyond the limit
      {"sfr.f", "sfr.fr"},            // 5 bytes can be corrected
      {"sfr.", std::nullopt},         // 4 bytes never are
      {"gmail.de", std::nullopt},     // a real extension: another domain, not a typo
      {"live.fi", std::nullopt},      // the same, at distance 1 of live.fr
      {"gmail.con", "gmail.com"},     // an extension outside the list is a typo
      {"hotmail.fe", "hotmail.fr"},   // the nearest: hotmail.com is at 2
      {"gmaïl.com", "gmail.com"},     // counted in characters, not bytes
      {"agtmail.com", "gmail.com"},   // 2 from gmail.com and hotmail.com: the first in byte order
      {"", std::nullopt},
  };
  for (const auto& [domain, expected] : cases) EXPECT_EQ(suggest_domain_fix(domain), expected) << domain;
}

TEST(DomainRules, EditDistanceAndExtensions) {
  EXPECT_EQ(edit_distance("", "abc"), 3u);
  // There is no edit for a swap, which costs two: this is why a swapped pair of letters is
  // corrected only in the longer names above.
  EXPECT_EQ(edit_distance("ab", "ba"), 2u);
  // Counted in bytes this would be 2, since ë takes two bytes in UTF-8.
  EXPECT_EQ(edit_distance("zoë", "zoe"), 1u);
  EXPECT_EQ(edit_distance("kitten", "sitting"), 3u);
  EXPECT_TRUE(differs_by_known_extension("gmail.fr", "gmail.com"));
  // Both extensions must differ and the first must be a real one; a name without a dot has none to
  // compare.
  EXPECT_FALSE(differs_by_known_extension("gmail.xq", "gmail.com"));
  EXPECT_FALSE(differs_by_known_extension("gmail.com", "gmail.com"));
  EXPECT_FALSE(differs_by_known_extension("gmailfr", "gmail.com"));
  EXPECT_TRUE(is_known_extension("uk"));
  EXPECT_TRUE(is_known_extension("cat"));
  EXPECT_FALSE(is_known_extension("con"));
}

TEST(DomainRules, Operators) {
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"hotmail.de", "Microsoft"},       // a wildcard and one label
      {"hotmail.", "Microsoft"},         // the name and the dot alone
      {"hotmail.co.jp", std::nullopt},   // two labels after the name
      {"hotmail.co.uk", "Microsoft"},    // listed as a whole
      {"mail.gmail.com", std::nullopt},  // a sub-domain of an exact pattern
      {"GMAIL.COM", std::nullopt},       // compared byte for byte
      {"laposte.net", "La Poste"},
      {"example.org", std::nullopt},
  };
  for (const auto& [d, expected] : cases) EXPECT_EQ(mail_operator_of(d), expected) << d;
  // Keeps the two tables in step: a webmail domain added without an operator pattern fails here.
  for (auto d : webmail_domains()) EXPECT_TRUE(mail_operator_of(d)) << d;
}

struct DomainCommands : ruvarivedo::testing::BodiesFixture {
  json domains() { return ok("domains_list"); }
  std::vector<std::string> emails() {
    std::vector<std::string> out;
    // Reads a single page, so a test that inserts more than 100 rows would compare only the first
    // ones.
    for (const auto& row : ok("view_rows", {{"offset", 0}, {"limit", 100}})) out.push_back(row["email"]);
    return out;
  }
};

TEST_F(DomainCommands, ListCountsExtensionsOperatorsAndTypos) {
  ok("doc_new");
  EXPECT_EQ(domains(), json::array());
  insert({"a@gmial.com", "b@orange.fr", "c@gmial.com", "nodomain", "d@b.example.", "e@a.example."});
  // The largest count comes first, then the names in byte order, with the empty domain ahead of
  // the others; a.example. precedes b.example. although it was inserted later. A name that ends
  // with a dot has an empty extension.
  EXPECT_EQ(domains(), json::parse(R"([
    {"domain":"gmial.com","count":2,"ext":"com","operator":null,"suggestion":"gmail.com"},
    {"domain":"","count":1,"ext":"","operator":null,"suggestion":null},
    {"domain":"a.example.","count":1,"ext":"","operator":null,"suggestion":null},
    {"domain":"b.example.","count":1,"ext":"","operator":null,"suggestion":null},
    {"domain":"orange.fr","count":1,"ext":"fr","operator":"Orange","suggestion":null}])"));
  EXPECT_EQ(ok("domains_typos"), json::parse(R"([
    {"domain":"gmial.com","count":2,"ext":"com","operator":null,"suggestion":"gmail.com"}])"));
}

TEST_F(DomainCommands, RenameRewritesTheTextAfterTheLastAt) {
  ok("doc_new");
  // Covers spaces and capitals around a domain, and a quoted local part that holds an @ of its
  // own.
  insert({"  Jean.Dupont@Gmial.com ", "\"a@b\"@gmial.com", "x@other.fr"});
  // none.fr matches no row and adds nothing to the count. The new name is trimmed and put in lower
  // case before use.
  auto r = ok("domains_rename", {{"domains", {"gmial.com", "none.fr"}}, {"to", "  GMAIL.com "}});
  EXPECT_EQ(r["changed"], 2);
  EXPECT_EQ(r["domains"][0]["domain"], "gmail.com");
  EXPECT_EQ(r["info"]["undo"], "le renommage de domaine");
  EXPECT_EQ(emails(), (std::vector<std::string>{"Jean.Dupont@gmail.com", "\"a@b\"@gmail.com", "x@other.fr"}));
  // The key must follow the address: it holds the whole renamed address in lower case, while the
  // address shown keeps the capitals of its local part.
  auto key = open_doc().conn.query_text("SELECT email_key FROM recipients WHERE id = 1");
  EXPECT_EQ(**key, "jean.dupont@gmail.com");

  EXPECT_EQ(error("domains_rename", {{"domains", {"gmail.com"}}, {"to", " Bad Domain "}}),
            "Le nom de domaine « bad domain » n'est pas valide.");
  // Into itself: rewritten and counted.
  EXPECT_EQ(ok("domains_rename", {{"domains", {"other.fr"}}, {"to", "other.fr"}})["changed"], 1);
  // An empty list of domains is a success that changes nothing, not an error.
  EXPECT_EQ(ok("domains_rename", {{"domains", json::array()}, {"to", "other.fr"}})["changed"], 0);
}

TEST_F(DomainCommands, RenamingTheEmptyDomainLeavesAddressesWithoutAtAlone) {
  ok("doc_new");
  // Both rows have the empty domain, but only the first has an @ after which a name can be
  // written.
  insert({"jean@", "nobody"});
  EXPECT_EQ(ok("domains_rename", {{"domains", {""}}, {"to", "free.fr"}})["changed"], 1);
  EXPECT_EQ(emails(), (std::vector<std::string>{"jean@free.fr", "nobody"}));
}

TEST_F(DomainCommands, FixesApplyInOrderAndStopAtTheFirstFailureAsOneUndoStep) {
  ok("doc_new");
  insert({"a@gmial.com", "b@hotmial.fr", "c@yaho.fr"});
  auto r = ok("domains_fix", {{"fixes", json::array()}});
  EXPECT_EQ(r["changed"], 0);
  // The first fix is applied, the second is refused and the third is never tried. The command
  // answers with the error, yet the work done before it stays.
  EXPECT_EQ(error("domains_fix", {{"fixes", {{{"from", "gmial.com"}, {"to", "gmail.com"}},
                                             {{"from", "hotmial.fr"}, {"to", "not a domain"}},
                                             {{"from", "yaho.fr"}, {"to", "yahoo.fr"}}}}}),
            "Le nom de domaine « not a domain » n'est pas valide.");
  EXPECT_EQ(emails(), (std::vector<std::string>{"a@gmail.com", "b@hotmial.fr", "c@yaho.fr"}));
  // The fix applied before the failure has its undo step, so one undo brings back the mistyped
  // address.
  EXPECT_EQ(ok("undo")["label"], "la correction des adresses mal tapées");
  EXPECT_EQ(emails(), (std::vector<std::string>{"a@gmial.com", "b@hotmial.fr", "c@yaho.fr"}));
}

TEST_F(DomainCommands, DeleteRemovesEveryRowOfTheDomainsAndIsUndone) {
  ok("doc_new");
  insert({"a@spam.fr", "b@spam.fr", "nodomain", "c@keep.fr"});
  // Two rows of spam.fr and the one without a domain make 3; absent.fr adds none.
  auto r = ok("domains_delete", {{"domains", {"spam.fr", "", "absent.fr"}}});
  EXPECT_EQ(r["removed"], 3);
  EXPECT_EQ(r["domains"], json::parse(R"([{"domain":"keep.fr","count":1,"ext":"fr","operator":null,"suggestion":null}])"));
  EXPECT_EQ(r["info"]["undo"], "la suppression de domaines");
  EXPECT_EQ(emails(), std::vector<std::string>{"c@keep.fr"});
  ok("undo");
  // The rows return to their former places, not to the end of the grid.
  EXPECT_EQ(emails(), (std::vector<std::string>{"a@spam.fr", "b@spam.fr", "nodomain", "c@keep.fr"}));
}

TEST_F(DomainCommands, RefusalsBeforeAnyWork) {
  EXPECT_EQ(error("domains_delete", {{"domains", {"x.fr"}}}), "Aucune campagne ouverte.");
  EXPECT_EQ(error("domains_list"), "Aucune campagne ouverte.");
  ok("doc_new");
  // With a campaign open, the missing field is what gets reported, although no row has this
  // domain.
  EXPECT_TRUE(error("domains_rename", {{"domains", {"x.fr"}}}).starts_with("Paramètres invalides : missing field `to`"));
}

}  // namespace
}  // namespace ruvarivedo::lists
