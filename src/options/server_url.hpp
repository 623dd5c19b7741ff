#pragma once
// The check applied to every server address taken from the configuration or from the user.
#include <string>
#include <string_view>

#include "base/cmd_error.hpp"

namespace ruvarivedo::options {

struct ServerUrl {
  std::string scheme;  // lower case
  std::string host;    // normalised by the URL parser ("[::1]" keeps its brackets)
  std::string url;     // the whole normalised address
};

// https anywhere, http only on localhost, 127.0.0.1 and [::1]. `what` is the French label
// ("de l'API" ...), translated before use.
Result<ServerUrl> check_server_url(std::string_view address, std::string_view what);

}  // namespace ruvarivedo::options
