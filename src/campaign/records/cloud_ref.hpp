#pragma once
// A campaign file in the Cloud space of an account, and its JSON form (`folder` and `name`
// required).
#include <cstdint>
#include <string>

#include "base/record_codec.hpp"

namespace ruvarivedo::records {

struct CloudRef {
  std::string account;
  std::string folder;
  std::string name;
  std::string modified;
  std::uint64_t size = 0;
  bool operator==(const CloudRef&) const = default;
};

constexpr auto describe(args::Of<CloudRef>) {
  return args::record("CloudRef", args::def("account", &CloudRef::account), args::req("folder", &CloudRef::folder),
                      args::req("name", &CloudRef::name), args::def("size", &CloudRef::size),
                      args::def("modified", &CloudRef::modified));
}

}  // namespace ruvarivedo::records
