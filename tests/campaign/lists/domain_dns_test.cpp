// DNS checks against real servers on loopback ports (see dns_servers.hpp).
#include <gtest/gtest.h>

#include "campaign/lists/domain_dns.hpp"
#include "campaign/bodies/bodies_fixture.hpp"
#include "campaign/lists/dns_servers.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

using namespace std::chrono_literals;
using ruvarivedo::testing::DnsServers;

// Runs the domain checks against the loopback servers of DnsServers, first by calling
// check_domains_dns directly, then through the domains_check sub-command on an open campaign. The
// direct tests hand over their resolver settings as an argument, while the command uses those
// given to set_resolver_settings, which the DomainsCheck fixture installs and resets. texts()
// flattens an answer into "domain=status" strings in the order received, so one comparison checks
// both the statuses and the order.
std::vector<std::string> texts(const DomainStatuses& r) {
  std::vector<std::string> out;
  for (const auto& [d, s] : r) out.push_back(d + "=" + std::string(mail_status_text(s)));
  return out;
}

TEST(DomainDns, EachKindOfAnswerGivesItsStatusInListOrder) {
  DnsServers dns;
  // The silent name comes first so that an answer sorted by arrival would show. refused.example
  // matches no zone and no server line of dnsmasq, which has no upstream either; nx.test falls in
  // its local zone.
  auto r = check_domains_dns({"silent.example", "mx.test", "aonly.test", "aaaaonly.test", "nullmx.test",
                              "txtonly.test", "nx.test", "servfail.example", "refused.example"},
                             dns.settings());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(texts(*r), (std::vector<std::string>{
                           "silent.example=error",  // never answers: the limit ends it
                           "mx.test=ok", "aonly.test=ok", "aaaaonly.test=ok",
                           "nullmx.test=no_mail",  // a null MX alone, whatever the address says
                           "txtonly.test=no_mail",  // exists, neither MX nor address
                           "nx.test=unknown",       // NXDOMAIN
                           "servfail.example=error", "refused.example=error"}));
}

TEST(DomainDns, AListThatOnlyFailsIsRefusedAsAWholeButAnEmptyOneIsNot) {
  DnsServers dns;
  auto alone = check_domains_dns({"silent.example"}, dns.settings(500ms));
  ASSERT_FALSE(alone);
  EXPECT_EQ(alone.error().message,
            "Aucun domaine n'a pu être vérifié : le serveur DNS ne répond pas (réseau ou pare-feu).");
  // One domain that gets an answer is enough for the list to be accepted; the failing one then
  // keeps its own error status.
  auto both = check_domains_dns({"silent.example", "mx.test"}, dns.settings(500ms));
  ASSERT_TRUE(both);
  EXPECT_EQ(texts(*both), (std::vector<std::string>{"silent.example=error", "mx.test=ok"}));
  auto none = check_domains_dns({}, dns.settings());
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(DomainDns, AThousandDomainsGoInBatchesOfSixteenWithProgress) {
  std::vector<std::string> lines, domains;
  for (int i = 0; i < 1000; ++i) {
    domains.push_back(fmt::format("d{}.bulk.test", i));
    lines.push_back(fmt::format("mx-host=d{}.bulk.test,mail.mx.test,10", i));
  }
  // The constructor writes the server's configuration, so the thousand MX lines must be complete
  // before it runs.
  DnsServers dns(lines);
  std::vector<std::size_t> seen;
  auto r = check_domains_dns(domains, dns.settings(), [&](std::size_t done, std::size_t total) {
    EXPECT_EQ(total, 1000u);
    seen.push_back(done);
  });
  ASSERT_TRUE(r) << r.error().message;
  std::vector<std::size_t> batches;
  // Progress is cumulative: 16, 32 and so on up to 992 after 62 full batches, then 1000 after a
  // last batch of 8.
  for (std::size_t done = 16; done < 1000; done += 16) batches.push_back(done);
  batches.push_back(1000);
  EXPECT_EQ(seen, batches);
  for (std::size_t i = 0; i < domains.size(); ++i) {
    EXPECT_EQ((*r)[i].first, domains[i]);
    EXPECT_EQ((*r)[i].second, MailStatus::ok) << domains[i];
  }
}

TEST(DomainDns, ResolverSettingsThatCannotBeReadAreNamed) {
  DnsServers dns;
  auto settings = dns.settings();
  settings.config = dns.resolv_conf / "x";  // below a file: the system refuses to open it
  auto r = check_domains_dns({"mx.test"}, settings);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message.starts_with("Réglages DNS du système illisibles : ")) << r.error().message;
}

TEST(DomainDns, SplitSendsOnlyWellFormedNamesToTheDns) {
  std::vector<records::DomainStat> list;
  // Each name after the first breaks one rule, and gets its status without a lookup.
  for (const char* d : {"mx.test", "", "bad..name", "trailing.dot.", " spaced.test", "nodot"})
    list.push_back({d, 1, "", std::nullopt, std::nullopt});
  auto split = split_checkable_domains(list);
  EXPECT_EQ(split.lookups, std::vector<std::string>{"mx.test"});
  EXPECT_EQ(split.statuses.size(), 5u);
  for (const auto& [d, s] : split.statuses) EXPECT_EQ(s, MailStatus::unknown) << d;
}

struct DomainsCheck : ruvarivedo::testing::BodiesFixture {
  DnsServers dns;
  DomainsCheck() { set_resolver_settings(dns.settings()); }
  // The settings name a file in the scratch folder of dns. This body runs before that member is
  // destroyed, so they are dropped while the file still exists.
  ~DomainsCheck() override { set_resolver_settings({}); }
};

TEST_F(DomainsCheck, AnswersEveryDomainOfTheCampaign) {
  EXPECT_EQ(error("domains_check"), "Aucune campagne ouverte.");
  ok("doc_new");
  // Six addresses give five domains: MX.test is counted with mx.test, and an address without @ has
  // the empty domain.
  insert({"a@mx.test", "b@MX.test", "c@nx.test", "d@bad..test", "nodomain", "e@nullmx.test"});
  auto r = ok("domains_check");
  EXPECT_EQ(r, (nlohmann::json{{"mx.test", "ok"}, {"nx.test", "unknown"}, {"bad..test", "unknown"},
                               {"", "unknown"}, {"nullmx.test", "no_mail"}}));
}

TEST_F(DomainsCheck, OnlyMalformedDomainsStillNeedReadableSettings) {
  ok("doc_new");
  insert({"x@bad..test", "y@"});
  EXPECT_EQ(ok("domains_check"), (nlohmann::json{{"bad..test", "unknown"}, {"", "unknown"}}));
  auto settings = dns.settings();
  settings.config = dns.resolv_conf / "x";
  set_resolver_settings(settings);
  // Neither domain needs a lookup, yet the command fails as soon as the settings cannot be read.
  EXPECT_TRUE(error("domains_check").starts_with("Réglages DNS du système illisibles"));
}

}  // namespace
}  // namespace ruvarivedo::lists
