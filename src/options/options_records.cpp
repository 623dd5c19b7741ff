#include "options/options_records.hpp"

#include <limits>

namespace ruvarivedo::options {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// Lenient reading of one member: a missing or unreadable value leaves the default in place.
void take(const json* v, std::string& out) {
  if (v && v->is_string()) out = v->get<std::string>();
}
void take(const json* v, bool& out) {
  if (v && v->is_boolean()) out = v->get<bool>();
}
template <class U>
void take_unsigned(const json* v, U& out) {
  if (!v || !v->is_number_integer()) return;
  if (v->is_number_unsigned()) {
    auto n = v->get<std::uint64_t>();
    if (n <= std::numeric_limits<U>::max()) out = U(n);
  } else {
    auto n = v->get<std::int64_t>();
    if (n >= 0 && std::uint64_t(n) <= std::numeric_limits<U>::max()) out = U(n);
  }
}

// The member at `key` of an object, or at `pos` of an array (records may be written by position).
const json* member(const json& j, const char* key, std::size_t pos) {
  if (j.is_object()) {
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
  }
  if (j.is_array() && pos < j.size()) return &j[pos];
  return nullptr;
}

bool is_record(const json* v) { return v && (v->is_object() || v->is_array()); }

Anonymize read_anonymize(const json& j) {
  Anonymize a;
  take(member(j, "enabled", 0), a.enabled);
  take_unsigned(member(j, "months", 1), a.months);
  take(member(j, "ask", 2), a.ask);
  return a;
}

Proxy read_proxy(const json& j) {
  Proxy p;
  take(member(j, "mode", 0), p.mode);
  take(member(j, "kind", 1), p.kind);
  take(member(j, "host", 2), p.host);
  take_unsigned(member(j, "port", 3), p.port);
  take(member(j, "auth", 4), p.auth);
  take(member(j, "username", 5), p.username);
  return p;
}

ojson ordered(const Anonymize& a) {
  ojson j = ojson::object();
  j["enabled"] = a.enabled;
  j["months"] = a.months;
  j["ask"] = a.ask;
  return j;
}

ojson ordered(const Proxy& p) {
  ojson j = ojson::object();
  j["mode"] = p.mode;
  j["kind"] = p.kind;
  j["host"] = p.host;
  j["port"] = p.port;
  j["auth"] = p.auth;
  j["username"] = p.username;
  return j;
}

ojson ordered(const AppOptions& o) {
  ojson j = ojson::object();
  j["startup"] = o.startup;
  j["campaignsFolder"] = o.campaignsFolder;
  j["autoSaveOnSend"] = o.autoSaveOnSend;
  j["anonymize"] = ordered(o.anonymize);
  j["diagnosticLog"] = o.diagnosticLog;
  j["proxy"] = ordered(o.proxy);
  j["checkUpdates"] = o.checkUpdates;
  return j;
}

}  // namespace

std::string options_file_text(const AppOptions& o) {
  // Texts come from JSON or from the user's typing; a broken UTF-8 sequence is replaced rather
  // than making the save throw.
  return ordered(o).dump(2, ' ', false, json::error_handler_t::replace);
}

AppOptions options_from_file_text(std::string_view text) {
  AppOptions o;
  json j = json::parse(text, nullptr, false);
  if (!is_record(&j)) return o;
  take(member(j, "startup", 0), o.startup);
  take(member(j, "campaignsFolder", 1), o.campaignsFolder);
  take(member(j, "autoSaveOnSend", 2), o.autoSaveOnSend);
  if (auto* a = member(j, "anonymize", 3); is_record(a)) o.anonymize = read_anonymize(*a);
  take(member(j, "diagnosticLog", 4), o.diagnosticLog);
  if (auto* p = member(j, "proxy", 5); is_record(p)) o.proxy = read_proxy(*p);
  take(member(j, "checkUpdates", 6), o.checkUpdates);
  return o;
}

}  // namespace ruvarivedo::options
