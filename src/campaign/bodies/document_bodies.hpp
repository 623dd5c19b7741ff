#pragma once
// Which campaign is open and where it is stored: new, open, recover, save, save under another
// name, anonymise, and the one generic setting.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "campaign/bodies/body_frame.hpp"
#include "campaign/records/recents_records.hpp"
#include "campaign/store/document/recents.hpp"
#include "campaign/records/info_replies.hpp"
#include "campaign/records/cloud_records.hpp"
#include "campaign/records/row_args.hpp"
#include "campaign/store/file/doc.hpp"

namespace ruvarivedo::bodies {

// A recovery copy as the page lists it.
records::RecoveryCopy recovery_copy_record(const store::WorkOrphan& o);

Result<records::DocInfo> doc_new(DocCallContext& ctx);
// Opens the campaign file; the block records it among the recent campaigns.
Result<records::DocInfo> open_campaign_file(const DocState& state, const std::filesystem::path& work_dir,
                                           const std::filesystem::path& path);
Result<records::DocInfo> work_recover(DocCallContext& ctx, records::IdStr&& a);
// Saves to `path`, else to the campaign's own file; records the file among the recent campaigns.
Result<records::DocInfo> doc_save(DocCallContext& ctx, records::OptPath&& a);
// A save that drops what another instance saved to the file since, once the user chose it.
Result<records::DocInfo> doc_save_replace(DocCallContext& ctx, records::OptPath&& a);
// What a save in place would drop of the file on disk: {sendings, marks} that another instance
// saved there since this document opened or saved it, or null.
Result<std::optional<records::SaveConflict>> doc_save_conflict(DocCallContext& ctx);
// How many recipients the campaign's file does not know were reached by its real sendings, until
// it is saved: what closing without saving would leave a later sending free to reach again.
Result<std::int64_t> doc_unsaved_sent(DocCallContext& ctx);

// What a save under another name did: saved in place (no new campaign), or copied into a new
// campaign that the caller installs.
struct SaveAsOutcome {
  std::optional<store::CampaignDoc> new_campaign;
  bool cleared = false;
};
// `target` already carries the campaign extension.
Result<SaveAsOutcome> save_campaign_as(const DocState& state, const std::filesystem::path& target,
                                       const std::filesystem::path& work_dir);

// A file whose recovery copy a stopped process left behind is not opened: {recovery: the copy}
// answers, and the user chooses; doc_open_older opens the file all the same. Both record the
// file among the recent campaigns.
Result<records::DocOpenReply> doc_open(DocCallContext& ctx, records::PathArg&& a);
Result<records::DocInfo> doc_open_older(DocCallContext& ctx, records::PathArg&& a);
// {info, cleared}
Result<records::SaveAsReply> doc_save_as(DocCallContext& ctx, records::PathArg&& a);
// Closes the campaign without saving: the front end has asked the user first.
Result<std::nullptr_t> doc_close(DocCallContext& ctx);
// The recovery copies left by stopped processes, and the removal of one.
Result<std::vector<records::RecoveryCopy>> work_orphans(DocCallContext& ctx);
Result<std::nullptr_t> work_discard(DocCallContext& ctx, records::IdStr&& a);
// The recent campaigns, their summaries, and forgetting one or all.
Result<std::vector<records::RecentFile>> recents_list(DocCallContext& ctx, records::AccountArgs&& a);
Result<std::vector<records::RecentFileSummary>> recents_summary(DocCallContext& ctx, records::PathsArgs&& a);
Result<std::nullptr_t> recents_forget(DocCallContext& ctx, records::PathArg&& a);
Result<std::nullptr_t> recents_clear(DocCallContext& ctx);

Result<records::DocInfo> doc_info(DocCallContext& ctx);
Result<records::DocInfo> setting_set(DocCallContext& ctx, records::Setting&& a);

// {due, ask, months, lastSendingAt, rows}: whether the campaign is due for anonymisation.
Result<records::AnonymizeCheck> anonymize_check(DocCallContext& ctx);
// {info, removed}: every recipient removed, the history's addresses blanked; saved at once when
// the campaign has a file.
Result<records::InfoRemoved> anonymize_run(DocCallContext& ctx);

// The decision of anonymize_check, on the whole list: `rows` recipients, the last real sending
// at `last_sending` (RFC 3339, or "%Y-%m-%dT%H:%M:%S" read as UTC), `now` in seconds since 1970.
bool anonymization_due(bool enabled, std::uint32_t months, const std::optional<std::string>& last_sending,
                       std::int64_t rows, std::int64_t now);

}  // namespace ruvarivedo::bodies
