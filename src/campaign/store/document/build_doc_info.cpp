/*
 * Gathers the state of an open campaign into one DocInfo record and keeps the log of consent
 * declarations. build_doc_info closes the undo step, does its reads one after the other and stops
 * at the first that fails; only then does it assemble the record. doc_info_with_rows wraps that
 * record with row ids and a view position. The consent functions share read_consent_log, so the
 * early check and the later write refuse the same unreadable log.
 */
#include "campaign/store/document/build_doc_info.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>

#include <fmt/format.h>

#include "base/record_codec.hpp"
#include "base/rfc3339.hpp"
#include "base/try.hpp"
#include "campaign/records/list_source_records.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/message/merge_functions.hpp"
#include "campaign/store/message/merge_tags.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "campaign/store/file/settings_and_message.hpp"
#include "campaign/store/recipients/undo_recording.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "campaign/store/file/db_result.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::store {
namespace {

// No tracking account when the setting is absent, unreadable or names no account.
Result<std::optional<records::Tracking>> tracking_setting(sqlite::Connection& conn) {
  // Only a failure to fetch the setting is passed up as an error; a value that does not read is
  // treated as no tracking, so it cannot stop the document information from being built.
  auto stored = TRY(get_setting(conn, "tracking"));
  if (!stored) return std::optional<records::Tracking>{};
  auto t = read_value<records::Tracking>(std::move(*stored));
  if (!t || t->accountId.empty()) return std::optional<records::Tracking>{};
  return std::optional<records::Tracking>{std::move(*t)};
}

// The summary of the list's link; none when there is none or it does not read as one.
Result<std::optional<records::ListSourceInfo>> list_source_summary(sqlite::Connection& conn) {
  auto stored = TRY(get_setting(conn, "listSource"));
  if (!stored) return std::optional<records::ListSourceInfo>{};
  auto link = read_value<records::ListSource>(std::move(*stored));
  if (!link) return std::optional<records::ListSourceInfo>{};
  // Only these three fields of the link go into the summary; whatever else it holds stays out of
  // the answer.
  return std::optional<records::ListSourceInfo>{records::ListSourceInfo{link->label, link->lastSync, link->linkedAt}};
}

// Tells whether a sending of kind 'real' or 'legacy' exists with a status other than cancelled or
// error, so a scheduled or pending one already counts. A row whose status is NULL does not, since
// NOT IN then yields NULL. build_doc_info hands the result out as trackingLocked.
Result<bool> real_sending_exists(sqlite::Connection& conn) {
  auto n = TRY(store::db(conn.query_int64(
      "SELECT EXISTS (SELECT 1 FROM sendings WHERE kind IN ('real', 'legacy') AND status NOT IN ('cancelled', 'error'))")));
  return n.value_or(0) != 0;
}

std::optional<std::string> display_path(const std::optional<std::filesystem::path>& p) {
  if (!p) return std::nullopt;
  return p->string();
}

}  // namespace

// The map comes out ordered by code, whatever order the rows are read in. Should a code occur
// twice, the row read last wins.
Result<std::map<std::int64_t, std::string>> read_highlight_labels(CampaignDoc& doc) {
  auto st = TRY(store::db(doc.conn.prepare("SELECT code, label FROM highlight_labels", true)));
  std::map<std::int64_t, std::string> labels;
  for (;;) {
    auto row = TRY(store::db(st.step()));
    if (!row) break;
    labels[st.int64(0)] = st.text(1);
  }
  return labels;
}

Result<records::DocInfo> build_doc_info(CampaignDoc& doc) {
  // Must come before the labels are read, so that undo and redo describe a history with no step
  // still open.
  TRY(close_undo_step(doc));
  auto labels = undo_redo_labels(doc);
  auto columns = TRY(list_columns(doc.conn));
  auto counts = TRY(doc_state_counts(doc));
  auto message = TRY(read_message(doc.conn));
  auto highlight_labels = TRY(read_highlight_labels(doc));
  auto tracking = TRY(tracking_setting(doc.conn));
  auto locked = TRY(real_sending_exists(doc.conn));
  auto list_source = TRY(list_source_summary(doc.conn));
  auto functions = TRY(get_functions(doc.conn));
  std::vector<std::string> function_names;
  for (auto& f : functions) function_names.push_back(std::move(f.name));
  // Stored labels are translated only here, on their way out; an absent label stays absent, which
  // tells the caller there is nothing to undo or redo.
  auto translated = [](const std::optional<std::string>& label) -> std::optional<std::string> {
    if (!label) return std::nullopt;
    return i18n::translate_owned(*label);
  };
  // Every read that can fail through TRY is done by now. This matters for the warning, which
  // std::exchange empties as it is copied out: after an earlier failure it is still in the
  // document for the next call.
  return records::DocInfo{
      .fileName = doc_title(doc),
      .path = display_path(doc.path),
      .suggestedPath = display_path(doc.suggested_path),
      .cloud = doc.cloud,
      .suggestedCloud = doc.suggested_cloud,
      .dirty = is_dirty(doc),
      .columns = std::move(columns),
      .counts = counts,
      .viewLen = doc.view_ids.size(),
      .viewGen = doc.view_ids.stamp(),
      .view = current_view(doc),
      .message = records::Message{.fromEmail = std::move(message.from_email),
                                  .fromName = std::move(message.from_name),
                                  .replyTo = std::move(message.reply_to),
                                  .subject = std::move(message.subject),
                                  .html = std::move(message.html),
                                  .editorRef = std::move(message.editor_ref),
                                  .editorMode = std::move(message.editor_mode)},
      .highlightLabels = std::move(highlight_labels),
      .warning = std::exchange(doc.warning, std::nullopt),
      .undo = translated(labels.undo),
      .redo = translated(labels.redo),
      .tracking = std::move(tracking),
      .trackingLocked = locked,
      .listSource = std::move(list_source),
      .functions = std::move(function_names),
      .dateFields = send_date_field_names(),
  };
}

// The index is zero-based and concerns the first id alone: with view rows 4, 9, 12 and ids 9, 12
// it is 1. It stays empty when there are no ids or when the view does not contain the first one.
Result<records::RowsResult> doc_info_with_rows(CampaignDoc& doc, const std::vector<std::int64_t>& ids) {
  std::optional<std::uint64_t> index;
  if (!ids.empty() && !doc.view_ids.empty()) {
    auto it = std::find(doc.view_ids.begin(), doc.view_ids.end(), ids.front());
    if (it != doc.view_ids.end()) index = static_cast<std::uint64_t>(it - doc.view_ids.begin());
  }
  auto info = TRY(build_doc_info(doc));
  return records::RowsResult{.info = std::move(info), .ids = ids, .index = index};
}

namespace {

// A missing setting is a normal start and gives an empty log with declaredAll false; a setting
// that is present but does not read is an error.
Result<ConsentSettings> read_consent_log(CampaignDoc& doc) {
  auto stored = TRY(get_setting(doc, "consent"));
  if (!stored) return ConsentSettings{.declaredAll = false, .log = {}};
  auto read = read_value<ConsentSettings>(std::move(*stored));
  // The log is the user's record of what they declared: never drop it because it does not read.
  if (!read)
    return std::unexpected(cmd_error(
        "Le journal des consentements de cette campagne est illisible : la déclaration n'est pas enregistrée."));
  return std::move(*read);
}

}  // namespace

Result<void> check_consent_log(CampaignDoc& doc) {
  TRY(read_consent_log(doc));
  return {};
}

// Reads the whole log, appends to it and writes it back under the same key, so earlier
// declarations are kept. Any `at` or `textVersion` set by the caller is overwritten.
Result<void> declare_consent(CampaignDoc& doc, Declaration declaration, std::optional<bool> declared_all) {
  auto log = TRY(read_consent_log(doc));
  ConsentSettings settings = std::move(log);
  declaration.at = now_utc_string();
  declaration.textVersion = consent_text_version;
  // Trimming serves only the test: a name of nothing but spaces becomes "inconnu", while " Ana "
  // is stored with its spaces.
  if (trim_unicode_space(declaration.by).empty()) declaration.by = "inconnu";
  // Without a value, the flag already stored is kept.
  if (declared_all) settings.declaredAll = *declared_all;
  settings.log.push_back(std::move(declaration));
  nlohmann::json value;
  // An exception while the JSON is built becomes an ordinary failure here, before set_setting, so
  // the stored log is unchanged.
  try {
    value = write_value(settings);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return set_setting(doc, "consent", value);
}

// Rounds down to the whole second: 12:00:00.9 is given as 12:00:00.
std::string now_utc_string() {
  return base::utc_text(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

}  // namespace ruvarivedo::store
