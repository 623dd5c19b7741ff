#pragma once
// What every campaign body shares: the DocState lock with its permanent unusable mark, the
// common refusals, the standard frame around a body, and the replacement of the open campaign.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "account/api_access.hpp"
#include "base/cmd_error.hpp"
#include "base/try.hpp"
#include "campaign/bodies/doc_call_context.hpp"
#include "campaign/bodies/result_writing.hpp"
#include "campaign/records/doc_info.hpp"
#include "campaign/store/file/cloud_doc_names.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/file/doc_lock.hpp"
#include "campaign/store/file/doc_slot.hpp"

namespace ruvarivedo::bodies {

using json = nlohmann::json;
using store::DocSlot;
using store::DocState;

using store::DocLock;
using store::document_unusable_error;
using store::lock_usable;
using store::no_campaign_error;

// The refusal to close, replace or copy a campaign while it is being sent (no hyphen rewriting).
CmdError sending_running_error();
// "Document inaccessible.", the doc_close form; releases the guard (marking the slot when a fault
// is unwinding).
CmdError document_inaccessible_error(DocLock& guard);

// True while a sending of this campaign runs its loop.
bool sending_runs(const store::CampaignDoc& doc);
// True from the start of a sending command to its end: what refuses a close, a replacement or a
// copy as a new campaign.
bool sending_holds(const store::CampaignDoc& doc);

// The standard frame: lock, unusable refusal, "Aucune campagne ouverte.", then the work under the
// lock (the store's frame, shared with the sending's own steps).
using store::with_open_doc;

// What the frame does around the work of one hold for the call's front (doc_call.hpp): opens the
// call's undo step, or notes the change count of a watched call.
struct HoldMarks {
  bool step_opened = false;
  std::int64_t changes = 0;
};
Result<HoldMarks> begin_hold(CallFront& front, store::CampaignDoc& doc);
// Closes a step the work left open, so that no step outlives the hold that opened it; a watched
// hold that changed the campaign outside any step drops the clean point (no undo brings it back).
void end_hold(const CallFront& front, store::CampaignDoc& doc, const HoldMarks& marks);

// The standard frame for a body of a doc_call run: the same steps, and the undo step or the watch
// the front asked for, inside the same hold as the work.
template <class Work>
auto with_open_doc(DocCallContext& ctx, Work&& work) -> std::invoke_result_t<Work, store::CampaignDoc&> {
  auto guard = TRY(lock_usable(ctx.doc));
  store::CampaignDoc* doc = guard.doc();
  if (!doc) return std::unexpected(no_campaign_error());
  auto marks = TRY(begin_hold(ctx.front, *doc));
  auto result = std::invoke(std::forward<Work>(work), *doc);
  end_hold(ctx.front, *doc, marks);
  return result;
}

// The refreshed document information: closes the pending undo step, takes the one-shot warning.
Result<records::DocInfo> refreshed_info(store::CampaignDoc& doc);

// Runs a store change on the open campaign and answers the refreshed information.
template <class Change>
Result<records::DocInfo> change_then_info(DocCallContext& ctx, Change&& change) {
  return with_open_doc(ctx, [&](store::CampaignDoc& doc) -> Result<records::DocInfo> {
    TRY(change(doc));
    return refreshed_info(doc);
  });
}

// doc_info's frame answering the record, for a caller that builds a larger reply.
Result<records::DocInfo> current_doc_info(const DocState& state);

// "Accès à l'API non configuré." when the call carries no account-API access.
Result<account::ApiAccess> require_api_access(const DocCallContext& ctx);

// True when `account` is not the signed-in account; an id that cannot be read counts as empty.
bool account_differs(const account::ApiAccess& api, const std::string& account);

// When a campaign is open and lives in the Cloud, applies `update` to its place. Says nothing
// when the slot is unusable or empty: the Cloud change itself already succeeded.
void with_open_cloud_ref(const DocState& state, const std::function<void(store::CloudRef&)>& update);
// The open campaign's place after a Cloud file was renamed, a file moved, or a folder renamed.
// Each leaves a place that names something else as it is; none marks the campaign changed.
void follow_cloud_rename(store::CloudRef& place, const std::string& account, const std::string& folder,
                         const std::string& name, const std::string& new_name);
void follow_cloud_move(store::CloudRef& place, const std::string& account, const std::string& folder,
                       const std::string& name, const std::string& target_folder);
void follow_cloud_folder_rename(store::CloudRef& place, const std::string& account, const std::string& folder,
                                const std::string& new_folder);

// The text when it holds something other than white space, else none (the text is not trimmed).
std::optional<std::string> non_blank_text(const std::optional<std::string>& text);

// What becomes of a candidate that does not get installed. A candidate made for this command
// alone goes with its working files; a recovered copy keeps them, so it is offered again.
enum class Discard { RemoveFiles, KeepFiles };

// The replacement of the open campaign by a candidate made outside the lock: refuses an unusable
// slot or a running sending, makes the candidate, builds its information, swaps it in and closes
// the previous campaign. A candidate that is not installed is discarded as `discard` says.
Result<records::DocInfo> replace_document(const DocState& state, const std::function<Result<store::CampaignDoc>()>& make,
                                          Discard discard = Discard::RemoveFiles);
// The same with the candidate already made (a copy saved under another name).
Result<records::DocInfo> install_document(const DocState& state, store::CampaignDoc&& candidate,
                                          Discard discard = Discard::RemoveFiles);

// Closes a candidate that will not be installed. `open_path` is the open campaign's file, whose
// lock file the candidate shares when it names the same file.
void discard_candidate(store::CampaignDoc&& candidate, Discard discard,
                       const std::optional<std::filesystem::path>& open_path);

}  // namespace ruvarivedo::bodies
