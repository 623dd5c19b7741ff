// A view that reads a list another holder keeps (the finder's rows) shows it as it is, and an
// edit of the view changes the view's own copy, never the kept list.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "campaign/store/file/view_ids.hpp"

namespace ruvarivedo::store {
namespace {

TEST(ViewIds, AnEditOfASharedListLeavesTheKeptListAsItWas) {
  const auto kept = std::make_shared<const std::vector<std::int64_t>>(std::vector<std::int64_t>{2, 4, 6, 8});
  ViewIds view(kept);
  EXPECT_EQ(view.size(), 4u);
  EXPECT_EQ(view[1], 4);
  EXPECT_EQ(view.slice(1, 3), (std::vector<std::int64_t>{4, 6}));
  const auto stamp = view.stamp();
  std::erase(view.edit(), 4);
  EXPECT_GT(view.stamp(), stamp);
  EXPECT_EQ(view.all(), (std::vector<std::int64_t>{2, 6, 8}));
  EXPECT_EQ(*kept, (std::vector<std::int64_t>{2, 4, 6, 8}));
  // Moved into another view, the edited list stays the view's own.
  ViewIds next;
  next = std::move(view);
  EXPECT_EQ(next.all(), (std::vector<std::int64_t>{2, 6, 8}));
  // A list set afresh replaces the shared one.
  ViewIds again(kept);
  again = std::vector<std::int64_t>{1};
  EXPECT_EQ(again.size(), 1u);
  EXPECT_EQ(*kept, (std::vector<std::int64_t>{2, 4, 6, 8}));
}

}  // namespace
}  // namespace ruvarivedo::store
