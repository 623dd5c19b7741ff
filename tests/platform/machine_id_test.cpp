#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/machine_id.hpp"
#include "support/files.hpp"
#include "support/temp_home.hpp"

namespace ruvarivedo::platform {
namespace {

namespace fs = std::filesystem;

using ruvarivedo::testing::slurp;

bool well_formed(const std::string& id) {
  if (id.size() != 21 || id[0] != 'd') return false;
  for (char c : id.substr(1))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

TEST(MachineId, CreatedOnceInAMissingFolderAndKept) {
  testing::TempHome home;
  auto folder = home.root / "a" / "b";
  auto id = read_machine_id(folder);
  EXPECT_TRUE(well_formed(id)) << id;
  EXPECT_EQ(slurp(folder / "poste.id"), id);
  EXPECT_EQ(read_machine_id(folder), id);
  EXPECT_NE(read_machine_id(home.root / "other"), id);
}

TEST(MachineId, ExistingContent) {
  testing::TempHome home;
  struct Case {
    std::string content;
    std::string id;  // empty: replaced by a new identifier
  };
  const Case cases[] = {
      {"dabc\r\n", "dabc"},
      {"  abc \t", "abc"},
      {"\u00a0x y\u3000", "x y"},
      {"", ""},
      {" \r\n\t", ""},
      {"d\xff\xfe", ""},
      {"\xc0\xaf", ""},  // an overlong form is not UTF-8
  };
  for (const auto& c : cases) {
    std::ofstream(home.root / "poste.id", std::ios::binary | std::ios::trunc) << c.content;
    auto id = read_machine_id(home.root);
    if (c.id.empty()) {
      EXPECT_TRUE(well_formed(id)) << id;
      EXPECT_EQ(slurp(home.root / "poste.id"), id);
    } else {
      EXPECT_EQ(id, c.id);
      EXPECT_EQ(slurp(home.root / "poste.id"), c.content);  // left as it was
    }
  }
}

TEST(MachineId, UnwritableFolderStillGivesAnIdentifier) {
  testing::TempHome home;
  std::ofstream(home.root / "file") << "x";
  auto folder = home.root / "file" / "sub";  // cannot be created, whoever runs the test
  auto a = read_machine_id(folder);
  auto b = read_machine_id(folder);
  EXPECT_TRUE(well_formed(a));
  EXPECT_NE(a, b);  // nothing was kept
}

}  // namespace
}  // namespace ruvarivedo::platform
