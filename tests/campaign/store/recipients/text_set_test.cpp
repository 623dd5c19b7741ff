#include <gtest/gtest.h>

#include <string>
#include <unordered_map>

#include "campaign/store/recipients/text_set.hpp"

namespace ruvarivedo::store {
namespace {

// Against the standard map, through growth far past the expected size: numbers in insertion
// order, duplicates found, the empty text and texts sharing a prefix kept apart.
TEST(TextSet, NumbersTextsAsTheyComeAndFindsThemAfterGrowing) {
  TextSet set(4);
  std::unordered_map<std::string, std::size_t> reference;
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 50000; ++i) {
      std::string text = i % 1000 == 0 ? std::string() : "k" + std::to_string(i % 20000);
      auto [it, fresh] = reference.try_emplace(text, reference.size());
      auto [number, added] = set.insert(text);
      ASSERT_EQ(added, fresh) << text;
      ASSERT_EQ(number, it->second) << text;
    }
  EXPECT_EQ(set.size(), reference.size());
  for (const auto& [text, number] : reference) EXPECT_EQ(set.find(text), number) << text;
  for (const char* absent : {"k20000", "k", "k1 ", "K1"}) EXPECT_FALSE(set.find(absent)) << absent;
  EXPECT_FALSE(TextSet().find(""));
}

}  // namespace
}  // namespace ruvarivedo::store
