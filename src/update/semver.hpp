#pragma once
// Release versions as the manifest and the signatures write them: MAJOR.MINOR.PATCH with an
// optional pre-release and build part; a leading "v" is allowed.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvarivedo::update {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated identifiers; empty for a release
};

std::optional<Version> parse_version(std::string_view text);

// Semantic-version precedence: the build part is ignored, a pre-release sorts before its release.
std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace ruvarivedo::update
