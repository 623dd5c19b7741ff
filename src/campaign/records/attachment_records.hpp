#pragma once
// One shared attachment as the message step lists it: its id, the name the recipients see, its
// type and its size in bytes.
#include <cstdint>
#include <string>

#include "base/record_codec.hpp"

namespace ruvarivedo::message {

struct Attachment {
  std::int64_t id = 0;
  std::string fileName;
  std::string contentType;
  std::int64_t size = 0;
  bool operator==(const Attachment&) const = default;
};
constexpr auto describe(args::Of<Attachment>) {
  namespace a = ruvarivedo::args;
  return a::record("Attachment", a::req("id", &Attachment::id), a::req("fileName", &Attachment::fileName),
                   a::req("contentType", &Attachment::contentType), a::req("size", &Attachment::size));
}

}  // namespace ruvarivedo::message
