// The undo of a bulk deletion of many rows gives the states back as they were before it, without
// reading every row again, only while nothing that moves a state happened since; whatever came
// between, the states after the undo are those a reading of the whole table gives.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "campaign/store/editing_fixture.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "campaign/store/recipients/row_editing.hpp"
#include "campaign/store/recipients/undo_recording.hpp"
#include "campaign/store/sqlite/sqlite.hpp"
#include "campaign/store/undo/undo_log.hpp"

namespace ruvarivedo::store::bulk_undo_states {
namespace {

using records::FieldEmail;
using records::RowIn;
using records::TargetIds;
using testing::EditingDoc;

constexpr int list_rows = 12000;  // half of it is more rows than the states follow one by one

// Duplicates across the half deleted and the half kept, invalid addresses and block reasons.
void fill(EditingDoc& d) {
  std::vector<RowIn> rows;
  for (int i = 0; i < list_rows; ++i) {
    std::string email = i % 5 == 0   ? "pair" + std::to_string(i % 400) + "@site.fr"
                        : i % 17 == 0 ? "sans-arobase" + std::to_string(i)
                                      : "p" + std::to_string(i) + "@site.fr";
    rows.push_back(RowIn{std::move(email), {}, std::nullopt});
  }
  ASSERT_TRUE(insert_recipients(d.doc, rows, std::nullopt));
  d.exec("UPDATE recipients SET block_reason = CASE id % 23 WHEN 1 THEN 'unsubscribed' WHEN 2 THEN 'bounced' END");
  ASSERT_TRUE(rebuild_undo_triggers(d.doc));
  ASSERT_TRUE(refresh_view_ids(d.doc));
}

std::vector<std::int64_t> ids_where(EditingDoc& d, const std::string& condition) {
  std::vector<std::int64_t> ids;
  auto st = d.doc.conn.prepare("SELECT id FROM recipients WHERE " + condition + " ORDER BY id");
  EXPECT_TRUE(st);
  while (*st->step()) ids.push_back(st->int64(0));
  return ids;
}

// The kept states against those of a reading of the whole table.
void expect_states_as_read(EditingDoc& d) {
  auto kept = doc_row_states(d.doc);
  ASSERT_TRUE(kept);
  ASSERT_NE(*kept, nullptr);
  auto read = compute_row_states(d.doc.conn);
  ASSERT_TRUE(read);
  ASSERT_TRUE(*read);
  EXPECT_EQ((*kept)->ids, (*read)->ids);
  EXPECT_TRUE((*kept)->states == (*read)->states);
  EXPECT_EQ((*kept)->counts.duplicate, (*read)->counts.duplicate);
  EXPECT_EQ((*kept)->counts.ok, (*read)->counts.ok);
  EXPECT_EQ((*kept)->counts.invalid, (*read)->counts.invalid);
  EXPECT_EQ((*kept)->counts.bounced, (*read)->counts.bounced);
  EXPECT_EQ((*kept)->counts.total, (*read)->counts.total);
}

void step(EditingDoc& d, const std::string& label, const std::function<void()>& change) {
  ASSERT_TRUE(begin_undo_step(d.doc, label));
  change();
  ASSERT_TRUE(close_undo_step(d.doc));
  ASSERT_TRUE(doc_row_states(d.doc));  // the reply reads the states after each edit
}

TEST(BulkUndoStates, TheStatesBeforeTheDeletionComeBackOnlyWhileNothingMovedSince) {
  struct Way {
    std::string name;
    // What happens between the deletion (of the even ids) and its undo; the undos it needs first.
    std::function<void(EditingDoc&)> between;
    int undos_first;
    bool reads_again;  // the undo must read every row again
  };
  const std::vector<Way> ways = {
      {"nothing", [](EditingDoc&) {}, 0, false},
      {"a kept row given a deleted row's address, undone first",
       [](EditingDoc& d) {
         step(d, "la modification", [&] { ASSERT_TRUE(update_email(d.doc, 3, FieldEmail{}, "pair5@site.fr")); });
       },
       1, true},
      {"a block reason set on a kept row (no undo step)",
       [](EditingDoc& d) { d.exec("UPDATE recipients SET block_reason = 'redlist' WHERE id = 5"); }, 0, true},
      {"a kept row deleted in the same step, after the bulk deletion",
       [](EditingDoc& d) { ASSERT_TRUE(delete_rows(d.doc, TargetIds{{3}})); }, 0, true},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    [&] {
      EditingDoc d;
      fill(d);
      ASSERT_TRUE(d.doc.state_cache && d.doc.state_cache->watched);
      ASSERT_TRUE(doc_row_states(d.doc));
      const auto before = compute_row_states(d.doc.conn);
      ASSERT_TRUE(before && *before);

      ASSERT_TRUE(begin_undo_step(d.doc, "la suppression"));
      auto even = ids_where(d, "id % 2 = 0");
      ASSERT_GT(even.size(), StateCache::max_touched);
      ASSERT_TRUE(delete_rows(d.doc, TargetIds{even}));
      if (way.undos_first == 0) way.between(d);
      ASSERT_TRUE(close_undo_step(d.doc));
      expect_states_as_read(d);
      if (way.undos_first > 0) way.between(d);
      for (int i = 0; i < way.undos_first; ++i) ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo));

      const auto scans = d.doc.state_cache->full_scans;
      ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo));
      expect_states_as_read(d);
      EXPECT_EQ(d.doc.state_cache->full_scans > scans, way.reads_again);

      // Redone and undone again, the states follow the same way.
      ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Redo));
      expect_states_as_read(d);
      ASSERT_TRUE(undo_steps(d.doc, UndoDirection::Undo));
      expect_states_as_read(d);
    }();
  }
}

}  // namespace
}  // namespace ruvarivedo::store::bulk_undo_states
