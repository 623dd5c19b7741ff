#pragma once
// Records of the sub-commands about the application itself: the language, the options with the
// proxy password, the network test; and what the application says of itself and of its options.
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

// app_info: the version, the system, and the folders the application writes into.
struct AppInfo {
  std::string version;
  std::string build;
  std::string os;
  std::optional<std::string> webview;
  std::optional<std::string> dataDir;
  std::optional<std::string> logDir;
  std::string userAgent;
};
constexpr auto describe(args::Of<AppInfo>) {
  return args::record("AppInfo", args::req("version", &AppInfo::version), args::req("build", &AppInfo::build),
                      args::req("os", &AppInfo::os), args::req("webview", &AppInfo::webview),
                      args::req("dataDir", &AppInfo::dataDir), args::req("logDir", &AppInfo::logDir),
                      args::req("userAgent", &AppInfo::userAgent));
}

// options_get, options_set: the options as saved, whether a proxy password is kept (never the
// password itself) and the folder of the log file.
struct OptionsReply {
  options::AppOptions options;
  bool hasProxyPassword = false;
  std::optional<std::string> logDir;
};
constexpr auto describe(args::Of<OptionsReply>) {
  return args::record("OptionsReply", args::req("options", &OptionsReply::options),
                      args::req("hasProxyPassword", &OptionsReply::hasProxyPassword),
                      args::req("logDir", &OptionsReply::logDir));
}

// legacy_status: whether to tell the user that the previous product was replaced, and whether it
// can be brought back.
struct LegacyStatus {
  bool notice = false;
  bool rollback = false;
};
constexpr auto describe(args::Of<LegacyStatus>) {
  return args::record("LegacyStatus", args::req("notice", &LegacyStatus::notice),
                      args::req("rollback", &LegacyStatus::rollback));
}

}  // namespace ruvarivedo::records
