#pragma once
// The account sub-commands, through the maker's API: the user, its lists, senders, sending
// domains and scheduled sendings. Most answer the API's JSON unchanged (the front end reads what
// it needs); the address and the domain name are checked before any request, and the
// cancellation of scheduled sendings reports each refusal in words. Beside them, the campaign's
// side: the marking of the sendings cancelled on the server.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/bodies/doc_call_context.hpp"
#include "campaign/bodies/body_frame.hpp"
#include "campaign/records/account_records.hpp"
#include "campaign/records/doc_info.hpp"
#include "campaign/records/message_records.hpp"
#include "campaign/records/passed_replies.hpp"
#include "campaign/records/row_args.hpp"

namespace ruvarivedo::bodies {

// Trimmed, final dots removed, lower-cased: the name the API is given, or the refusal naming the
// text as typed (trimmed only).
Result<std::string> check_domain_name(std::string_view typed);

// Marks "cancelled" the sendings of the open campaign whose API numbers are given, and answers the
// refreshed document information.
Result<records::DocInfo> mark_scheduled_cancelled(DocCallContext& ctx, const std::vector<std::int64_t>& api_ids);

// The open campaign's batches setting, for the credit check (the defaults when it has none).
Result<records::Batches> batches_for_check(DocCallContext& ctx);

// The API's answer as it is.
Result<records::ServerReply> api_user(DocCallContext& ctx);
Result<records::ServerReply> api_lists(DocCallContext& ctx);
Result<records::ServerReply> api_senders(DocCallContext& ctx);
Result<records::ServerReply> api_sender_add(DocCallContext& ctx, records::Email&& a);
Result<records::ServerReply> api_sender_remove(DocCallContext& ctx, records::Email&& a);
Result<records::ServerReply> api_domains(DocCallContext& ctx);
Result<records::ServerReply> api_domains_reserved(DocCallContext& ctx);
Result<records::ServerReply> api_domain_add(DocCallContext& ctx, records::DomainArg&& a);
Result<records::ServerReply> api_domain_remove(DocCallContext& ctx, records::DomainArg&& a);
Result<records::ServerReply> api_domain_refresh(DocCallContext& ctx, records::DomainArg&& a);
Result<records::ServerReply> api_domain_tracking(DocCallContext& ctx, records::DomainTrackingArgs&& a);
Result<records::ServerReply> api_scheduled(DocCallContext& ctx);
// {cancelled, errors, info}: one request per sending; a refusal is reported and the others still go.
Result<records::ScheduledCancelReply> api_scheduled_cancel(DocCallContext& ctx, records::SendingIdsArgs&& a);
// The API's credit answer with `Batches`, the plan of the sending as it will be made.
Result<records::ServerReply> api_check(DocCallContext& ctx, records::CheckArg&& a);

}  // namespace ruvarivedo::bodies
