#pragma once
// The message as one recipient of the grid's current view will receive it: merge tags and
// functions filled, the message options applied, and the files that recipient would get. It
// reads the shown row only and writes nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/cmd_error.hpp"
#include "campaign/records/message_records.hpp"

namespace ruvarivedo::store {
struct CampaignDoc;
}

namespace ruvarivedo::message {

using MessagePreview = records::MessagePreview;

// Every tag whose key is in `values` replaced by its value, the others left exactly as written;
// inserted values are not scanned again.
std::string fill_merge_tags(std::string_view text, const std::unordered_map<std::string, std::string>& values);

// The recipient at `index` of the current view (past the end: the last one); nothing when the
// view is empty. `campaign` is the campaign's name, the default of the links' campaign parameter.
Result<std::optional<MessagePreview>> render_message_preview(store::CampaignDoc& doc, std::uint64_t index,
                                                             std::string_view campaign);

}  // namespace ruvarivedo::message
