#pragma once
// The document information every changing sub-command answers, and the helpers that go with
// it: rows just added, consent declarations, the current time as text.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"
#include "campaign/records/doc_info.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/records/consent_records.hpp"

namespace ruvarivedo::store {

// Closes the pending undo step first, and takes the one-shot warning out of the document.
Result<records::DocInfo> build_doc_info(CampaignDoc& doc);
// The RowsResult of the sub-commands that add rows: the information, the ids and the view
// position of the first of them.
Result<records::RowsResult> doc_info_with_rows(CampaignDoc& doc, const std::vector<std::int64_t>& ids);
Result<std::map<std::int64_t, std::string>> read_highlight_labels(CampaignDoc& doc);

// Appends the declaration to the consent log (filling `at`, `textVersion` and a blank `by`) and
// sets `declaredAll` when given. A stored log that does not read is never overwritten.
Result<void> declare_consent(CampaignDoc& doc, Declaration declaration, std::optional<bool> declared_all);
// Fails as `declare_consent` would when the stored log cannot be read: checked before rows change,
// so that a refused declaration never leaves changed rows behind it.
Result<void> check_consent_log(CampaignDoc& doc);

// Now, in UTC: YYYY-MM-DDTHH:MM:SSZ.
std::string now_utc_string();

}  // namespace ruvarivedo::store
