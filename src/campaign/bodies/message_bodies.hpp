#pragma once
// The message step's bodies: the message fields, what the editor saved and its start data, the
// message options, the preview and the merge functions. None changes a recipient row, so none
// opens an undo step.
#include <optional>

#include "campaign/bodies/body_frame.hpp"
#include "campaign/records/message_records.hpp"
#include "campaign/records/results_records.hpp"
#include "campaign/records/row_args.hpp"

namespace ruvarivedo::bodies {

// The information alone.
Result<records::DocInfo> message_set(DocCallContext& ctx, records::MessageArg&& a);
// A message saved by the editor for another campaign than the open one is refused.
Result<records::DocInfo> editor_saved(DocCallContext& ctx, records::Saved&& a);
// What the editor starts from: the message, its merge fields and, for a converted campaign, its
// earlier form.
Result<records::EditorInit> editor_init(DocCallContext& ctx);
// {defaultCampaign, options, utmLocked}: the links' parameters lock once a real sending went out.
Result<records::MessageOptionsReply> message_options_get(DocCallContext& ctx);
Result<records::DocInfo> message_options_set(DocCallContext& ctx, records::MessageOptionsSetArgs&& a);
Result<std::optional<records::MessagePreview>> message_preview(DocCallContext& ctx, records::IndexArgs&& a);
// Opens a shared attachment (`id`) or the recipient's own file with the desktop's viewer.
Result<std::nullptr_t> preview_attachment_open(DocCallContext& ctx, records::PreviewOpenArgs&& a);

Result<std::vector<records::MergeFunction>> functions_get(DocCallContext& ctx);
Result<records::DocInfo> functions_set(DocCallContext& ctx, records::FunctionsSetArgs&& a);
// How many recipients the rules match.
Result<std::uint64_t> functions_count(DocCallContext& ctx, records::FunctionsCountArgs&& a);

}  // namespace ruvarivedo::bodies
