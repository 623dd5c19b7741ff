#pragma once
// The reply of every body that writes its JSON itself rather than answering a record, named for
// the page's types. A body that answers a record needs no line here: its type comes from its
// signature. The writer refuses a sub-command that has neither (main.cpp), so a new body cannot
// reach the page untyped.
#include <map>
#include <string>
#include <string_view>

#include "campaign/commands/type_script.hpp"
#include "campaign/records/attachment_records.hpp"
#include "campaign/records/cloud_records.hpp"
#include "campaign/records/cloud_ref.hpp"
#include "campaign/records/doc_info.hpp"
#include "campaign/records/domain_records.hpp"
#include "campaign/records/export_records.hpp"
#include "campaign/records/grid_records.hpp"
#include "campaign/records/import_records.hpp"
#include "campaign/records/info_replies.hpp"
#include "campaign/records/legacy_records.hpp"
#include "campaign/records/list_source_records.hpp"
#include "campaign/records/message_records.hpp"
#include "campaign/records/personal_attachment_records.hpp"
#include "campaign/records/recents_records.hpp"
#include "campaign/records/results_records.hpp"
#include "options/options_records.hpp"

namespace ruvarivedo::ts_types {

using commands::TypeScriptTypes;
using ReplyFn = std::string (*)(TypeScriptTypes&);

namespace r = ruvarivedo::records;

template <class T>
std::string rec(TypeScriptTypes& t) {
  return t.ref<T>();
}
inline std::string null_reply(TypeScriptTypes&) { return "null"; }
// What the maker's API answered, passed on as it came: the page reads it with care.
inline std::string server(TypeScriptTypes&) { return "ServerReply"; }
inline std::string info(TypeScriptTypes& t) { return t.ref<r::DocInfo>(); }
// One recovery copy, as `work_orphans` lists it.
inline std::string work_orphan(TypeScriptTypes& t) { return t.ref<r::RecoveryCopy>(); }

inline const std::map<std::string_view, ReplyFn>& declared_replies() {
  static const std::map<std::string_view, ReplyFn> table = {
      // document
      // A file with a recovery copy is not opened: the copy is offered first.
      {"doc_open", [](TypeScriptTypes& t) { return info(t) + " | { recovery: " + work_orphan(t) + " }"; }},
      {"doc_save_conflict", [](TypeScriptTypes&) -> std::string { return "{ sendings: number; marks: number } | null"; }},
      // rows
      {"row_add", rec<r::RowsResult>},
      {"rows_insert", rec<r::RowsResult>},
      {"rows_duplicate", rec<r::RowsResult>},
      // checks
      {"antispam_run",
       [](TypeScriptTypes& t) { return "{ analysis: " + t.ref<r::antispam::Analysis>() + "; at: string }"; }},
      // import and list source
      // The plain settings, and a boolean "has..." in place of each secret.
      {"connector_saved",
       [](TypeScriptTypes&) -> std::string { return "Record<string, string | number | boolean | null> | null"; }},
      // message, editor, merge functions
      {"editor_init",
       [](TypeScriptTypes&) -> std::string {
         return "{ campaignName: string; editorMode: string | null; editorSource: string | null; html: string | null; "
                "legacyImages: unknown; legacyXml: string | null; locale: string; mergeFields: Array<{ key: string; "
                "label: string }>; templateId: string | null; version: number }";
       }},
      // Cloud
      {"cloud_space", server},
      {"doc_open_cloud",
       [](TypeScriptTypes& t) {
         return t.ref<r::LegacyImportReply>() + " | { recovery: " + work_orphan(t) + " }";
       }},
      {"doc_save_as_cloud",
       [](TypeScriptTypes& t) {
         return "{ conflict: " + t.ref<r::CloudConflict>() + " } | { info: " + info(t) +
                "; cleared: boolean; conflict: null }";
       }},
      // application
      {"network_diagnose",
       [](TypeScriptTypes&) -> std::string {
         return "Array<{ name: string; url: string; ok: boolean; ms: number | null; message: string }>";
       }},
      // account API: the server's answers
      {"api_user", server},
      {"api_lists", server},
      {"api_senders", server},
      {"api_sender_add", server},
      {"api_sender_remove", server},
      {"api_domains", server},
      {"api_domains_reserved", server},
      {"api_domain_add", server},
      {"api_domain_remove", server},
      {"api_domain_refresh", server},
      {"api_domain_tracking", server},
      {"api_scheduled", server},
      {"api_scheduled_cancel",
       [](TypeScriptTypes&) -> std::string { return "{ cancelled: Array<number>; errors: Array<string>; info: unknown }"; }},
      // the server's answer, with the plan as `Batches` when it is an object
      {"api_check", server},
  };
  return table;
}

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
