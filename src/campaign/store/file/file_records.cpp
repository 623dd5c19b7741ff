/*
 * Turns the working-copy record and the recents list into JSON text and back. Reading goes through
 * a strict parse, then a step that brings array records to the object form, then a type check
 * field by field; the first failure gives up the whole text. Writing uses ordered JSON, so keys
 * come out in the order they are set. The functions keep no state and touch no file: callers bring
 * the text and store it.
 */
#include "campaign/store/file/file_records.hpp"

#include <initializer_list>
#include <set>

#include "base/unicode_text.hpp"
#include "platform/file_lock.hpp"

namespace ruvarivedo::store {
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Parses JSON, refusing any object that names a key twice.
std::optional<json> parse_strict(std::string_view text) {
  // One set per object still open: the same key in a nested object is no duplicate, while
  // {"pid":1,"pid":2} is.
  std::vector<std::set<std::string>> keys;
  bool duplicate = false;
  json::parser_callback_t cb = [&](int, json::parse_event_t ev, json& parsed) {
    switch (ev) {
      case json::parse_event_t::object_start: keys.emplace_back(); break;
      case json::parse_event_t::object_end: keys.pop_back(); break;
      case json::parse_event_t::key:
        if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) duplicate = true;
        break;
      default: break;
    }
    // Keeps every value: the callback only watches, and the verdict falls after the parse.
    return true;
  };
  // The last argument turns exceptions off, so malformed text comes back as a discarded value.
  json v = json::parse(text.begin(), text.end(), cb, false);
  if (v.is_discarded() || duplicate) return std::nullopt;
  return v;
}

// A record given as an array names its fields by position, in declaration order; an array
// longer than the record does not read. The object form is returned as it is.
std::optional<json> by_key(const json& v, std::initializer_list<const char*> keys) {
  if (v.is_object()) return v;
  if (!v.is_array() || v.size() > keys.size()) return std::nullopt;
  json o = json::object();
  std::size_t i = 0;
  for (const char* k : keys) {
    // A shorter array leaves the last keys absent, and the caller decides whether it can do
    // without them: two items for a recent give path and openedAt, with no cloud.
    if (i == v.size()) break;
    o[k] = v[i++];
  }
  return o;
}

bool read_text(const json& o, const char* key, std::string& out, bool required) {
  auto it = o.find(key);
  if (it == o.end()) return !required;
  // Null counts as a wrong type here, even for a field that may be absent.
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

std::optional<CloudRef> read_cloud(const json& given) {
  auto v = by_key(given, {"account", "folder", "name", "size", "modified"});
  if (!v) return std::nullopt;
  std::string account, folder, name, modified;
  if (!read_text(*v, "account", account, false) || !read_text(*v, "folder", folder, true) ||
      !read_text(*v, "name", name, true) || !read_text(*v, "modified", modified, false))
    return std::nullopt;
  std::uint64_t size = 0;
  if (auto it = v->find("size"); it != v->end()) {
    // Zero and above pass; -1 and 3.0 are refused.
    if (!it->is_number_unsigned() && !(it->is_number_integer() && it->get<std::int64_t>() >= 0)) return std::nullopt;
    size = it->get<std::uint64_t>();
  }
  return CloudRef{.account = std::move(account),
                  .folder = std::move(folder),
                  .name = std::move(name),
                  .modified = std::move(modified),
                  .size = size};
}

// An absent key or null: none; a CloudRef that does not read makes the record unreadable.
bool read_opt_cloud(const json& o, std::optional<CloudRef>& out, bool null_allowed) {
  auto it = o.find("cloud");
  if (it == o.end()) return true;
  if (it->is_null()) return null_allowed;
  out = read_cloud(*it);
  return out.has_value();
}

}  // namespace

ordered_json cloud_ref_json(const CloudRef& ref) {
  ordered_json o;
  o["account"] = ref.account;
  o["folder"] = ref.folder;
  o["name"] = ref.name;
  o["size"] = ref.size;
  o["modified"] = ref.modified;
  return o;
}

std::optional<WorkInfo> parse_work_info(std::string_view text) {
  auto parsed = parse_strict(text);
  if (!parsed) return std::nullopt;
  auto v = by_key(*parsed, {"source", "cloud", "pid"});
  if (!v) return std::nullopt;
  WorkInfo info;
  if (auto it = v->find("source"); it != v->end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    info.source = std::filesystem::path(it->get<std::string>());
  }
  if (!read_opt_cloud(*v, info.cloud, true)) return std::nullopt;
  auto pid = v->find("pid");
  if (pid == v->end() || !pid->is_number_integer()) return std::nullopt;
  // A negative number is held as signed and refused; 4294967295 still fits, 4294967296 does not.
  if (pid->is_number_unsigned() ? pid->get<std::uint64_t>() > UINT32_MAX : true) return std::nullopt;
  info.pid = static_cast<std::uint32_t>(pid->get<std::uint64_t>());
  // Read leniently: a wrong type or an empty string leaves it unset without refusing the record.
  // The array form has no place for it.
  if (auto it = v->find("suggested"); it != v->end() && it->is_string() && !it->get<std::string>().empty())
    info.suggested = std::filesystem::path(it->get<std::string>());
  return info;
}

std::optional<std::string> work_info_text(const WorkInfo& info) {
  ordered_json o;
  if (info.source) {
    std::string s = info.source->string();
    // Checked first because dump throws on text that is not UTF-8. A bad source refuses the
    // record, whereas a bad suggestion below is merely left out.
    if (!base::is_valid_utf8(s)) return std::nullopt;
    o["source"] = s;
  } else {
    o["source"] = nullptr;
  }
  o["cloud"] = info.cloud ? cloud_ref_json(*info.cloud) : ordered_json(nullptr);
  o["pid"] = info.pid;
  if (info.suggested) {
    std::string s = info.suggested->string();
    if (base::is_valid_utf8(s)) o["suggested"] = s;
  }
  return o.dump();
}

std::optional<std::vector<Recent>> parse_recents(std::string_view text) {
  auto v = parse_strict(text);
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<Recent> list;
  for (const auto& given : *v) {
    auto e = by_key(given, {"path", "openedAt", "cloud"});
    // One unreadable entry refuses the whole list, not just itself.
    if (!e) return std::nullopt;
    Recent r;
    if (!read_text(*e, "path", r.path, true) || !read_text(*e, "openedAt", r.opened_at, true)) return std::nullopt;
    // An entry without a Cloud place leaves the key out; null is no CloudRef.
    if (!read_opt_cloud(*e, r.cloud, false)) return std::nullopt;
    list.push_back(std::move(r));
  }
  return list;
}

std::string recents_text(const std::vector<Recent>& list) {
  ordered_json a = ordered_json::array();
  for (const auto& r : list) {
    ordered_json o;
    o["path"] = r.path;
    o["openedAt"] = r.opened_at;
    if (r.cloud) o["cloud"] = cloud_ref_json(*r.cloud);
    a.push_back(std::move(o));
  }
  // Indented by two; bytes that are not UTF-8 become the replacement character instead of making
  // dump throw.
  return a.dump(2, ' ', false, json::error_handler_t::replace);
}

}  // namespace ruvarivedo::store
