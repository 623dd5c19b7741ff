#pragma once
// Brings a linked list up to date from its source as read now: recipients are matched with the
// source's rows by address (trimmed, lower-cased) and never recreated, so everything else they
// carry in the campaign stays.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/records/list_source_records.hpp"
#include "campaign/records/row_args.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/file/source_table.hpp"

namespace ruvarivedo::lists {

// The comparison of the campaign with the source: its counts and the changes it would make.
struct SyncWork {
  records::SyncPlan plan;
  struct ValueChange {
    std::int64_t id;
    std::int64_t column;
    std::string text;
  };
  std::vector<ValueChange> values;
  std::vector<std::pair<std::int64_t, bool>> consents;  // recipient id, consent
  std::vector<std::int64_t> missing;                    // recipient ids, in id order
  std::vector<records::RowIn> added;                     // in source order
};

// Reads the campaign (one query) and compares it with the source; changes nothing.
Result<SyncWork> plan_list_sync(store::CampaignDoc& doc, const records::ListSource& source,
                                const store::SourceTable& table);

// What an applied update left: the link as stored, and the failure of a step that came after
// recipients had already changed (those changes stay; the caller tells the user).
struct SyncApplied {
  records::ListSource stored;
  std::optional<CmdError> late_failure;
};
// Applies the work: values and consents in one transaction (all or nothing), then the removals
// (when the link says so), the additions, the link with its new `lastSync`, and the view.
Result<SyncApplied> apply_list_sync(store::CampaignDoc& doc, const records::ListSource& source,
                                    const store::SourceTable& table, SyncWork&& work);

}  // namespace ruvarivedo::lists
