#pragma once
// Find and replace in the address or the user columns of a target's rows. The text to find and
// the replacement are literal; the preview runs the same code and writes nothing.
#include "base/cmd_error.hpp"
#include "campaign/records/grid_records.hpp"
#include "campaign/records/targets.hpp"
#include "campaign/records/view_records.hpp"
#include "campaign/store/file/doc.hpp"

namespace ruvarivedo::store {

// Rows are read and changed this many ids at a time.
inline constexpr std::size_t replace_chunk_size = 500;

Result<records::ReplaceResult> replace_in_rows(CampaignDoc& doc, const records::Target& target,
                                               const records::Replace& spec, bool apply);

}  // namespace ruvarivedo::store
