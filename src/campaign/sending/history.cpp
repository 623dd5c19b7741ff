/*
 * Reads and writes a campaign's sending history, its test addresses and the settings that sending
 * relies on, all through the document's own connection. The answers to a request gather in a
 * SendOutcome: add appends them, store_send_result writes their recipient rows beside the running
 * totals, and settle_written then reduces them to counts, so later totals still include them.
 * update_sending_result closes a sending with its status and whatever rows are still unwritten.
 * Settings that are absent or unreadable fall back to defaults, and the tracking name is settled
 * once, then read back from the settings.
 */
#include "campaign/sending/history.hpp"

#include <chrono>
#include <set>

#include "account/utf8.hpp"
#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/sending/sent_here.hpp"
#include "campaign/store/file/db_result.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/recipients/sending_tables.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "i18n/display_zone.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::sending {
namespace {

using store::CampaignDoc;
using json = nlohmann::json;

using store::db;

// Only the answers still held as lists become rows. Those already settled survive as counts alone,
// which keeps a final record from writing them a second time.
std::vector<store::SendingRecipient> recipient_rows(const SendOutcome& o) {
  std::vector<store::SendingRecipient> rows;
  rows.reserve(o.ok.size() + o.invalid.size() + o.filtered.size());
  for (const auto& a : o.ok) rows.push_back({a.token, a.email, "ok"});
  for (const auto& a : o.invalid) rows.push_back({a.token, a.email, "invalid"});
  for (const auto& a : o.filtered) rows.push_back({a.token, a.email, "filtered"});
  return rows;
}

std::optional<std::string> outcome_id_text(const SendOutcome& o) {
  if (!o.api_sending_id) return std::nullopt;
  return std::to_string(*o.api_sending_id);
}

template <class T>
Result<std::optional<T>> read_setting_as(CampaignDoc& doc, std::string_view key) {
  // Only a failed read is an error. A missing key and a value that does not convert to T both come
  // back empty, which lets the callers substitute a default.
  auto stored = TRY(store::get_setting(doc, key));
  if (!stored) return std::optional<T>{};
  auto read = read_value<T>(std::move(*stored));
  if (!read) return std::optional<T>{};
  return std::optional<T>{std::move(*read)};
}

// Being a set, it makes order, letter case and duplicates irrelevant when two address lists are
// compared.
std::set<std::string> lowered_set(const std::vector<std::string>& list) {
  std::set<std::string> out;
  for (const auto& e : list) out.insert(store::unicode_lower(e));
  return out;
}

}  // namespace

void SendOutcome::add(SendOutcome&& request) {
  // The first id received stands for the whole sending; ids of later requests do not replace it.
  // Of the request, only this id and the three lists are taken: its error, flags and written
  // counts are left to the caller.
  if (!api_sending_id) api_sending_id = request.api_sending_id;
  auto append = [](std::vector<RecipientAnswer>& to, std::vector<RecipientAnswer>& from) {
    if (to.empty()) to = std::move(from);
    else to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  };
  append(ok, request.ok);
  append(invalid, request.invalid);
  append(filtered, request.filtered);
}

void SendOutcome::settle_written() {
  // The counts must be added before the lists are emptied. With 100 ok already written and 20 in
  // the list, written.ok becomes 120 and ok_count() gives 120 both before and after.
  written += unwritten();
  ok = {};
  invalid = {};
  filtered = {};
}

Result<std::vector<SendingRow>> list_sendings(CampaignDoc& doc) {
  auto st = TRY(db(doc.conn.prepare(
      "SELECT id, kind, campaign_name, api_sending_id, status, requested_at, scheduled_for, nb_requested, nb_ok, "
      "nb_invalid, nb_filtered, error, batch_index, batch_count FROM sendings ORDER BY id DESC")));
  std::vector<SendingRow> rows;
  while (TRY(db(st.step()))) {
    // Columns are read by position: the SELECT list, these indexes and the field order of
    // SendingRow must change together.
    rows.push_back(SendingRow{st.int64(0), st.text(1), st.text(2), st.opt_text(3), st.text(4), st.text(5),
                              st.opt_text(6), st.int64(7), st.opt_int64(8), st.opt_int64(9), st.opt_int64(10),
                              st.opt_text(11), st.opt_int64(12), st.opt_int64(13)});
  }
  return rows;
}

Result<void> store_send_result(CampaignDoc& doc, std::int64_t sending_id, const SendOutcome& total,
                               const SendOutcome& last) {
  // SQLite refuses a BEGIN inside an open transaction, so one is started only when the caller has
  // none. Otherwise the commit stays with the caller.
  std::optional<store::sqlite::Transaction> own;
  if (!doc.conn.in_transaction()) own.emplace(TRY(db(store::sqlite::Transaction::begin(doc.conn))));
  // The counts are assigned, not added, so `total` must cover every request so far while `last`
  // holds only the new rows: after requests of 100 and 50 accepted, total says 150 and last lists
  // 50. COALESCE keeps the stored id when the outcome has none.
  TRY(db(doc.conn.run("UPDATE sendings SET api_sending_id = COALESCE(?2, api_sending_id), nb_ok = ?3, "
                      "nb_invalid = ?4, nb_filtered = ?5 WHERE id = ?1",
                      sending_id, outcome_id_text(total), std::int64_t(total.ok_count()), std::int64_t(total.invalid_count()),
                      std::int64_t(total.filtered_count()))));
  TRY(store::write_sending_recipients(doc.conn, sending_id, recipient_rows(last)));
  if (own) TRY(db(own->commit()));
  if (auto id = outcome_id_text(total)) note_sent_here(doc, *id);
  return {};
}

Result<void> update_sending_result(CampaignDoc& doc, std::int64_t sending_id, const SendOutcome& o, bool scheduled) {
  // An error with an API id means that some request was answered, hence "partial"; an error
  // without one gives "error". `scheduled` matters only when there is no error.
  const char* status = !o.error ? (scheduled ? "scheduled" : "sent") : o.api_sending_id ? "partial" : "error";
  // Id, counts and error all replace what the row held, so the outcome passed here must be that of
  // the whole batch, not of its last request.
  TRY(db(doc.conn.run("UPDATE sendings SET api_sending_id = ?2, status = ?3, nb_ok = ?4, nb_invalid = ?5, "
                      "nb_filtered = ?6, error = ?7 WHERE id = ?1",
                      sending_id, outcome_id_text(o), status, std::int64_t(o.ok_count()), std::int64_t(o.invalid_count()),
                      std::int64_t(o.filtered_count()), o.error)));
  if (auto id = outcome_id_text(o)) note_sent_here(doc, *id);
  return store::insert_sending_recipients(doc.conn, sending_id, recipient_rows(o));
}

Result<void> set_sending_batch(CampaignDoc& doc, std::int64_t sending_id, std::int64_t index, std::int64_t count) {
  return db(doc.conn.run("UPDATE sendings SET batch_index = ?2, batch_count = ?3 WHERE id = ?1", sending_id, index, count));
}

Result<void> delete_sending(CampaignDoc& doc, std::int64_t sending_id) {
  return db(doc.conn.run("DELETE FROM sendings WHERE id = ?1", sending_id));
}

Result<std::vector<std::string>> list_test_addresses(CampaignDoc& doc) {
  auto st = TRY(db(doc.conn.prepare("SELECT email FROM test_addresses ORDER BY email")));
  std::vector<std::string> out;
  while (TRY(db(st.step()))) out.push_back(st.text(0));
  return out;
}

Result<void> replace_test_addresses(CampaignDoc& doc, const std::vector<std::string>& emails) {
  auto current = TRY(list_test_addresses(doc));
  std::vector<std::string> next;
  for (const auto& e : emails) {
    auto t = base::trim_unicode_space(e);
    if (!t.empty()) next.emplace_back(t);
  }
  auto wanted = lowered_set(next);
  // A change of order or letter case alone therefore keeps the stored spelling.
  if (lowered_set(current) == wanted) return {};
  // What the NOCASE key would keep: addresses equal but for ASCII case count once.
  std::set<std::string> kept;
  for (const auto& e : next) {
    std::string k = e;
    // Only A to Z are folded here ('A' is 65, 'a' is 97), byte by byte, which leaves the bytes of
    // accented UTF-8 letters untouched.
    for (auto& c : k)
      if (c >= 'A' && c <= 'Z') c = char(c + 32);
    kept.insert(std::move(k));
  }
  // Exactly 50 distinct addresses pass and 51 are refused, before anything is deleted.
  if (kept.size() > max_test_addresses)
    return std::unexpected(cmd_error("Au plus {max} adresses de test : retirez-en avant d'en ajouter d'autres.",
                                     {{"max", std::to_string(max_test_addresses)}}));
  // The deletion shares the inserts' transaction: a failed insert leaves the previous list.
  auto tx = TRY(db(store::sqlite::Transaction::begin(doc.conn)));
  TRY(db(doc.conn.run("DELETE FROM test_addresses")));
  TRY(store::add_test_addresses(doc.conn, next));
  TRY(db(tx.commit()));
  // Test addresses are part of what a one-file-per-recipient pattern was confirmed for.
  store::note_rows_edited_here(doc);
  return {};
}

Result<bool> has_real_sending(CampaignDoc& doc) {
  // A "partial" sending counts, since some of its recipients may have been reached.
  auto n = TRY(db(doc.conn.query_int64(
      "SELECT EXISTS (SELECT 1 FROM sendings WHERE kind IN ('real', 'legacy') AND status NOT IN ('cancelled', 'error'))")));
  return n.value_or(0) != 0;
}

Result<std::optional<std::string>> events_refreshed_at(CampaignDoc& doc) {
  // Gives the oldest refresh date, and only if every sending already due has one: COUNT(events_at)
  // skips NULLs, so three sendings with two refreshed compare 3 to 2 and yield no date. Sendings
  // scheduled for later are left out.
  return db(doc.conn.query_text(
      "SELECT MIN(events_at) FROM sendings WHERE kind IN ('real', 'legacy') AND api_sending_id IS NOT NULL AND "
      "status NOT IN ('cancelled', 'error') AND julianday(COALESCE(scheduled_for, requested_at)) <= julianday('now') "
      "HAVING COUNT(*) = COUNT(events_at)"));
}

Result<std::optional<Tracking>> read_tracking_setting(CampaignDoc& doc) {
  auto t = TRY(read_setting_as<Tracking>(doc, "tracking"));
  // A tracking setting without an account id counts as no tracking.
  if (t && t->accountId.empty()) return std::optional<Tracking>{};
  return t;
}

Result<Batches> read_batches_setting(CampaignDoc& doc) {
  auto b = TRY(read_setting_as<Batches>(doc, "batches"));
  return b.value_or(Batches{});
}

Result<store::ConsentSettings> read_consent_setting(CampaignDoc& doc) {
  auto c = TRY(read_setting_as<store::ConsentSettings>(doc, "consent"));
  return c.value_or(store::ConsentSettings{});
}

Result<Filters> get_filters(CampaignDoc& doc) {
  auto f = TRY(read_setting_as<Filters>(doc, "filters"));
  return f.value_or(Filters{});
}

bool consent_declared_all(const store::ConsentSettings& consent) {
  if (!consent.declaredAll) return false;
  // The last log entry of scope "all" decides alone: a withdrawal logged after a declaration gives
  // false, whatever declaredAll says. Without such an entry the flag is not enough either.
  for (auto it = consent.log.rbegin(); it != consent.log.rend(); ++it)
    if (it->scope == "all") return it->declared && it->textVersion > 0;
  return false;
}

std::string campaign_name_with_suffix(std::string_view base, std::string_view suffix) {
  std::string tail = " - ";
  tail += suffix;
  std::size_t n = store::char_count(tail);
  // Counted in characters, not bytes. A 16-character stamp makes a 19-character tail and leaves 61
  // for the base; a tail over 80 leaves 0, where the unsigned subtraction would wrap round.
  std::size_t keep = n <= 80 ? 80 - n : 0;
  // The base is trimmed at its start already: trimming the cut only drops blanks at its end.
  const std::string cut = account::first_chars(base::trim_unicode_space(base), keep);
  return std::string(base::trim_unicode_space(cut)) + tail;
}

Result<std::string> tracking_campaign_name(CampaignDoc& doc, std::string_view base) {
  // Kept for the life of the campaign, and by its follow-ups: the service counts its sendings as one.
  auto stored = TRY(store::get_setting(doc, "trackingCampaignName"));
  // The type is tested first because get_ref throws on a value that is not a string. A blank or
  // non-string value is treated as absent and overwritten below.
  if (stored && stored->is_string() && !base::trim_unicode_space(stored->get_ref<const std::string&>()).empty())
    return stored->get<std::string>();
  std::optional<std::string> name;
  auto sendings = TRY(list_sendings(doc));
  const SendingRow* latest = nullptr;
  // Request times are compared as text. The rows come with the highest id first, so >= gives a tie
  // to the lowest id.
  for (const auto& s : sendings)
    if (s.kind == "real" && s.apiSendingId && (!latest || s.requestedAt >= latest->requestedAt)) latest = &s;
  if (latest) name = latest->campaignName;
  if (!name)
    name = campaign_name_with_suffix(
        base, i18n::format_in_display_zone(std::chrono::system_clock::now(), tracking_stamp_pattern));
  // Saved before it is returned, so that the next call finds this name even if the title has
  // changed or the clock moved on.
  TRY(store::set_setting(doc, "trackingCampaignName", json(*name)));
  return *name;
}

std::string campaign_base_name(const CampaignDoc& doc) {
  std::string name = store::doc_title(doc);
  // The match is case-sensitive and repeated: "a.ruvarivedo.ruvarivedo" gives "a", and a title
  // made of the extension alone gives an empty name.
  constexpr std::string_view ext = ".ruvarivedo";
  while (name.size() >= ext.size() && name.ends_with(ext)) name.resize(name.size() - ext.size());
  return name;
}

}  // namespace ruvarivedo::sending
