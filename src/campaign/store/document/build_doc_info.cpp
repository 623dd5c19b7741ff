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
  return std::optional<records::ListSourceInfo>{records::ListSourceInfo{link->label, link->lastSync, link->linkedAt}};
}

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
  TRY(close_undo_step(doc));
  records::DocInfo info;
  auto labels = undo_redo_labels(doc);
  if (labels.undo) info.undo = i18n::translate_owned(*labels.undo);
  if (labels.redo) info.redo = i18n::translate_owned(*labels.redo);

  info.fileName = doc_title(doc);
  info.path = display_path(doc.path);
  info.suggestedPath = display_path(doc.suggested_path);
  info.cloud = doc.cloud;
  info.suggestedCloud = doc.suggested_cloud;
  info.dirty = is_dirty(doc);

  info.columns = TRY(list_columns(doc.conn));
  auto counts = TRY(doc_state_counts(doc));
  info.counts = counts;

  info.viewLen = doc.view_ids.size();
  info.viewGen = doc.view_ids.stamp();
  info.view = current_view(doc);

  auto message = TRY(read_message(doc.conn));
  info.message = records::Message{std::move(message.from_email), std::move(message.from_name),
                                  std::move(message.reply_to),   std::move(message.subject),
                                  std::move(message.html),       std::move(message.editor_ref),
                                  std::move(message.editor_mode)};

  auto highlight_labels = TRY(read_highlight_labels(doc));
  info.highlightLabels = std::move(highlight_labels);

  info.warning = std::exchange(doc.warning, std::nullopt);

  auto tracking = TRY(tracking_setting(doc.conn));
  info.tracking = std::move(tracking);
  auto locked = TRY(real_sending_exists(doc.conn));
  info.trackingLocked = locked;

  auto list_source = TRY(list_source_summary(doc.conn));
  info.listSource = std::move(list_source);

  auto functions = TRY(get_functions(doc.conn));
  for (auto& f : functions) info.functions.push_back(std::move(f.name));
  info.dateFields = send_date_field_names();
  return info;
}

Result<records::RowsResult> doc_info_with_rows(CampaignDoc& doc, const std::vector<std::int64_t>& ids) {
  records::RowsResult result;
  if (!ids.empty() && !doc.view_ids.empty()) {
    auto it = std::find(doc.view_ids.begin(), doc.view_ids.end(), ids.front());
    if (it != doc.view_ids.end()) result.index = static_cast<std::uint64_t>(it - doc.view_ids.begin());
  }
  auto info = TRY(build_doc_info(doc));
  result.info = std::move(info);
  result.ids = ids;
  return result;
}

namespace {

Result<ConsentSettings> read_consent_log(CampaignDoc& doc) {
  auto stored = TRY(get_setting(doc, "consent"));
  ConsentSettings settings;
  if (stored) {
    auto read = read_value<ConsentSettings>(std::move(*stored));
    // The log is the user's record of what they declared: never drop it because it does not read.
    if (!read)
      return std::unexpected(cmd_error(
          "Le journal des consentements de cette campagne est illisible : la déclaration n'est pas enregistrée."));
    settings = std::move(*read);
  }
  return settings;
}

}  // namespace

Result<void> check_consent_log(CampaignDoc& doc) {
  TRY(read_consent_log(doc));
  return {};
}

Result<void> declare_consent(CampaignDoc& doc, Declaration declaration, std::optional<bool> declared_all) {
  auto log = TRY(read_consent_log(doc));
  ConsentSettings settings = std::move(log);
  declaration.at = now_utc_string();
  declaration.textVersion = consent_text_version;
  if (trim_unicode_space(declaration.by).empty()) declaration.by = "inconnu";
  if (declared_all) settings.declaredAll = *declared_all;
  settings.log.push_back(std::move(declaration));
  nlohmann::json value;
  try {
    value = write_value(settings);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  return set_setting(doc, "consent", value);
}

std::string now_utc_string() {
  return base::utc_text(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

}  // namespace ruvarivedo::store
