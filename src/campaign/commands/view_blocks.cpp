// The grid's sub-commands: view, windows of rows, user columns and highlight names.
#include "campaign/bodies/view_bodies.hpp"
#include "campaign/commands/args.hpp"
#include "campaign/commands/blocks.hpp"
#include "campaign/commands/dispatcher.hpp"
#include "campaign/records/row_args.hpp"

namespace ruvarivedo::commands {
namespace {

using json = nlohmann::json;

struct ColumnValuesArgs {
  std::int64_t column = 0;
};
constexpr auto describe(args::Of<ColumnValuesArgs>) {
  return args::record("V", args::req("column", &ColumnValuesArgs::column));
}

Result<json> view_set(DocCallContext& ctx, records::Spec&& a) { return bodies::view_set(ctx.doc, a.spec); }
Result<json> view_rows(DocCallContext& ctx, records::Window&& a) { return bodies::view_rows(ctx.doc, a.offset, a.limit); }
Result<json> view_ids(DocCallContext& ctx, records::Window&& a) { return bodies::view_ids(ctx.doc, a.offset, a.limit); }
Result<json> view_index(DocCallContext& ctx, records::IdNum&& a) { return bodies::view_index(ctx.doc, a.id); }
Result<json> column_add(DocCallContext& ctx, records::Label&& a) { return bodies::column_add(ctx.doc, a.label); }
Result<json> column_rename(DocCallContext& ctx, records::Rename&& a) {
  return bodies::column_rename(ctx.doc, a.id, a.label);
}
Result<json> column_delete(DocCallContext& ctx, records::IdNum&& a) { return bodies::column_delete(ctx.doc, a.id); }
Result<json> columns_reorder(DocCallContext& ctx, records::Order&& a) {
  return bodies::columns_reorder(ctx.doc, a.order);
}
Result<json> column_width(DocCallContext& ctx, records::Width&& a) {
  return bodies::column_width(ctx.doc, a.id, a.width);
}
Result<json> column_values(DocCallContext& ctx, ColumnValuesArgs&& a) {
  return bodies::column_values(ctx.doc, a.column);
}
Result<json> highlight_label_set(DocCallContext& ctx, records::HlLabel&& a) {
  return bodies::highlight_label_set(ctx.doc, a.code, a.label);
}

}  // namespace

void add_view_blocks(Catalogue& c) {
  c.add("view_set", &args_block<records::Spec, view_set>);
  c.add("view_rows", &args_block<records::Window, view_rows>);
  c.add("view_ids", &args_block<records::Window, view_ids>);
  c.add("view_index", &args_block<records::IdNum, view_index>);
  c.add("column_add", &args_block<records::Label, column_add>);
  c.add("column_rename", &args_block<records::Rename, column_rename>);
  c.add("column_delete", &args_block<records::IdNum, column_delete>);
  c.add("columns_reorder", &args_block<records::Order, columns_reorder>);
  c.add("column_width", &args_block<records::Width, column_width>);
  c.add("column_values", &args_block<ColumnValuesArgs, column_values>);
  c.add("highlight_label_set", &args_block<records::HlLabel, highlight_label_set>);
}

}  // namespace ruvarivedo::commands
