#include "campaign/bodies/row_bodies.hpp"

#include "base/try.hpp"
#include "campaign/store/doc_info.hpp"
#include "campaign/store/find_replace.hpp"
#include "campaign/store/recipient_states.hpp"
#include "campaign/store/row_editing.hpp"
#include "campaign/store/row_reading.hpp"
#include "campaign/store/undo_log.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::bodies {

namespace {

// The reply of a command that counts what it changed: the count beside the information.
Result<json> count_reply(store::CampaignDoc& doc, std::string_view key, std::int64_t count) {
  auto info = info_reply(doc);
  if (!info) return info;
  return json{{"info", std::move(*info)}, {std::string(key), count}};
}

template <class Change>
Result<json> added_rows(const DocState& state, Change&& change) {
  return with_open_doc(state, [&](store::CampaignDoc& doc) -> Result<json> {
    auto ids = TRY(change(doc));
    return store::doc_info_with_rows(doc, ids);
  });
}

template <class Change>
Result<json> counted(const DocState& state, std::string_view key, Change&& change) {
  return with_open_doc(state, [&](store::CampaignDoc& doc) -> Result<json> {
    auto n = TRY(change(doc));
    return count_reply(doc, key, n);
  });
}

}  // namespace

Result<json> row_add(const DocState& state) {
  // One row with an empty address: invalid until the user types one.
  return added_rows(state, [](store::CampaignDoc& doc) {
    return store::insert_recipients(doc, {records::RowIn{}}, std::nullopt);
  });
}

Result<json> rows_insert(const DocState& state, const std::vector<records::RowIn>& rows,
                         const std::optional<std::string>& source) {
  return added_rows(state, [&](store::CampaignDoc& doc) { return store::insert_recipients(doc, rows, source); });
}

Result<json> rows_duplicate(const DocState& state, const records::Target& target) {
  return added_rows(state, [&](store::CampaignDoc& doc) { return store::duplicate_rows(doc, target); });
}

Result<json> row_update(const DocState& state, std::int64_t id, const records::Field& field, const std::string& value) {
  return change_then_info(state, [&](store::CampaignDoc& doc) { return store::update_email(doc, id, field, value); });
}

Result<json> rows_delete(const DocState& state, const records::Target& target) {
  return change_then_info(state, [&](store::CampaignDoc& doc) { return store::delete_rows(doc, target); });
}

Result<json> rows_highlight(const DocState& state, const records::Target& target, std::optional<std::int64_t> code) {
  return change_then_info(state, [&](store::CampaignDoc& doc) -> Result<std::int64_t> {
    // Refused before any row is touched.
    if (code && (*code < 1 || *code > 10)) return std::unexpected(cmd_error("Couleur de surlignage inconnue."));
    return store::set_highlight(doc, target, code);
  });
}

Result<json> rows_purge(const DocState& state, const std::string& state_name) {
  return counted(state, "removed", [&](store::CampaignDoc& doc) { return store::purge_rows(doc, state_name); });
}

Result<json> rows_set_value(const DocState& state, const records::Target& target, std::int64_t column,
                            const std::optional<std::string>& value) {
  return counted(state, "changed",
                 [&](store::CampaignDoc& doc) { return store::set_cell_value(doc, target, column, value); });
}

Result<json> rows_set_consent(const DocState& state, const records::Target& target, std::optional<bool> value,
                              const std::string& by) {
  return counted(state, "changed", [&](store::CampaignDoc& doc) -> Result<std::int64_t> {
    if (value == true)
      TRY(store::check_consent_log(doc));
    auto changed = store::set_tracking_consent(doc, target, value);
    if (!changed) return changed;
    if (*changed > 0 && value == true) {
      store::Declaration d;
      d.by = by;
      d.scope = "rows";
      d.rows = *changed;
      d.declared = true;
      TRY(store::declare_consent(doc, std::move(d), std::nullopt));
    }
    return changed;
  });
}

Result<json> rows_set_sent(const DocState& state, const records::Target& target, bool sent) {
  return counted(state, "changed", [&](store::CampaignDoc& doc) { return store::set_sent_state(doc, target, sent); });
}

Result<json> rows_replace(const DocState& state, const records::Target& target, const records::Replace& spec,
                          bool apply) {
  return with_open_doc(state, [&](store::CampaignDoc& doc) -> Result<json> {
    auto report = TRY(store::replace_in_rows(doc, target, spec, apply));
    auto info = TRY(refreshed_info(doc));
    return to_json_value(records::ReplaceReply{std::move(info), report});
  });
}

Result<json> rows_emails(const DocState& state, const records::Target& target, bool domains) {
  return with_open_doc(state, [&](store::CampaignDoc& doc) -> Result<json> {
    auto emails = TRY(store::selected_emails(doc, target, domains));
    return json(std::move(emails));
  });
}

Result<json> undo_redo(const DocState& state, std::string_view name) {
  auto direction = name == "redo" ? store::UndoDirection::Redo : store::UndoDirection::Undo;
  return with_open_doc(state, [&](store::CampaignDoc& doc) -> Result<json> {
    auto label = TRY(store::undo_steps(doc, direction));
    auto info = info_reply(doc);
    if (!info) return info;
    return json{{"info", std::move(*info)}, {"label", label ? json(i18n::translate_owned(*label)) : json(nullptr)}};
  });
}

}  // namespace ruvarivedo::bodies
