/*
 * Applies the grid's row edits to the open campaign and answers with what the page needs to show
 * them. A body passes its store call to a helper, and the helper settles the shape of the reply:
 * the new rows, a count beside the information, or the information alone. Replacing, undoing and
 * redoing build their own replies but keep the same order, the change first and the information
 * after it. A failed change returns its error in place of a reply.
 */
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


// `change` returns the ids of the rows it created, and the reply is built from them while the same
// document is still open.
template <class Change>
Result<records::RowsResult> added_rows(DocCallContext& ctx, Change&& change) {
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<records::RowsResult> {
    auto ids = TRY(change(doc));
    return store::doc_info_with_rows(doc, ids);
  });
}

// The reply of a command that counts what it changed: the count beside the information.
template <class Reply, class Change>
Result<Reply> counted(DocCallContext& ctx, Change&& change) {
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<Reply> {
    // The change has to come first: information read before it would describe the rows as they
    // were.
    auto n = TRY(change(doc));
    auto info = TRY(refreshed_info(doc));
    // Filled by position, so a reply type used here must declare the information first and the
    // count second.
    return Reply{std::move(info), n};
  });
}

}  // namespace

Result<records::RowsResult> row_add(DocCallContext& ctx) {
  // One row with an empty address: invalid until the user types one.
  return added_rows(ctx, [](store::CampaignDoc& doc) {
    return store::insert_recipients(doc, {records::RowIn{}}, std::nullopt);
  });
}

Result<records::RowsResult> rows_insert(DocCallContext& ctx, records::Insert&& a) {
  return added_rows(ctx, [&](store::CampaignDoc& doc) {
    // A non-empty `packed` wins and `a.rows` is then ignored; the two are not combined.
    if (!a.packed.empty()) return store::insert_packed_recipients(doc, a.packed, a.source);
    return store::insert_recipients(doc, a.rows, a.source);
  });
}

Result<records::RowsResult> rows_duplicate(DocCallContext& ctx, records::TargetArg&& a) {
  return added_rows(ctx, [&](store::CampaignDoc& doc) { return store::duplicate_rows(doc, a.target); });
}

Result<records::DocInfo> row_update(DocCallContext& ctx, records::Update&& a) {
  return change_then_info(ctx, [&](store::CampaignDoc& doc) { return store::update_email(doc, a.id, a.field, a.value); });
}

Result<records::DocInfo> rows_delete(DocCallContext& ctx, records::TargetArg&& a) {
  return change_then_info(ctx, [&](store::CampaignDoc& doc) { return store::delete_rows(doc, a.target); });
}

Result<records::DocInfo> rows_highlight(DocCallContext& ctx, records::Highlight&& a) {
  const auto& code = a.code;
  const auto& target = a.target;
  return change_then_info(ctx, [&](store::CampaignDoc& doc) -> Result<std::int64_t> {
    // Refused before any row is touched.
    if (code && (*code < 1 || *code > 10)) return std::unexpected(cmd_error("Couleur de surlignage inconnue."));
    // An absent code passes the test above and is handed on as it is. Codes 1 and 10 are accepted,
    // 0 and 11 refused.
    return store::set_highlight(doc, target, code);
  });
}

Result<records::InfoRemoved> rows_purge(DocCallContext& ctx, records::Purge&& a) {
  return counted<records::InfoRemoved>(ctx, [&](store::CampaignDoc& doc) { return store::purge_rows(doc, a.stateName); });
}

Result<records::InfoChanged> rows_set_value(DocCallContext& ctx, records::RowsSetValueArgs&& a) {
  // This empties `a.value`, so the change below must use `value`.
  const std::optional<std::string> value(std::move(a.value));
  return counted<records::InfoChanged>(ctx,
                 [&](store::CampaignDoc& doc) { return store::set_cell_value(doc, a.target, a.column, value); });
}

Result<records::InfoChanged> rows_set_consent(DocCallContext& ctx, records::RowsSetConsentArgs&& a) {
  const auto& target = a.target;
  const auto& value = a.value;
  const auto& by = a.by;
  return counted<records::InfoChanged>(ctx, [&](store::CampaignDoc& doc) -> Result<std::int64_t> {
    // Checked before any row changes, so that a failure here refuses the command with no consent
    // set.
    if (value == true)
      TRY(store::check_consent_log(doc));
    auto changed = TRY(store::set_tracking_consent(doc, target, value));
    // With 3 rows changed, the declaration is recorded with a count of 3. With none changed, or
    // with any value other than true, nothing is declared.
    if (changed > 0 && value == true) {
      // declare_consent stamps the time and the text's version.
      TRY(store::declare_consent(doc, {.at = {}, .by = by, .textVersion = 0, .scope = "rows", .rows = changed, .declared = true},
                                 std::nullopt));
    }
    return changed;
  });
}

Result<records::InfoChanged> rows_set_sent(DocCallContext& ctx, records::RowsSetSentArgs&& a) {
  return counted<records::InfoChanged>(ctx, [&](store::CampaignDoc& doc) { return store::set_sent_state(doc, a.target, a.sent); });
}

Result<records::ReplaceReply> rows_replace(DocCallContext& ctx, records::RowsReplaceArgs&& a) {
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<records::ReplaceReply> {
    auto report = TRY(store::replace_in_rows(doc, a.target, a.spec, a.apply));
    // Refreshed whether or not `a.apply` is set, so a trial count and a real replacement answer in
    // the same shape.
    auto info = TRY(refreshed_info(doc));
    return records::ReplaceReply{std::move(info), report};
  });
}

// Only reads the rows, so the reply carries no refreshed information.
Result<std::vector<std::string>> rows_emails(DocCallContext& ctx, records::RowsEmailsArgs&& a) {
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<std::vector<std::string>> {
    auto emails = TRY(store::selected_emails(doc, a.target, a.domains));
    return emails;
  });
}

namespace {
// Undo and redo differ only in `direction`. The information is read after the step, so it
// describes the document the user returns to.
Result<records::UndoReply> undo_redo(DocCallContext& ctx, store::UndoDirection direction) {
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<records::UndoReply> {
    auto label = TRY(store::undo_steps(doc, direction));
    auto info = TRY(refreshed_info(doc));
    std::optional<std::string> shown;
    // The label is translated as the reply is made; without one, `shown` stays empty and the
    // information is still returned.
    if (label) shown = i18n::translate_owned(*label);
    return records::UndoReply{std::move(info), std::move(shown)};
  });
}
}  // namespace

Result<records::UndoReply> undo(DocCallContext& ctx) { return undo_redo(ctx, store::UndoDirection::Undo); }
Result<records::UndoReply> redo(DocCallContext& ctx) { return undo_redo(ctx, store::UndoDirection::Redo); }

}  // namespace ruvarivedo::bodies
