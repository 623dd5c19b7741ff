// The DMARC policy of a domain as a real DNS server on loopback publishes it: the tag read in any
// case and spacing, records split into several strings, an SPF record beside the DMARC one,
// competing records, and a server that never answers.
#include <gtest/gtest.h>

#include "campaign/lists/dns_servers.hpp"
#include "campaign/message/dmarc.hpp"

namespace ruvarivedo::message {
namespace {

using namespace std::chrono_literals;

TEST(Dmarc, PolicyAsPublished) {
  testing::DnsServers dns({
      R"(txt-record=_dmarc.reject.test,"v=DMARC1; p=Reject; rua=mailto:r@reject.test")",
      R"(txt-record=_dmarc.quarantine.test,"v=DMARC1;p=quarantine;sp=none")",
      R"(txt-record=_dmarc.sp.test,"v=DMARC1; sp=reject")",
      R"(txt-record=_dmarc.spaced.test,"V = DMARC1 ; P = none")",
      R"(txt-record=_dmarc.split.test,"v=DMARC1; p=","reject")",
      R"(txt-record=_dmarc.spf.test,"v=spf1 -all")",
      R"(txt-record=_dmarc.beside.test,"v=spf1 -all")",
      R"(txt-record=_dmarc.beside.test,"v=DMARC1; p=reject")",
      R"(txt-record=_dmarc.two.test,"v=DMARC1; p=reject")",
      R"(txt-record=_dmarc.two.test,"v=DMARC1; p=reject")",
      R"(txt-record=_dmarc.barep.test,"v=DMARC1; p")",
      R"(txt-record=_dmarc.emptyp.test,"v=DMARC1; p=")",
      R"(txt-record=_dmarc.other.test,"google-site-verification=x")",
  });
  const auto where = dns.settings();
  struct Case {
    const char* domain;
    std::optional<std::string> policy;
  };
  for (const auto& c : std::vector<Case>{
           {"reject.test", "reject"},
           {"quarantine.test", "quarantine"},
           {"sp.test", std::nullopt},
           {"spaced.test", "none"},
           {"split.test", "reject"},
           {"spf.test", std::nullopt},
           {"beside.test", "reject"},  // the SPF record does not hide the policy
           {"two.test", std::nullopt},
           {"barep.test", std::nullopt},
           {"emptyp.test", ""},
           {"other.test", std::nullopt},
           {"missing.test", std::nullopt},
           {"servfail.example", std::nullopt},
       })
    EXPECT_EQ(lookup_dmarc_blocking(c.domain, where), c.policy) << c.domain;

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(lookup_dmarc_blocking("silent.example", where, 700ms), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

}  // namespace
}  // namespace ruvarivedo::message
