#pragma once
// The attachments dialog's bodies: the shared files stored in the campaign, the
// one-file-per-recipient pattern and the files put in the Cloud for the message. Each answers
// the attachments state {attachments, cloudFiles, info, personal}.
#include "campaign/bodies/body_frame.hpp"
#include "campaign/records/attachments_reply.hpp"
#include "campaign/records/cloud_records.hpp"
#include "campaign/records/message_records.hpp"
#include "campaign/records/row_args.hpp"

namespace ruvarivedo::bodies {

Result<records::AttachmentsState> attachments_list(DocCallContext& ctx);
// The files are read before the lock is taken; each refusal lands in `errors`, the others join.
Result<records::AttachmentsState> attachment_add(DocCallContext& ctx, records::PathsArgs&& a);
Result<records::AttachmentsState> attachment_rename(DocCallContext& ctx, records::AttachmentRenameArgs&& a);
Result<records::AttachmentsState> attachment_remove(DocCallContext& ctx, records::IdArg&& a);
// A copy handed to the desktop's viewer; answers null.
Result<std::nullptr_t> attachment_open(DocCallContext& ctx, records::IdArg&& a);
Result<records::AttachmentsState> personal_attachment_set(DocCallContext& ctx, records::PatternArgs&& a);
// The pattern guessed from one recipient's file, then set.
Result<records::AttachmentsState> personal_attachment_guess(DocCallContext& ctx, records::PathArg&& a);
// The state with `uploaded`: the public link of the file, noted among the campaign's Cloud files.
Result<records::AttachmentsState> api_cloud_upload(DocCallContext& ctx, records::PathArg&& a);
Result<records::AttachmentsState> cloud_file_forget(DocCallContext& ctx, records::UrlArgs&& a);

}  // namespace ruvarivedo::bodies
