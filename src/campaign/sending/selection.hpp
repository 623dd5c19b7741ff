#pragma once
// Who a real sending would reach under the campaign's filters, and why each other row is left
// out; and what, in the message, forbids sending at all.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/records/send_records.hpp"
#include "campaign/store/file/doc.hpp"

namespace ruvarivedo::sending {

struct SendRecipient {
  std::optional<std::int64_t> row_id;
  std::string token;
  std::string email;
  std::vector<std::string> values;  // one per user column, in column order
  std::optional<bool> consent;      // none: not recorded
};

struct SendSelectionResult {
  std::vector<SendRecipient> recipients;  // ascending row id
  SendSelection counts;
  std::optional<std::string> latest_mark;  // the latest sent mark of any row, chosen or not
};

// One pass over the recipients in row order, after one read each of the tokens that sending results
// count as reached or as filtered; each row is classified once, by the first reason that holds.
// `keep_rows` false only counts (the send page's state needs no recipient list).
Result<SendSelectionResult> select_send_recipients(store::CampaignDoc& doc, const Filters& filters,
                                                   bool keep_rows = true);
// The same pass handing each chosen recipient to `take` instead of keeping them: the recipient is
// reused from row to row, so nothing grows with the list here. `recipients` stays empty.
using TakeRecipient = std::function<Result<void>(const SendRecipient&)>;
Result<SendSelectionResult> select_send_recipients_to(store::CampaignDoc& doc, const Filters& filters,
                                                      const TakeRecipient& take);

// The message's faults that forbid sending, as sentences in the interface language.
Result<std::vector<std::string>> presend_blockers(store::CampaignDoc& doc);
Result<std::vector<std::string>> message_merge_fields(store::CampaignDoc& doc);
std::vector<std::string> as_merge_tags(const std::vector<std::string>& names);

}  // namespace ruvarivedo::sending
