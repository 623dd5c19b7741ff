#pragma once
// The arguments and reply of each app command, named for the page's types: the app commands read
// and write plain JSON. Every sub-command answers a record and needs no line here: its type comes
// from its signature, and the writer refuses one that answers plain JSON (main.cpp).
#include <map>
#include <string>
#include <string_view>

#include "campaign/commands/type_script.hpp"

namespace ruvarivedo::ts_types {

using commands::TypeScriptTypes;
using ReplyFn = std::string (*)(TypeScriptTypes&);

inline std::string null_reply(TypeScriptTypes&) { return "null"; }
// The app commands read and write plain JSON: their arguments and replies are named here.
struct AppTypes {
  ReplyFn args;
  ReplyFn reply;
};

inline std::string no_args(TypeScriptTypes&) { return "Record<string, never>"; }
inline std::string oauth_config(TypeScriptTypes&) {
  return "{ config: { issuerUrl: string; clientId: string; redirectPort: number; apiUrl: string; editorUrl: string } }";
}
inline std::string profile(TypeScriptTypes&) {
  return "{ userUuid: string; email: string; technicalId: string; onBehalfOf: string | null; accountName: string | null; "
         "isAdmin: boolean; timezone: string | null; locale: string | null }";
}

inline const std::map<std::string_view, AppTypes>& declared_app_commands() {
  static const std::map<std::string_view, AppTypes> table = {
      {"auth_login", {oauth_config, profile}},
      {"auth_cancel", {no_args, null_reply}},
      {"auth_restore", {oauth_config, [](TypeScriptTypes& t) { return profile(t) + " | null"; }}},
      {"auth_logout", {no_args, null_reply}},
      {"launch_take", {no_args, [](TypeScriptTypes&) -> std::string { return "Array<string>"; }}},
      {"dev_log", {[](TypeScriptTypes&) -> std::string { return "{ message: string }"; }, null_reply}},
      {"editor_focus", {no_args, null_reply}},
      {"editor_open",
       {[](TypeScriptTypes&) -> std::string { return "{ editorUrl: string; title: string; init?: unknown }"; },
        null_reply}},
      {"editor_close",
       {[](TypeScriptTypes&) -> std::string { return "{ confirm: boolean }"; },
        [](TypeScriptTypes&) -> std::string { return "boolean"; }}},
      {"editor_message", {[](TypeScriptTypes&) -> std::string { return "{ message: unknown }"; }, null_reply}},
      {"update_check",
       {no_args,
        [](TypeScriptTypes&) -> std::string {
          return "{ version: string; currentVersion: string; notes: string | null; date: number | null } | null";
        }}},
      {"update_install", {no_args, null_reply}},
      {"rollback_start", {no_args, null_reply}},
  };
  return table;
}

}  // namespace ruvarivedo::ts_types
