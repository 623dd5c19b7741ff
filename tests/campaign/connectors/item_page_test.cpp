// A page of items read straight from its text: each item as the connector reads it (only its kept
// members, each whole), the kind of a page that is not one, and the digest that finds a repeat.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "campaign/connectors/item_page.hpp"

namespace ruvarivedo::connectors {
namespace {

using json = nlohmann::json;

struct Read {
  ItemPage page;
  std::vector<json> items;
};
Read read(std::string_view text, std::vector<std::string> kept = {"id", "billing", "Email"}) {
  Read out;
  out.page = read_item_page(
      text, [&](std::string_view k) { return std::find(kept.begin(), kept.end(), k) != kept.end(); },
      [&](const json& item) { out.items.push_back(item); });
  return out;
}

TEST(ItemPage, ItemsHoldTheirKeptMembersWhole) {
  const auto r = read(R"([{"id": 1, "skip": {"id": [1, {"billing": 2}]}, "billing": {"a": [1, {"b": null}], "c": "x"},
                          "Email": "e", "meta": [[{"id": 3}]], "id": 7},
                         3, [{"id": 1}], {}, {"skip": [], "Email": {"deep": [[["z"]]]}}])");
  ASSERT_EQ(r.page.kind, ItemPage::Kind::Items);
  EXPECT_EQ(r.page.count, 5u);
  ASSERT_EQ(r.items.size(), 3u);  // the objects only
  // A repeated name keeps its last value, as a whole parse does.
  EXPECT_EQ(r.items[0], json::parse(R"({"id": 7, "billing": {"a": [1, {"b": null}], "c": "x"}, "Email": "e"})"));
  EXPECT_EQ(r.items[1], json::object());
  EXPECT_EQ(r.items[2], json::parse(R"({"Email": {"deep": [[["z"]]]}})"));
}

TEST(ItemPage, PagesThatAreNotPagesOfItems) {
  const std::string deep_ok = std::string(127, '[') + "{}" + std::string(127, ']');
  const std::string too_deep = std::string(128, '[') + "{}" + std::string(128, ']');
  struct Case {
    std::string text;
    ItemPage::Kind kind;
  };
  for (const auto& c : std::vector<Case>{{"[]", ItemPage::Kind::Items},
                                         {deep_ok, ItemPage::Kind::Items},
                                         {too_deep, ItemPage::Kind::Unreadable},
                                         {R"({"items": []})", ItemPage::Kind::NotItems},
                                         {"12", ItemPage::Kind::NotItems},
                                         {"null", ItemPage::Kind::NotItems},
                                         {R"([{"id": 1}] x)", ItemPage::Kind::Unreadable},
                                         {R"([{"id": 1})", ItemPage::Kind::Unreadable},
                                         {"[\"\xff\"]", ItemPage::Kind::Unreadable},
                                         {"", ItemPage::Kind::Unreadable},
                                         {R"({"a": 1} [)", ItemPage::Kind::Unreadable}})
    EXPECT_EQ(read(c.text).page.kind, c.kind) << c.text.substr(0, 40);
}

TEST(ItemPage, TheDigestFollowsTheValuesNotTheText) {
  const std::string page = R"([{"id": 1, "n": "a", "o": {"x": [1, 2], "y": null}}, {"id": 2, "skip": true}])";
  const auto digest = read(page).page.digest;
  // The same values: other spacing, members in another order.
  for (std::string same : {R"([ {"n":"a","id":1,"o":{"y":null,"x":[1,2]}} , {"skip":true,"id":2} ])"})
    EXPECT_EQ(read(same).page.digest, digest) << same;
  // Any value changed, even one that is not kept, or only its type.
  for (std::string other : {R"([{"id": 1, "n": "a", "o": {"x": [2, 1], "y": null}}, {"id": 2, "skip": true}])",
                            R"([{"id": 1, "n": "a", "o": {"x": [1, 2], "y": null}}, {"id": 2, "skip": false}])",
                            R"([{"id": 1.0, "n": "a", "o": {"x": [1, 2], "y": null}}, {"id": 2, "skip": true}])",
                            R"([{"id": "1", "n": "a", "o": {"x": [1, 2], "y": null}}, {"id": 2, "skip": true}])",
                            R"([{"id": 1, "m": "a", "o": {"x": [1, 2], "y": null}}, {"id": 2, "skip": true}])",
                            R"([{"id": 1, "n": "a", "o": {"x": [1, 2], "y": null}}, {"skip": true, "id": 3}])",
                            R"([{"id": 2, "skip": true}, {"id": 1, "n": "a", "o": {"x": [1, 2], "y": null}}])"})
    EXPECT_NE(read(other).page.digest, digest) << other;
}

}  // namespace
}  // namespace ruvarivedo::connectors
