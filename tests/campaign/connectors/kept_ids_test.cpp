// What a reader keeps while the pages come: ids found again whatever their length and however
// many, the later number of an id kept, records given back as they were held once they are in a
// scratch file, and a contact table that drops a repeated address read back from its spilled rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "campaign/connectors/kept_ids.hpp"
#include "campaign/connectors/staged_table.hpp"

namespace ruvarivedo::connectors {
namespace {

TEST(KeptIds, AnIdIsFoundAgainWithItsLastNumber) {
  IdIndex index;
  const std::string long_id(3 << 20, 'i');  // longer than a block of keys
  std::vector<std::string> ids;
  for (std::uint32_t n = 0; n < 300000; ++n) ids.push_back(std::to_string(n) + (n % 1000 == 0 ? long_id : ""));
  for (std::uint32_t n = 0; n < ids.size(); ++n) index.assign(ids[n], n);
  index.assign(ids[7], 70);
  index.assign("", 5);
  EXPECT_EQ(index.size(), ids.size() + 1);
  for (std::uint32_t n = 0; n < ids.size(); ++n) ASSERT_EQ(index.find(ids[n]), n == 7 ? 70u : n) << n;
  EXPECT_EQ(index.find(""), 5u);
  EXPECT_EQ(index.find("300000"), std::nullopt);
  EXPECT_EQ(index.find(std::to_string(1000)), std::nullopt);  // its long form only
  // Its memory is what it holds: the keys and a few numbers an id.
  EXPECT_GT(index.bytes(), 300u * long_id.size());
  EXPECT_LT(index.bytes(), 300u * long_id.size() + (std::uint64_t(24) << 20));
}

TEST(KeptIds, HeldRecordsComeBackAsTheyWereHeld) {
  HeldRecords held;
  const std::string big(200000, 'b');
  std::vector<std::vector<std::string>> records;
  for (int n = 0; n < 200; ++n)  // 40 MB: most of it in the scratch file
    records.push_back({std::to_string(n) + big, "", std::string(1, char(n)), std::string(n % 3 ? 0 : 130, '\x80')});
  records.push_back({});
  records.push_back({""});
  for (const auto& r : records) held.add(std::vector<std::string_view>(r.begin(), r.end()));
  ASSERT_EQ(held.size(), records.size());
  EXPECT_LT(held.bytes(), std::uint64_t(20) << 20);
  for (std::size_t n = 0; n < records.size(); ++n) ASSERT_EQ(held.get(n), records[n]) << n;
  held.drop_read_pages();
  EXPECT_EQ(held.get(3), records[3]);
}

TEST(KeptIds, AContactTableDropsARepeatedAddressReadBackFromItsRows) {
  ContactTable table("Liste");
  const std::string note(100000, 'n');  // past the few megabytes kept in memory
  for (int n = 0; n < 3000; ++n) table.add({"Contact" + std::to_string(n) + "@Exemple.fr", {{"Note", note}}});
  for (int n = 0; n < 3000; n += 7) table.add({"contact" + std::to_string(n) + "@exemple.FR", {{"Note", "autre"}}});
  table.add({"", {{"Note", "sans adresse"}}});
  table.add({"nouveau@exemple.fr", {}});
  const StagedTable staged = std::move(table).take();
  ASSERT_EQ(staged.rows.size(), 3001u);
  EXPECT_EQ(staged.rows.cell(2999, 0), "Contact2999@Exemple.fr");
  EXPECT_EQ(staged.rows.cell(2999, 1), note);
  EXPECT_EQ(staged.rows.cell(3000, 0), "nouveau@exemple.fr");
}

}  // namespace
}  // namespace ruvarivedo::connectors
