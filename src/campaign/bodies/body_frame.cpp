/*
 * Holds the steps the campaign bodies share: what surrounds work done under the lock, the common
 * refusals, the upkeep of the open campaign's Cloud place, and the replacement of the open
 * campaign. A replacement first checks the slot under the lock, then prepares the candidate and
 * its information with the lock free, and locks again only for the swap. A candidate that exists
 * but cannot be installed goes through discard_candidate, which spares the lock file it may share
 * with the open campaign.
 */
#include "campaign/bodies/body_frame.hpp"

#include "account/api_client.hpp"
#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/store/document/build_doc_info.hpp"
#include "campaign/store/file/lock_file.hpp"
#include "campaign/store/message/personal_attachments.hpp"
#include "campaign/store/recipients/undo_recording.hpp"
#include "campaign/store/document/work_copy.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::bodies {

CmdError sending_running_error() {
  return CmdError{i18n::translate_owned(
      "Un envoi est en cours : attendez qu'il se termine avant de fermer ou de changer de campagne.")};
}

CmdError document_inaccessible_error(DocLock& guard) {
  // Released before the message is built, so the caller's guard no longer holds the document on
  // return.
  guard.release();
  return cmd_error("Document inaccessible.");
}

bool sending_runs(const store::CampaignDoc& doc) { return doc.sending; }

// Wider than sending_runs: it is also true while `sending_held` is set and the loop itself is not
// running.
bool sending_holds(const store::CampaignDoc& doc) { return doc.sending_held || doc.sending; }

Result<HoldMarks> begin_hold(CallFront& front, store::CampaignDoc& doc) {
  HoldMarks marks;
  if (!front.undo_label.empty()) {
    TRY(store::begin_undo_step(doc, std::string(front.undo_label)));
    marks.step_opened = true;
    // An edit made here keeps the one-file-per-recipient pattern as it was before it.
    TRY(store::learn_personal_pattern(doc));
    // The front outlives the hold. If the same call locks the campaign again, it finds an empty
    // label and opens no second step.
    front.undo_label = {};  // one step a call, in the hold that makes the change
  }
  // Read after the step is opened, so that rows written by the opening itself are not taken for
  // the work's own changes.
  if (front.watch) marks.changes = doc.conn.total_changes();
  return marks;
}

void end_hold(const CallFront& front, store::CampaignDoc& doc, const HoldMarks& marks) {
  // The outcome of the closing is dropped, so the work's own result is what the caller gets, even
  // when that result is an error.
  if (marks.step_opened) (void)store::close_undo_step(doc);
  // The count only grows, so any difference means rows were written: 40 before and 43 after clears
  // the clean point, 40 and 40 leaves it.
  if (front.watch && doc.conn.total_changes() != marks.changes) doc.clean_depth.reset();
}

Result<records::DocInfo> refreshed_info(store::CampaignDoc& doc) { return store::build_doc_info(doc); }

Result<records::DocInfo> current_doc_info(const DocState& state) {
  return with_open_doc(state, [](store::CampaignDoc& doc) { return refreshed_info(doc); });
}

Result<account::ApiAccess> require_api_access(const DocCallContext& ctx) {
  if (!ctx.api) return std::unexpected(cmd_error("Accès à l'API non configuré."));
  return *ctx.api;
}

bool account_differs(const account::ApiAccess& api, const std::string& account) {
  // Two empty values compare as equal: with an unreadable id, an `account` of "" does not differ,
  // while any other does.
  auto id = account::account_technical_id(api);
  return account != (id ? *id : std::string());
}

void with_open_cloud_ref(const DocState& state, const std::function<void(store::CloudRef&)>& update) {
  DocLock guard(*state);
  // The update below runs with the guard still held, so the place cannot be swapped out under it.
  if (guard.unusable() || !guard.doc() || !guard.doc()->cloud) return;
  update(*guard.doc()->cloud);
}

void follow_cloud_rename(store::CloudRef& place, const std::string& account, const std::string& folder,
                         const std::string& name, const std::string& new_name) {
  // Account, folder and name must all match; the same file name in another folder is a different
  // file.
  if (place.account == account && place.folder == folder && place.name == name) place.name = new_name;
}

void follow_cloud_move(store::CloudRef& place, const std::string& account, const std::string& folder,
                       const std::string& name, const std::string& target_folder) {
  if (place.account == account && place.folder == folder && place.name == name) place.folder = target_folder;
}

void follow_cloud_folder_rename(store::CloudRef& place, const std::string& account, const std::string& folder,
                                const std::string& new_folder) {
  if (place.account != account) return;
  // The folder itself takes the new path; one below it keeps its tail. Renaming "a/b" to "a/c"
  // turns "a/b/x" into "a/c/x". "a/bc" also starts with "a/b" but has no slash at that position,
  // so it stays. The length test comes first and keeps that index inside the text.
  if (place.folder == folder) {
    place.folder = new_folder;
  } else if (place.folder.size() > folder.size() && place.folder.starts_with(folder) &&
             place.folder[folder.size()] == '/') {
    place.folder = new_folder + place.folder.substr(folder.size());
  }
}

std::optional<std::string> non_blank_text(const std::optional<std::string>& text) {
  if (!text || base::trim_unicode_space(*text).empty()) return std::nullopt;
  return text;
}

void discard_candidate(store::CampaignDoc&& candidate, Discard discard,
                       const std::optional<std::filesystem::path>& open_path) {
  // The open campaign keeps its lock file when the candidate was opened from the same file, by
  // the same name.
  if (open_path && candidate.path && store::same_lock_file(*open_path, *candidate.path)) candidate.lock_path.reset();
  if (discard == Discard::KeepFiles) {
    // A recovery copy stays where it was: only the handles go, and with them our hold on it.
    store::CampaignDoc gone = std::move(candidate);
    // Skipped when the path was cleared above, since the lock file then belongs to the campaign
    // that stays open.
    if (gone.lock_path) store::release_file_lock(gone);
    gone.conn.close();
    gone.work_info_file.close();
    return;
  }
  store::close_document(std::move(candidate));
}

namespace {

// Steps 1 and 2 of a replacement: the slot must be usable and the open campaign not sending.
// Also tells the open campaign's file, whose lock file a candidate of the same file shares.
struct Replaceable {
  // Unset means the replacement may go ahead, which includes an empty slot.
  std::optional<CmdError> refusal;
  std::optional<std::filesystem::path> open_path;
};

Replaceable check_replaceable(const DocState& state) {
  DocLock guard(*state);
  if (guard.unusable()) return {document_unusable_error(), std::nullopt};
  store::CampaignDoc* open = guard.doc();
  if (!open) return {};
  // The open path goes with the refusal too: install_document needs it to discard its candidate
  // without touching a shared lock file.
  if (sending_holds(*open)) return {sending_running_error(), open->path};
  return {std::nullopt, open->path};
}

// Steps 4 to 7: the candidate's information outside the lock, then the swap.
Result<records::DocInfo> swap_in(const DocState& state, store::CampaignDoc&& candidate, Discard discard,
                                 const std::optional<std::filesystem::path>& open_path) {
  // Built before the swap, so a candidate whose information cannot be read never takes the place
  // of the open campaign.
  auto info = refreshed_info(candidate);
  if (!info) {
    discard_candidate(std::move(candidate), discard, open_path);
    return std::unexpected(std::move(info.error()));
  }
  DocLock guard(*state);
  if (guard.unusable()) {
    // The lock is let go first, so closing the candidate's files does not hold up other users of
    // the slot.
    guard.release();
    discard_candidate(std::move(candidate), discard, open_path);
    return std::unexpected(document_unusable_error());
  }
  store::install_document(guard.slot(), std::move(candidate));
  return info;
}

}  // namespace

Result<records::DocInfo> replace_document(const DocState& state, const std::function<Result<store::CampaignDoc>()>& make,
                                          Discard discard) {
  auto checked = check_replaceable(state);
  if (checked.refusal) return std::unexpected(std::move(*checked.refusal));
  // Made only after the check, so a refusal leaves nothing to discard; if the making fails, the
  // open campaign stays as it was.
  auto candidate = TRY(make());
  return swap_in(state, std::move(candidate), discard, checked.open_path);
}

Result<records::DocInfo> install_document(const DocState& state, store::CampaignDoc&& candidate, Discard discard) {
  auto checked = check_replaceable(state);
  if (checked.refusal) {
    // Here the candidate exists before the check, so a refusal must dispose of it as well.
    discard_candidate(std::move(candidate), discard, checked.open_path);
    return std::unexpected(std::move(*checked.refusal));
  }
  return swap_in(state, std::move(candidate), discard, checked.open_path);
}

}  // namespace ruvarivedo::bodies
