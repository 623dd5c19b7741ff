// The row sub-commands of the grid, and undo and redo.
#include "campaign/bodies/row_bodies.hpp"
#include "campaign/commands/args.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/dispatcher.hpp"
#include "campaign/records/row_args.hpp"

namespace ruvarivedo::commands {
namespace {

using json = nlohmann::json;

Result<json> row_add(DocCallContext& ctx, json&&) { return bodies::row_add(ctx.doc); }
Result<json> row_update(DocCallContext& ctx, records::Update&& a) {
  return bodies::row_update(ctx.doc, a.id, a.field, a.value);
}
Result<json> rows_insert(DocCallContext& ctx, records::Insert&& a) {
  return bodies::rows_insert(ctx.doc, a.rows, a.source);
}
Result<json> rows_delete(DocCallContext& ctx, records::TargetArg&& a) { return bodies::rows_delete(ctx.doc, a.target); }
Result<json> rows_duplicate(DocCallContext& ctx, records::TargetArg&& a) {
  return bodies::rows_duplicate(ctx.doc, a.target);
}
Result<json> rows_highlight(DocCallContext& ctx, records::Highlight&& a) {
  return bodies::rows_highlight(ctx.doc, a.target, a.code);
}
Result<json> rows_purge(DocCallContext& ctx, records::Purge&& a) { return bodies::rows_purge(ctx.doc, a.stateName); }
Result<json> rows_set_value(DocCallContext& ctx, records::RowsSetValueArgs&& a) {
  return bodies::rows_set_value(ctx.doc, a.target, a.column, std::optional<std::string>(std::move(a.value)));
}
Result<json> rows_set_consent(DocCallContext& ctx, records::RowsSetConsentArgs&& a) {
  return bodies::rows_set_consent(ctx.doc, a.target, a.value, a.by);
}
Result<json> rows_set_sent(DocCallContext& ctx, records::RowsSetSentArgs&& a) {
  return bodies::rows_set_sent(ctx.doc, a.target, a.sent);
}
Result<json> rows_replace(DocCallContext& ctx, records::RowsReplaceArgs&& a) {
  return bodies::rows_replace(ctx.doc, a.target, a.spec, a.apply);
}
Result<json> rows_emails(DocCallContext& ctx, records::RowsEmailsArgs&& a) {
  return bodies::rows_emails(ctx.doc, a.target, a.domains);
}
Result<json> undo(DocCallContext& ctx, json&&) { return bodies::undo_redo(ctx.doc, "undo"); }
Result<json> redo(DocCallContext& ctx, json&&) { return bodies::undo_redo(ctx.doc, "redo"); }

}  // namespace

void add_row_blocks(Catalogue& c) {
  c.add("row_add", &row_add);
  c.add("row_update", &args_block<records::Update, row_update>);
  c.add("rows_insert", &args_block<records::Insert, rows_insert>);
  c.add("rows_delete", &args_block<records::TargetArg, rows_delete>);
  c.add("rows_duplicate", &args_block<records::TargetArg, rows_duplicate>);
  c.add("rows_highlight", &args_block<records::Highlight, rows_highlight>);
  c.add("rows_purge", &args_block<records::Purge, rows_purge>);
  c.add("rows_set_value", &args_block<records::RowsSetValueArgs, rows_set_value>);
  c.add("rows_set_consent", &args_block<records::RowsSetConsentArgs, rows_set_consent>);
  c.add("rows_set_sent", &args_block<records::RowsSetSentArgs, rows_set_sent>);
  c.add("rows_replace", &args_block<records::RowsReplaceArgs, rows_replace>);
  c.add("rows_emails", &args_block<records::RowsEmailsArgs, rows_emails>);
  c.add("undo", &undo);
  c.add("redo", &redo);
}

}  // namespace ruvarivedo::commands
