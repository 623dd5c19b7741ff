#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/machine_id.hpp"
#include "platform/machine_identity.hpp"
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

// Two computers sharing one home folder read one poste.id: only the system's identity tells
// them apart, and it is never shown as it is.
TEST(MachineId, TwoComputersSharingOneHomeAreTwoWorkstations) {
  testing::TempHome home;
  struct Case {
    std::string content;
    bool readable;
  };
  const Case cases[] = {
      {"0123456789abcdef0123456789abcdef\n", true},
      {"fedcba9876543210fedcba9876543210", true},
      {"0123456789ABCDEF0123456789ABCDEF\n", false},  // machine-id(5) is lower-case hexadecimal
      {"0123456789abcdef", false},
      {"", false},
  };
  std::vector<std::string> seen;
  for (const auto& c : cases) {
    const auto file = home.root / ("machine-id-" + std::to_string(seen.size()));
    std::ofstream(file, std::ios::binary) << c.content;
    set_host_identity_file(file);
    const auto host = host_identity();
    // An unreadable file leaves the system's own identity, which a test machine may or may not have.
    if (!c.readable) {
      set_host_identity_file(home.root / "missing");
      EXPECT_EQ(host, host_identity()) << c.content;
      continue;
    }
    EXPECT_EQ(host.size(), 16u) << c.content;
    EXPECT_EQ(c.content.find(host), std::string::npos) << "a digest, not the identity";
    EXPECT_EQ(host_identity(), host) << "the same computer, the same identity";
    seen.push_back(host);
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0], seen[1]);
  const std::string poste = read_machine_id(home.root / "shared");
  EXPECT_NE(workstation_id(poste, seen[0]), workstation_id(poste, seen[1]));
  EXPECT_NE(workstation_id(poste, seen[0]).find(poste), std::string::npos) << "kept with the user's identifier";
  EXPECT_EQ(workstation_id(poste, ""), poste) << "without a system identity, the user's identifier alone";
}

}  // namespace
}  // namespace ruvarivedo::platform
