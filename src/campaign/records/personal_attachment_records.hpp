#pragma once
// The check of a per-recipient file pattern: the recipients a sending would address, how many
// files were found, the first issues and one example.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record_codec.hpp"

namespace ruvarivedo::store {

struct PersonalIssue {
  std::string email;
  std::string file;
  std::string reason;
  bool operator==(const PersonalIssue&) const = default;
};
constexpr auto describe(args::Of<PersonalIssue>) {
  namespace a = ruvarivedo::args;
  return a::record("PersonalIssue", a::req("email", &PersonalIssue::email), a::req("file", &PersonalIssue::file),
                   a::req("reason", &PersonalIssue::reason));
}
struct PersonalExample {
  std::string email;
  std::string file;
  std::int64_t size = 0;
  bool operator==(const PersonalExample&) const = default;
};
constexpr auto describe(args::Of<PersonalExample>) {
  namespace a = ruvarivedo::args;
  return a::record("PersonalExample", a::req("email", &PersonalExample::email), a::req("file", &PersonalExample::file),
                   a::req("size", &PersonalExample::size));
}
// The check of every recipient a sending would address.
struct PersonalCheck {
  std::string pattern;
  std::optional<std::string> problem;
  std::int64_t recipients = 0;
  std::int64_t found = 0;
  std::int64_t issueCount = 0;
  std::vector<PersonalIssue> issues;
  std::optional<PersonalExample> example;
  std::vector<std::string> testMissing;
  // The folder the files are read from (the pattern's folder part).
  std::string folder;
  // The pattern was chosen on another computer, by another user, or before computers were noted:
  // no file is read through it until the folder is confirmed here.
  bool held = false;
  bool operator==(const PersonalCheck&) const = default;
};
constexpr auto describe(args::Of<PersonalCheck>) {
  namespace a = ruvarivedo::args;
  using P = PersonalCheck;
  return a::record("PersonalCheck", a::req("pattern", &P::pattern), a::opt("problem", &P::problem),
                   a::req("recipients", &P::recipients), a::req("found", &P::found), a::req("issueCount", &P::issueCount),
                   a::req("issues", &P::issues), a::opt("example", &P::example), a::req("testMissing", &P::testMissing), a::req("folder", &P::folder), a::req("held", &P::held));
}

}  // namespace ruvarivedo::store
