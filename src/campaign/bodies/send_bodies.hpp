#pragma once
// The bodies of the send page: its state, the sending settings (filters, test addresses, tracking
// account, consent declaration), the batch plan preview, the cancellation of a scheduled sending,
// and the sending itself.
#include <nlohmann/json.hpp>

#include "base/cmd_error.hpp"
#include "campaign/bodies/doc_call_context.hpp"
#include "campaign/records/results_records.hpp"
#include "campaign/records/row_args.hpp"
#include "campaign/sending/send_loop.hpp"
#include "campaign/records/send_records.hpp"

namespace ruvarivedo::bodies {

Result<sending::SendState> send_state(DocCallContext& ctx);
Result<sending::InfoSendReply> filters_set(DocCallContext& ctx, sending::FiltersArg&& a);
Result<sending::InfoSendReply> test_addresses_set(DocCallContext& ctx, records::EmailsArg&& a);
Result<sending::InfoSendReply> tracking_set(DocCallContext& ctx, records::Tracking&& a);
Result<sending::InfoSendReply> consent_declare(DocCallContext& ctx, sending::ConsentDeclareArgs&& a);
Result<sending::InfoSendReply> scheduled_cancel(DocCallContext& ctx, sending::SendingIdArg&& a);
// The user's answer to the question that stopped a real sending: the sendings the service holds
// of the campaign go into its history as known, nobody marked.
Result<sending::InfoSendReply> send_elsewhere_answer(DocCallContext& ctx, sending::ElsewhereAnswerArg&& a);
Result<sending::BatchesPlanReply> batches_plan(DocCallContext& ctx, records::BatchesPlanArgs&& a);
// The hold on the campaign and the progress record first, then the tracking account, the lists,
// the look on the service and the loop.
Result<sending::SendReply> send_with_control(DocCallContext& ctx, sending::SendArg&& a, const sending::SendControl& control,
                                             const std::function<void(bool test)>& begin, const std::function<void()>& end);
// The same, reporting into the process-wide send progress and obeying send_cancel.
Result<sending::SendReply> send_campaign(DocCallContext& ctx, sending::SendArg&& a);

}  // namespace ruvarivedo::bodies
