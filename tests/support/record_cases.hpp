#pragma once
// Case tables of argument reading, and the write-then-read check of records.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "support/reading.hpp"

namespace ruvarivedo::testing {

// One reading: the arguments as JSON text and the reader's text expected ("" when they read).
struct ReadCase {
  const char* what;
  std::string (*read)(const std::string&);
  const char* args;
  const char* error;
};

template <class R>
constexpr std::string (*reads)(const std::string&) = &reading_error<R>;

inline void run_cases(std::initializer_list<ReadCase> cases) {
  for (const auto& c : cases) EXPECT_EQ(c.read(c.args), c.error) << c.what << ": " << c.args;
}

// Writes the record, turns it into text and back, and reads it again.
template <class R>
void expect_round_trip(const R& record) {
  std::string text = nlohmann::json(record).dump();
  auto back = commands::parse_args<R>(nlohmann::json::parse(text));
  ASSERT_TRUE(back) << text << ": " << back.error().message;
  EXPECT_TRUE(*back == record) << text;
}

}  // namespace ruvarivedo::testing
