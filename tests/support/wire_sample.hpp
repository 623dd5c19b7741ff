#pragma once
// Replies as the page receives them, compared line by line with a committed sample: a change of
// a record's keys, their order, a null or an omitted key shows as the reply whose bytes moved.
// RUVARIVEDO_WRITE_WIRE=1 writes the sample again, only when a reply is meant to change (the
// README's recipe of a record field says how).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "support/checkout.hpp"

namespace ruvarivedo::testing {

// What changes from one run to the next: the temporary home (written `name`) and the clock.
inline std::string wire_stable(std::string text, const std::string& root, const std::string& name = "$HOME") {
  for (std::size_t at; (at = text.find(root)) != std::string::npos;) text.replace(at, root.size(), name);
  static const std::regex clock(R"(\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:?\d{2})?)");
  text = std::regex_replace(text, clock, "<time>");
  // Recovery copies are named by a random id.
  static const std::regex copy_id(R"("id":"[0-9a-f-]{8,}")");
  return std::regex_replace(text, copy_id, R"("id":"<copy>")");
}

// `got` against tests/fixtures/wire/<name>, one expectation per line so that a failure names the
// reply whose bytes moved.
inline void expect_wire_sample(const std::string& name, const std::string& got) {
  const std::string path = source_dir() + "/tests/fixtures/wire/" + name;
  if (const char* w = std::getenv("RUVARIVEDO_WRITE_WIRE"); w && std::string(w) == "1")
    std::ofstream(path, std::ios::binary) << got;
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::stringstream want;
  want << in.rdbuf();
  std::istringstream a(want.str()), b(got);
  std::string wa, gb;
  for (int n = 1;; ++n) {
    wa.clear();
    gb.clear();
    const bool more_wanted = bool(std::getline(a, wa));
    const bool more_got = bool(std::getline(b, gb));
    if (!more_wanted && !more_got) break;
    EXPECT_EQ(gb, wa) << name << ", reply " << n;
  }
}

}  // namespace ruvarivedo::testing
