#pragma once
// What a call to the maker's API needs: where it goes and whose session it speaks for.
#include <optional>
#include <string>

namespace ruvarivedo::account {

struct ApiAccess {
  std::string base;                  // the apiUrl as received, or the default
  std::optional<std::string> token;  // absent when nobody is signed in
};

}  // namespace ruvarivedo::account
