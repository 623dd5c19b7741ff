#pragma once
// The bodies of the list-source link: reading it, removing it, and the two holds of an update
// from the source around the reading of the source, which runs with the document let go.
#include <optional>
#include <string>

#include "campaign/bodies/body_frame.hpp"
#include "campaign/records/list_source_records.hpp"
#include "campaign/store/file/source_table.hpp"

namespace ruvarivedo::bodies {

// The link, or null.
Result<std::optional<records::ListSource>> source_get(DocCallContext& ctx);
// Removes the link; the rows stay. Answers the document information.
Result<records::DocInfo> source_unlink(DocCallContext& ctx);

// The first hold of an update: which campaign is open (its working copy, as text) and its link.
struct SyncStart {
  std::string stamp;
  std::optional<records::ListSource> source;
};
Result<SyncStart> source_sync_start(const DocState& state);

// The import pending in the wizard, set aside while an update stages its own rows.
struct PendingImport {
  std::optional<store::SourceTable> rows;
  std::optional<std::pair<std::string, json>> origin;
};
// Takes the pending import out of the campaign `stamp` names (none when another is open).
Result<PendingImport> set_aside_pending_import(const DocState& state, const std::string& stamp);
// Takes the rows the update's stage just staged, and puts the wizard's pending import back.
Result<store::SourceTable> take_staged_rows(const DocState& state, const std::string& stamp, PendingImport&& kept);

// The second hold: compares the campaign with the source as read, and with `apply` makes the
// changes, once the campaign is still the one of `stamp` and the counts are those the user saw.
Result<records::SourceSyncReply> apply_source_sync(DocCallContext& ctx, const std::string& stamp,
                                                   records::ListSource source, const store::SourceTable& table,
                                                   const records::SourceSyncArgs& args);

// An update from the source: a file is read here, an outside source is fetched by running its
// import stage as the page would, with the wizard's pending import set aside meanwhile; the
// document is let go while the source is read.
Result<records::SourceSyncReply> source_sync(DocCallContext& ctx, records::SourceSyncArgs&& a);

}  // namespace ruvarivedo::bodies
