#pragma once
// The campaign's side of the account sub-commands: the check of a sending-domain name before the
// API is asked to add it, and the marking of the sendings cancelled on the server.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/bodies/doc_call_context.hpp"
#include "campaign/records/doc_info.hpp"
#include "campaign/records/message_records.hpp"

namespace ruvarivedo::bodies {

// Trimmed, final dots removed, lower-cased: the name the API is given, or the refusal naming the
// text as typed (trimmed only).
Result<std::string> check_domain_name(std::string_view typed);

// Marks "cancelled" the sendings of the open campaign whose API numbers are given, and answers the
// refreshed document information.
Result<records::DocInfo> mark_scheduled_cancelled(DocCallContext& ctx, const std::vector<std::int64_t>& api_ids);

// The open campaign's batches setting, for the credit check (the defaults when it has none).
Result<records::Batches> batches_for_check(DocCallContext& ctx);

}  // namespace ruvarivedo::bodies
