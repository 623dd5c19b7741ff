#pragma once
// Records of the app commands other than the campaign's sub-commands: what the sign-in, launch,
// editor-window and update commands read from the page and answer it.
#include <cstdint>
#include <optional>
#include <string>

#include "account/session.hpp"
#include "base/record_codec.hpp"

// The account's own structs, in the page's forms (found beside them by argument-dependent lookup).
namespace ruvarivedo::account {

// The page sends its service addresses beside these; the sign-in reads only these three.
constexpr auto describe(args::Of<OAuthConfig>) {
  return args::record("OAuthConfig", args::req("issuerUrl", &OAuthConfig::issuerUrl),
                      args::req("clientId", &OAuthConfig::clientId),
                      args::req("redirectPort", &OAuthConfig::redirectPort));
}

// Every key is written, null where the account has no value.
constexpr auto describe(args::Of<UserProfile>) {
  using P = UserProfile;
  return args::record("UserProfile", args::req("userUuid", &P::userUuid), args::req("email", &P::email),
                      args::req("technicalId", &P::technicalId), args::req("onBehalfOf", &P::onBehalfOf),
                      args::req("accountName", &P::accountName), args::req("isAdmin", &P::isAdmin),
                      args::req("timezone", &P::timezone), args::req("locale", &P::locale));
}

}  // namespace ruvarivedo::account

namespace ruvarivedo::records {

// auth_login, auth_restore.
struct SignInArgs {
  account::OAuthConfig config;
};
constexpr auto describe(args::Of<SignInArgs>) { return args::record("SignInArgs", args::req("config", &SignInArgs::config)); }

struct DevLogArgs {
  std::string message;
};
constexpr auto describe(args::Of<DevLogArgs>) { return args::record("DevLogArgs", args::req("message", &DevLogArgs::message)); }

// editor_open: `init` is the start data of editor_init, handed to the editor's page as it came.
struct EditorOpenArgs {
  std::string editorUrl;
  std::string title;
  nlohmann::json init;
};
constexpr auto describe(args::Of<EditorOpenArgs>) {
  return args::record("EditorOpenArgs", args::req("editorUrl", &EditorOpenArgs::editorUrl),
                      args::req("title", &EditorOpenArgs::title), args::def("init", &EditorOpenArgs::init));
}

// editor_close: false drops the editor's unsaved work without asking.
struct EditorCloseArgs {
  bool confirm = false;
};
constexpr auto describe(args::Of<EditorCloseArgs>) {
  return args::record("EditorCloseArgs", args::req("confirm", &EditorCloseArgs::confirm));
}

// editor_message: one message of the editor's page, read by its `type`.
struct EditorMessageArgs {
  nlohmann::json message;
};
constexpr auto describe(args::Of<EditorMessageArgs>) {
  return args::record("EditorMessageArgs", args::req("message", &EditorMessageArgs::message));
}

// doc_call: one campaign sub-command, its arguments and the API base address (null: the default).
struct DocCallArgs {
  std::string cmd;
  nlohmann::json args;
  std::optional<std::string> apiUrl;
};
constexpr auto describe(args::Of<DocCallArgs>) {
  return args::record("DocCallArgs", args::req("cmd", &DocCallArgs::cmd), args::req("args", &DocCallArgs::args),
                      args::opt("apiUrl", &DocCallArgs::apiUrl));
}

// update_check: the release found, newer than the running one.
struct UpdateInfo {
  std::string version;
  std::string currentVersion;
  std::optional<std::string> notes;  // as published; null when absent or blank
  std::optional<std::int64_t> date;  // Unix seconds
};
constexpr auto describe(args::Of<UpdateInfo>) {
  return args::record("UpdateInfo", args::req("version", &UpdateInfo::version),
                      args::req("currentVersion", &UpdateInfo::currentVersion), args::req("notes", &UpdateInfo::notes),
                      args::req("date", &UpdateInfo::date));
}

}  // namespace ruvarivedo::records
