#pragma once
// Argument records of the sub-commands about the application itself: the language, the options
// with the proxy password, the network test.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record_codec.hpp"
#include "options/options_records.hpp"

namespace ruvarivedo::records {

struct I18nSetArgs {
  std::string locale;
};
constexpr auto describe(args::Of<I18nSetArgs>) { return args::record("A", args::req("locale", &I18nSetArgs::locale)); }

struct OptionsSetArgs {
  options::AppOptions options;
  std::optional<std::string> proxyPassword;
};
constexpr auto describe(args::Of<OptionsSetArgs>) {
  return args::record("O", args::req("options", &OptionsSetArgs::options),
                      args::opt("proxyPassword", &OptionsSetArgs::proxyPassword));
}

struct NetworkDiagnoseArgs {
  options::Proxy proxy;
  std::vector<options::Target> targets;
  std::optional<std::uint16_t> callbackPort;
};
constexpr auto describe(args::Of<NetworkDiagnoseArgs>) {
  return args::record("T", args::req("proxy", &NetworkDiagnoseArgs::proxy),
                      args::req("targets", &NetworkDiagnoseArgs::targets),
                      args::opt("callbackPort", &NetworkDiagnoseArgs::callbackPort));
}

}  // namespace ruvarivedo::records
