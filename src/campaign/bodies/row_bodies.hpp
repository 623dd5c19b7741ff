#pragma once
// Editing the recipient rows from the grid, and undoing and redoing those edits.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "campaign/bodies/body_frame.hpp"
#include "campaign/records/info_replies.hpp"
#include "campaign/records/row_args.hpp"

namespace ruvarivedo::bodies {

// {info, ids, index}
Result<records::RowsResult> row_add(DocCallContext& ctx);
Result<records::RowsResult> rows_insert(DocCallContext& ctx, records::Insert&& a);
Result<records::RowsResult> rows_duplicate(DocCallContext& ctx, records::TargetArg&& a);

// The information alone.
Result<records::DocInfo> row_update(DocCallContext& ctx, records::Update&& a);
Result<records::DocInfo> rows_delete(DocCallContext& ctx, records::TargetArg&& a);
Result<records::DocInfo> rows_highlight(DocCallContext& ctx, records::Highlight&& a);

// {info, removed}
Result<records::InfoRemoved> rows_purge(DocCallContext& ctx, records::Purge&& a);
// {changed, info}
Result<records::InfoChanged> rows_set_value(DocCallContext& ctx, records::RowsSetValueArgs&& a);
// A consent given to rows that had none is also recorded as a declaration by `by`.
Result<records::InfoChanged> rows_set_consent(DocCallContext& ctx, records::RowsSetConsentArgs&& a);
Result<records::InfoChanged> rows_set_sent(DocCallContext& ctx, records::RowsSetSentArgs&& a);
// {info, report}: with `apply` false only counts what would change.
Result<records::ReplaceReply> rows_replace(DocCallContext& ctx, records::RowsReplaceArgs&& a);
// The addresses (or "*@domain" patterns) of the target's valid rows, each once.
Result<std::vector<std::string>> rows_emails(DocCallContext& ctx, records::RowsEmailsArgs&& a);

// The last step undone, or the last undone step replayed. {info, label}
Result<records::UndoReply> undo(DocCallContext& ctx);
Result<records::UndoReply> redo(DocCallContext& ctx);

}  // namespace ruvarivedo::bodies
