#pragma once
// The single values of a campaign: settings (JSON per key), meta texts and the message row.
// Writes that would store the value already stored are skipped, so they never make the
// document dirty.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"
#include "campaign/store/file/doc.hpp"

namespace ruvarivedo::store {

struct MessageRow {
  std::optional<std::string> from_email;
  std::optional<std::string> from_name;
  std::optional<std::string> reply_to;
  std::optional<std::string> subject;
  std::optional<std::string> html;
  std::optional<std::string> editor_ref;
  std::optional<std::string> editor_mode;  // "blocks" or "html"
  std::optional<std::string> editor_source;
  bool operator==(const MessageRow&) const = default;
};

// None when absent or when the stored text is not JSON.
Result<std::optional<nlohmann::json>> get_setting(sqlite::Connection& conn, std::string_view key);
inline Result<std::optional<nlohmann::json>> get_setting(CampaignDoc& doc, std::string_view key) {
  return get_setting(doc.conn, key);
}
Result<void> set_setting(sqlite::Connection& conn, std::string_view key, const nlohmann::json& value);
inline Result<void> set_setting(CampaignDoc& doc, std::string_view key, const nlohmann::json& value) {
  return set_setting(doc.conn, key, value);
}

Result<void> set_meta(CampaignDoc& doc, std::string_view key, std::string_view value);
// The identity a campaign is given when it is made; none in a file too old to hold one.
Result<std::optional<std::string>> file_uuid(sqlite::Connection& conn);
sqlite::DbResult<void> set_file_uuid(sqlite::Connection& conn, std::string_view token);

Result<MessageRow> read_message(sqlite::Connection& conn);
inline Result<MessageRow> read_message(CampaignDoc& doc) { return read_message(doc.conn); }
Result<void> write_message(CampaignDoc& doc, const MessageRow& row);

// JSON equality where integers and floating-point numbers are never equal to each other
// (1 and 1.0 differ), objects compare whatever their key order.
bool json_same_value(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace ruvarivedo::store
