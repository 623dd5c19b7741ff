#pragma once
// The consent setting: the user's declarations that the recipients agreed to open and click
// tracking, oldest first.
#include <cstdint>
#include <string>
#include <vector>

#include "base/record_codec.hpp"

namespace ruvarivedo::store {

struct Declaration {
  std::string at;  // RFC 3339 UTC, whole seconds, final Z
  std::string by;
  std::int64_t textVersion = 0;
  std::string scope;  // "all", "import" or "rows"
  std::int64_t rows = 0;
  bool declared = false;
  bool operator==(const Declaration&) const = default;
};
constexpr auto describe(args::Of<Declaration>) {
  namespace a = ruvarivedo::args;
  using D = Declaration;
  return a::record("Declaration", a::def("at", &D::at), a::def("by", &D::by), a::def("textVersion", &D::textVersion),
                   a::def("scope", &D::scope), a::def("rows", &D::rows), a::def("declared", &D::declared));
}

struct ConsentSettings {
  bool declaredAll = false;
  std::vector<Declaration> log;
  bool operator==(const ConsentSettings&) const = default;
};
constexpr auto describe(args::Of<ConsentSettings>) {
  namespace a = ruvarivedo::args;
  return a::record("Settings", a::def("declaredAll", &ConsentSettings::declaredAll),
                   a::def("log", &ConsentSettings::log));
}

// The version of the declaration text the interface shows.
inline constexpr std::int64_t consent_text_version = 1;

}  // namespace ruvarivedo::store
