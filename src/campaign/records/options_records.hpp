#pragma once
// The application options and the network-diagnosis target, with their JSON forms: the options
// file (members in declaration order, two-space indentation) and JSON values for the front end.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ruvarivedo::records {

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

// One address the network diagnosis tries.
struct Target {
  std::string name;
  std::string url;
  bool operator==(const Target&) const = default;
};

// JSON values (keys in byte order, as every value handed to the front end).
void to_json(nlohmann::json& j, const Anonymize& a);
void to_json(nlohmann::json& j, const Proxy& p);
void to_json(nlohmann::json& j, const AppOptions& o);

// The options file: pretty-printed, two-space indentation, members in declaration order, no
// trailing newline.
std::string options_file_text(const AppOptions& o);

// Reads the options file. Never fails: text that is not a JSON object gives the defaults, and a
// member that cannot be read takes its default while every other member is kept (one bad value
// must not wipe the user's other settings at the next save).
AppOptions options_from_file_text(std::string_view text);

}  // namespace ruvarivedo::records

namespace ruvarivedo::options {
using records::Target;
}
