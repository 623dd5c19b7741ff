/*
 * Remembers choices in one JSON object, keyed first by campaign identifier and then by kind, each
 * kind holding a list of strings. No copy stays in memory: each question reads the record again,
 * and each change reads it, edits it and writes it back whole. The campaign database supplies only
 * the identifier, through which both the questions and the recording reach their entry.
 */
#include "campaign/store/file/chosen_here.hpp"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/try.hpp"
#include "campaign/store/file/db_result.hpp"
#include "campaign/store/file/schema.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "i18n/system_error.hpp"
#include "i18n/text.hpp"
#include "platform/file_lock.hpp"
#include "platform/folders.hpp"
#include "platform/private_files.hpp"

namespace ruvarivedo::store {
namespace fs = std::filesystem;
using nlohmann::json;
namespace {

// Past this many entries of one kind for one campaign the oldest go.
constexpr std::size_t kept_per_kind = 32;

std::string_view kind_key(ChoiceKind kind) { return kind == ChoiceKind::pattern ? "patterns" : "sources"; }

// An unreadable or damaged record holds no choice: everything it held is asked again.
json read_record() {
  auto text = platform::read_regular_file(chosen_here_file(), 4 << 20);
  if (!text) return json::object();
  // With exceptions off, a parse failure gives a discarded value, which is not an object and so
  // ends as the empty record too.
  json record = json::parse(*text, nullptr, false);
  return record.is_object() ? record : json::object();
}

Result<void> write_record(const json& record) {
  const fs::path file = chosen_here_file();
  auto fail = [](std::string e) {
    return std::unexpected(cmd_error("Le choix fait sur ce poste n'a pas pu être retenu : {e}", {{"e", std::move(e)}}));
  };
  // The folder may not exist yet when the first choice is made, so it is created before the write.
  if (auto ec = platform::create_private_folders(file.parent_path())) return fail(i18n::system_error_text(ec.value()));
  if (auto w = platform::write_file_atomically(file, record.dump(2)); !w) return fail(w.error());
  return {};
}

std::vector<std::string> values(const json& record, std::string_view uuid, ChoiceKind kind) {
  std::vector<std::string> out;
  // Each level's type is checked before use, so an entry of an unexpected shape reads as no choice
  // instead of throwing.
  auto entry = record.find(uuid);
  if (entry == record.end() || !entry->is_object()) return out;
  auto list = entry->find(kind_key(kind));
  if (list == entry->end() || !list->is_array()) return out;
  for (const auto& v : *list)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

bool holds(const json& record, std::string_view uuid, ChoiceKind kind, std::string_view value) {
  const auto all = values(record, uuid, kind);
  return std::find(all.begin(), all.end(), value) != all.end();
}

}  // namespace

fs::path chosen_here_file() {
  auto dir = platform::app_data_dir();
  return (dir ? *dir : fs::path()) / "chosen-here.json";
}

Result<bool> chosen_here(sqlite::Connection& conn, ChoiceKind kind, std::string_view value) {
  auto uuid = TRY(file_uuid(conn));
  // A campaign without an identifier has no entry: the answer is false and the record is not read.
  return uuid && holds(read_record(), *uuid, kind, value);
}

Result<std::vector<std::string>> chosen_values(sqlite::Connection& conn, ChoiceKind kind) {
  auto uuid = TRY(file_uuid(conn));
  if (!uuid) return std::vector<std::string>{};
  return values(read_record(), *uuid, kind);
}

Result<void> remember_chosen(sqlite::Connection& conn, ChoiceKind kind, std::string_view value) {
  auto uuid = TRY(file_uuid(conn));
  // Only recording gives a campaign its identifier; asking leaves the database as it is. The
  // identifier is stored before the record is written, so a failed write leaves one with no choice
  // under it.
  if (!uuid) {
    uuid = new_token();
    TRY(store::db(set_file_uuid(conn, *uuid)));
  }
  json record = read_record();
  // A value already held keeps its place in the list: choosing it again does not make it newer
  // when the oldest are dropped.
  if (holds(record, *uuid, kind, value)) return {};
  // Indexing creates a missing entry as null, which the type check then turns into an object; the
  // list below is made the same way.
  json& entry = record[*uuid];
  if (!entry.is_object()) entry = json::object();
  json& list = entry[std::string(kind_key(kind))];
  if (!list.is_array()) list = json::array();
  list.push_back(std::string(value));
  // New values go to the end, so the excess is cut from the front: at 33 entries the first goes
  // and 32 stay.
  if (list.size() > kept_per_kind) list.erase(list.begin(), list.end() - kept_per_kind);
  return write_record(record);
}

void carry_chosen(std::string_view from_uuid, std::string_view to_uuid) {
  if (from_uuid.empty() || from_uuid == to_uuid) return;
  json record = read_record();
  auto from = record.find(from_uuid);
  if (from == record.end() || !from->is_object()) return;
  // Whatever the new identifier held is replaced, not merged. The old entry stays, so a file still
  // bearing the old identifier keeps its choices.
  record[std::string(to_uuid)] = *from;
  (void)write_record(record);  // housekeeping: a choice not carried is asked again
}

}  // namespace ruvarivedo::store
