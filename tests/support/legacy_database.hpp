#pragma once
// Previous-generation campaign databases for the tests: tests/support/jet4_writer.py writes the
// tables described in JSON as an Access file, and mdbtools' own tools must read them back (every
// table listed, every row exported) before a test may use the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cctype>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "support/checkout.hpp"
#include "support/files.hpp"

namespace ruvarivedo::testing {

inline std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// Standard output of a command, and whether it exited with 0.
inline std::pair<std::string, bool> command_output(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return {out, false};
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  return {out, ::pclose(p) == 0};
}

inline std::size_t count_of(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
  return n;
}

// Writes the database and checks it with mdb-tables and mdb-export; a fixture that the real
// reader refuses fails the test that made it.
inline void write_legacy_database(const nlohmann::json& spec, const std::filesystem::path& out) {
  const auto spec_path = std::filesystem::path(out).concat(".json");
  put(spec_path, spec.dump());
  const std::string writer = source_dir() + "/tests/support/jet4_writer.py";
  auto [written, ok] = command_output("python3 " + shell_quote(writer) + " " + shell_quote(spec_path.string()) + " " +
                                      shell_quote(out.string()) + " 2>&1");
  std::filesystem::remove(spec_path);
  ASSERT_TRUE(ok) << written;
  auto [tables, listed] = command_output("mdb-tables -1 " + shell_quote(out.string()));
  ASSERT_TRUE(listed) << tables;
  std::map<std::string, std::size_t> first_rows;  // mdb-export finds a table by its name, ASCII case ignored
  for (const auto& t : spec["tables"]) {
    std::string folded = t["name"];
    for (char& c : folded) c = char(std::tolower(static_cast<unsigned char>(c)));
    first_rows.try_emplace(folded, t["rows"].size());
  }
  for (const auto& t : spec["tables"]) {
    const std::string name = t["name"];
    std::string folded = name;
    for (char& c : folded) c = char(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_NE(tables.find(name + "\n"), std::string::npos) << "mdb-tables does not list " << name << ":\n" << tables;
    auto [csv, exported] = command_output("mdb-export -R '@@row@@' " + shell_quote(out.string()) + " " + shell_quote(name));
    ASSERT_TRUE(exported) << csv;
    // The header line ends with the row delimiter too.
    ASSERT_EQ(count_of(csv, "@@row@@"), first_rows[folded] + 1) << "mdb-export of " << name << ":\n" << csv.substr(0, 2000);
  }
}

}  // namespace ruvarivedo::testing
