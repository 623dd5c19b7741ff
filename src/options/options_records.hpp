#pragma once
// The application options and the network-diagnosis target, with their JSON forms: the options
// file (members in declaration order, two-space indentation) and JSON values for the front end.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/record_codec.hpp"

namespace ruvarivedo::options {

struct Anonymize {
  bool enabled = false;
  std::uint32_t months = 12;
  bool ask = true;
  bool operator==(const Anonymize&) const = default;
};

struct Proxy {
  std::string mode = "system";  // "system", "direct" or "manual"
  std::string kind = "http";    // "http" or "socks5"
  std::string host;
  std::uint16_t port = 8080;
  bool auth = false;
  std::string username;
  bool operator==(const Proxy&) const = default;
};

struct AppOptions {
  std::string startup = "home";  // "home", "last" or "new"
  std::string campaignsFolder;
  bool autoSaveOnSend = true;
  Anonymize anonymize;
  bool diagnosticLog = false;
  Proxy proxy;
  bool checkUpdates = true;
  bool operator==(const AppOptions&) const = default;
};

// Argument and reply forms: every key may be absent and takes its default; replies list the keys
// in byte order.
constexpr auto describe(args::Of<Anonymize>) {
  return args::record("Anonymize", args::def("enabled", &Anonymize::enabled), args::def("months", &Anonymize::months),
                      args::def("ask", &Anonymize::ask));
}
constexpr auto describe(args::Of<Proxy>) {
  return args::record("Proxy", args::def("mode", &Proxy::mode), args::def("kind", &Proxy::kind),
                      args::def("host", &Proxy::host), args::def("port", &Proxy::port), args::def("auth", &Proxy::auth),
                      args::def("username", &Proxy::username));
}
constexpr auto describe(args::Of<AppOptions>) {
  return args::record("AppOptions", args::def("startup", &AppOptions::startup),
                      args::def("campaignsFolder", &AppOptions::campaignsFolder),
                      args::def("autoSaveOnSend", &AppOptions::autoSaveOnSend),
                      args::def("anonymize", &AppOptions::anonymize),
                      args::def("diagnosticLog", &AppOptions::diagnosticLog), args::def("proxy", &AppOptions::proxy),
                      args::def("checkUpdates", &AppOptions::checkUpdates));
}
// The options file: pretty-printed, two-space indentation, members in declaration order, no
// trailing newline.
std::string options_file_text(const AppOptions& o);

// Reads the options file. Never fails: text that is not a JSON object gives the defaults, and a
// member that cannot be read takes its default while every other member is kept (one bad value
// must not wipe the user's other settings at the next save).
AppOptions options_from_file_text(std::string_view text);

// One address the network diagnosis tries (the rows target of the grid is records::Target).
struct Target {
  std::string name;
  std::string url;
  bool operator==(const Target&) const = default;
};
constexpr auto describe(args::Of<Target>) {
  return args::record("Target", args::req("name", &Target::name), args::req("url", &Target::url));
}
// The page knows it by this name: its Target is the grid's.
constexpr std::string_view ts_name(args::Of<Target>) { return "DiagnosisTarget"; }

}  // namespace ruvarivedo::options
