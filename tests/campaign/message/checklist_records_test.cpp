// The judgements the checklist points share: flag members of API answers, the account domain a
// sender domain falls under, and folding findings into one point.
#include <gtest/gtest.h>

#include "campaign/records/checklist_records.hpp"

namespace ruvarivedo::message {
namespace {

using json = nlohmann::json;

// Pins down three helpers with small JSON values and no server. The flag reader and the domain
// lookup are given malformed shapes as well as good ones, and must answer false or nullptr instead
// of throwing. The folding helper works differently: it updates a status and a list of texts owned
// by the caller, so its calls build on each other and their order matters.
TEST(ChecklistRecords, FlagMembersCountOnlyInTheirExactForms) {
  struct Case {
    json value;
    bool set;
  };
  // The JSON type counts as well as the value: integer 1 is set but the float 1.0 is not, and
  // strings are compared with their case.
  for (const auto& c : std::vector<Case>{{true, true},
                                         {1, true},
                                         {"1", true},
                                         {"OK", true},
                                         {"true", true},
                                         {false, false},
                                         {1.0, false},
                                         {2, false},
                                         {"ok", false},
                                         {"True", false},
                                         {nullptr, false}}) {
    EXPECT_EQ(json_flag_set(json{{"SPF_valid", c.value}}, "SPF_valid"), c.set) << c.value;
  }
  EXPECT_FALSE(json_flag_set(json{{"other", true}}, "SPF_valid"));
  EXPECT_FALSE(json_flag_set(json::array({true}), "SPF_valid"));
}

TEST(ChecklistRecords, AccountDomainMatchesItselfAndItsSubDomainsOnly) {
  // The unusable entries come first, so the lookup has to step over them. The last two differ only
  // in case and both match; n tells that the first one wins.
  json list = json::array({json{{"Domain", 5}}, "x", json{{"Domain", ""}}, json{{"Domain", "Ma-Boite.FR"}, {"n", 1}},
                           json{{"Domain", "ma-boite.fr"}, {"n", 2}}});
  // The list is accepted bare or wrapped under "data".
  for (const json& answer : {list, json{{"data", list}}}) {
    ASSERT_NE(find_account_domain(answer, "ma-boite.fr"), nullptr);
    EXPECT_EQ((*find_account_domain(answer, "ma-boite.fr"))["n"], 1);
    EXPECT_NE(find_account_domain(answer, "news.ma-boite.fr"), nullptr);
    // The name ends with "ma-boite.fr" but has no dot before it, so a plain suffix comparison
    // would wrongly match.
    EXPECT_EQ(find_account_domain(answer, "pasma-boite.fr"), nullptr);
    EXPECT_EQ(find_account_domain(answer, "boite.fr"), nullptr);
  }
  EXPECT_EQ(find_account_domain(json{{"data", json::object()}}, "ma-boite.fr"), nullptr);
  EXPECT_EQ(find_account_domain(json(nullptr), "ma-boite.fr"), nullptr);
}

TEST(ChecklistRecords, FoldingKeepsTheMostSevereStatusAndEveryText) {
  std::string status = "ok";
  std::vector<std::string> details;
  fold_point_status(status, details, "unknown", "a");
  fold_point_status(status, details, "info", "b");  // not more severe than unknown
  EXPECT_EQ(status, "unknown");
  fold_point_status(status, details, "error", "c");
  // A milder status leaves "error" in place, yet its text is still appended.
  fold_point_status(status, details, "warn", "d");
  EXPECT_EQ(status, "error");
  EXPECT_EQ(details, (std::vector<std::string>{"a", "b", "c", "d"}));
}

}  // namespace
}  // namespace ruvarivedo::message
