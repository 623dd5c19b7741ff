/*
 * Reads and writes the single-valued parts of a campaign file over its SQLite connection: JSON
 * settings by key, meta texts and the one message row. Setting and message writes first read what
 * is stored and return early when it is equal, so json_same_value decides whether a setting is
 * written at all. SQLite failures pass through store::db and TRY to the caller, except in
 * set_file_uuid, which hands back the database result itself.
 */
#include "campaign/store/file/settings_and_message.hpp"

#include "base/bounded_json.hpp"
#include "base/try.hpp"
#include "campaign/store/file/chosen_here.hpp"
#include "campaign/store/file/db_result.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::store {
using nlohmann::json;

// Numbers are settled first, then types, then containers by recursion. The recursion is needed
// because the library's own == finds 1 and 1.0 equal, also deep inside an array or object.
bool json_same_value(const json& a, const json& b) {
  bool a_int = a.is_number_integer(), b_int = b.is_number_integer();
  if (a.is_number() && b.is_number()) {
    if (a_int != b_int) return false;
    if (a_int) {  // signed and unsigned integers compare by value
      if (a.is_number_unsigned() && b.is_number_unsigned()) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
      if (a.is_number_unsigned() || b.is_number_unsigned()) {
        const json& u = a.is_number_unsigned() ? a : b;
        const json& s = a.is_number_unsigned() ? b : a;
        auto sv = s.get<std::int64_t>();
        // The sign is tested before the cast: -1 would otherwise become 18446744073709551615 and
        // equal that unsigned value.
        return sv >= 0 && static_cast<std::uint64_t>(sv) == u.get<std::uint64_t>();
      }
      return a.get<std::int64_t>() == b.get<std::int64_t>();
    }
    return a.get<double>() == b.get<double>();
  }
  // Comes after the numbers because the library gives signed and unsigned integers different
  // types; tested earlier, a parsed 5 (unsigned) and an int 5 (signed) would differ.
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!json_same_value(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // Keys are unique within an object, so with equal sizes, finding each key of a in b is enough.
    for (auto it = a.begin(); it != a.end(); ++it) {
      auto other = b.find(it.key());
      if (other == b.end() || !json_same_value(*it, *other)) return false;
    }
    return true;
  }
  return a == b;
}

Result<std::optional<json>> get_setting(sqlite::Connection& conn, std::string_view key) {
  auto text = TRY(store::db(conn.query_text("SELECT value FROM settings WHERE key = ?1", key)));
  if (!text) return std::optional<json>{};
  // A value nested past the limit is as unreadable as one that is not JSON.
  auto value = base::parse_json(*text);
  if (!value) return std::optional<json>{};
  return std::optional<json>(std::move(*value));
}

// A stored value that cannot be parsed reads as none, so it is overwritten here, not reported.
Result<void> set_setting(sqlite::Connection& conn, std::string_view key, const json& value) {
  auto stored = TRY(get_setting(conn, key));
  if (stored && json_same_value(*stored, value)) return {};
  std::string text;
  try {
    text = value.dump();
  } catch (const std::exception& e) {  // a text that is not UTF-8
    return std::unexpected(campaign_file_error(sqlite::Error{SQLITE_MISMATCH, e.what()}));
  }
  TRY(store::db(conn.run(
      "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value", key,
      text)));
  return {};
}

Result<void> set_meta(CampaignDoc& doc, std::string_view key, std::string_view value) {
  TRY(store::db(doc.conn.run("INSERT INTO meta (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                        key, value)));
  return {};
}

Result<std::optional<std::string>> file_uuid(sqlite::Connection& conn) {
  auto st = TRY(store::db(conn.prepare("SELECT value FROM meta WHERE key = 'file_uuid'")));
  auto row = TRY(store::db(st.step()));
  // An empty text counts as no identity, the same as a missing row.
  if (!row || st.text(0).empty()) return std::optional<std::string>{};
  return std::optional<std::string>{st.text(0)};
}

sqlite::DbResult<void> set_file_uuid(sqlite::Connection& conn, std::string_view token) {
  // Read before the insert replaces it. A failed read is treated like a missing id: carry_chosen
  // then receives an empty old id.
  const auto before = file_uuid(conn);
  TRY(conn.run(
      "INSERT INTO meta (key, value) VALUES ('file_uuid', ?1) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      token));
  // The campaign renamed keeps what its user chose for it on this computer.
  carry_chosen(before && *before ? std::string_view(**before) : std::string_view(), token);
  return {};
}

Result<MessageRow> read_message(sqlite::Connection& conn) {
  auto st = TRY(store::db(conn.prepare(
      "SELECT from_email, from_name, reply_to, subject, html, editor_ref, editor_mode, editor_source FROM message "
      "WHERE id = 1")));
  auto row = TRY(store::db(st.step()));
  if (!row) return std::unexpected(cmd_error("Fichier de campagne incomplet : le message manque."));
  return MessageRow{st.opt_text(0), st.opt_text(1), st.opt_text(2), st.opt_text(3),
                    st.opt_text(4), st.opt_text(5), st.opt_text(6), st.opt_text(7)};
}

// updated_at moves only when a field differs. A missing row already fails in read_message, so the
// UPDATE cannot pass silently without matching one.
Result<void> write_message(CampaignDoc& doc, const MessageRow& m) {
  auto stored = TRY(read_message(doc.conn));
  if (stored == m) return {};
  TRY(store::db(doc.conn.run(
      "UPDATE message SET from_email = ?1, from_name = ?2, reply_to = ?3, subject = ?4, html = ?5, editor_ref = ?6, "
      "editor_mode = ?7, editor_source = ?8, updated_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now') WHERE id = 1",
      m.from_email, m.from_name, m.reply_to, m.subject, m.html, m.editor_ref, m.editor_mode, m.editor_source)));
  return {};
}

}  // namespace ruvarivedo::store
