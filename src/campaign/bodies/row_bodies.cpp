#include "campaign/bodies/row_bodies.hpp"

#include "base/try.hpp"
#include "campaign/store/document/build_doc_info.hpp"
#include "campaign/store/recipients/find_replace.hpp"
#include "campaign/store/recipients/recipient_states.hpp"
#include "campaign/store/recipients/row_editing.hpp"
#include "campaign/store/recipients/row_reading.hpp"
#include "campaign/store/recipients/undo_recording.hpp"
#include "campaign/store/undo/undo_log.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::bodies {

namespace {

// The reply of a command that counts what it changed: the count beside the information.
Result<json> count_reply(store::CampaignDoc& doc, std::string_view key, std::int64_t count) {
  auto info = TRY(info_reply(doc));
  return json{{"info", std::move(info)}, {std::string(key), count}};
}

template <class Change>
Result<json> added_rows(DocCallContext& ctx, Change&& change) {
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<json> {
    auto ids = TRY(change(doc));
    return store::doc_info_with_rows(doc, ids);
  });
}

template <class Change>
Result<json> counted(DocCallContext& ctx, std::string_view key, Change&& change) {
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<json> {
    auto n = TRY(change(doc));
    return count_reply(doc, key, n);
  });
}

}  // namespace

Result<json> row_add(DocCallContext& ctx) {
  // One row with an empty address: invalid until the user types one.
  return added_rows(ctx, [](store::CampaignDoc& doc) {
    return store::insert_recipients(doc, {records::RowIn{}}, std::nullopt);
  });
}

Result<json> rows_insert(DocCallContext& ctx, records::Insert&& a) {
  return added_rows(ctx, [&](store::CampaignDoc& doc) {
    if (!a.packed.empty()) return store::insert_packed_recipients(doc, a.packed, a.source);
    return store::insert_recipients(doc, a.rows, a.source);
  });
}

Result<json> rows_duplicate(DocCallContext& ctx, records::TargetArg&& a) {
  return added_rows(ctx, [&](store::CampaignDoc& doc) { return store::duplicate_rows(doc, a.target); });
}

Result<json> row_update(DocCallContext& ctx, records::Update&& a) {
  return change_then_info(ctx, [&](store::CampaignDoc& doc) { return store::update_email(doc, a.id, a.field, a.value); });
}

Result<json> rows_delete(DocCallContext& ctx, records::TargetArg&& a) {
  return change_then_info(ctx, [&](store::CampaignDoc& doc) { return store::delete_rows(doc, a.target); });
}

Result<json> rows_highlight(DocCallContext& ctx, records::Highlight&& a) {
  const auto& code = a.code;
  const auto& target = a.target;
  return change_then_info(ctx, [&](store::CampaignDoc& doc) -> Result<std::int64_t> {
    // Refused before any row is touched.
    if (code && (*code < 1 || *code > 10)) return std::unexpected(cmd_error("Couleur de surlignage inconnue."));
    return store::set_highlight(doc, target, code);
  });
}

Result<json> rows_purge(DocCallContext& ctx, records::Purge&& a) {
  return counted(ctx, "removed", [&](store::CampaignDoc& doc) { return store::purge_rows(doc, a.stateName); });
}

Result<json> rows_set_value(DocCallContext& ctx, records::RowsSetValueArgs&& a) {
  const std::optional<std::string> value(std::move(a.value));
  return counted(ctx, "changed",
                 [&](store::CampaignDoc& doc) { return store::set_cell_value(doc, a.target, a.column, value); });
}

Result<json> rows_set_consent(DocCallContext& ctx, records::RowsSetConsentArgs&& a) {
  const auto& target = a.target;
  const auto& value = a.value;
  const auto& by = a.by;
  return counted(ctx, "changed", [&](store::CampaignDoc& doc) -> Result<std::int64_t> {
    if (value == true)
      TRY(store::check_consent_log(doc));
    auto changed = TRY(store::set_tracking_consent(doc, target, value));
    if (changed > 0 && value == true) {
      store::Declaration d;
      d.by = by;
      d.scope = "rows";
      d.rows = changed;
      d.declared = true;
      TRY(store::declare_consent(doc, std::move(d), std::nullopt));
    }
    return changed;
  });
}

Result<json> rows_set_sent(DocCallContext& ctx, records::RowsSetSentArgs&& a) {
  return counted(ctx, "changed", [&](store::CampaignDoc& doc) { return store::set_sent_state(doc, a.target, a.sent); });
}

Result<json> rows_replace(DocCallContext& ctx, records::RowsReplaceArgs&& a) {
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<json> {
    auto report = TRY(store::replace_in_rows(doc, a.target, a.spec, a.apply));
    auto info = TRY(refreshed_info(doc));
    return to_json_value(records::ReplaceReply{std::move(info), report});
  });
}

Result<json> rows_emails(DocCallContext& ctx, records::RowsEmailsArgs&& a) {
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<json> {
    auto emails = TRY(store::selected_emails(doc, a.target, a.domains));
    return json(std::move(emails));
  });
}

namespace {
Result<json> undo_redo(DocCallContext& ctx, store::UndoDirection direction) {
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<json> {
    auto label = TRY(store::undo_steps(doc, direction));
    auto info = TRY(info_reply(doc));
    return json{{"info", std::move(info)}, {"label", label ? json(i18n::translate_owned(*label)) : json(nullptr)}};
  });
}
}  // namespace

Result<json> undo(DocCallContext& ctx) { return undo_redo(ctx, store::UndoDirection::Undo); }
Result<json> redo(DocCallContext& ctx) { return undo_redo(ctx, store::UndoDirection::Redo); }

}  // namespace ruvarivedo::bodies
