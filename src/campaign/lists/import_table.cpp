#include "campaign/lists/import_table.hpp"

#include "base/unicode_text.hpp"
#include "campaign/store/email_address.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

void name_headers(std::vector<std::string>& headers, std::size_t width) {
  if (headers.size() < width) headers.resize(width);
  for (std::size_t i = 0; i < headers.size(); ++i) {
    std::string_view trimmed = base::trim_unicode_space(headers[i]);
    // Not translated: the position names a column the same way in both languages.
    headers[i] = trimmed.empty() ? "Colonne " + std::to_string(i + 1) : std::string(trimmed);
  }
}

}  // namespace

bool is_blank(std::string_view text) { return base::trim_unicode_space(text).empty(); }

bool ImportTable::blank_row(std::size_t r) const {
  const std::size_t n = rows.row_size(r);
  for (std::size_t c = 0; c < n; ++c)
    if (!is_blank(rows.cell(r, c))) return false;
  return true;
}

ShapedRows take_header_row(store::CellRows records, HeaderChoice choice, std::size_t min_width) {
  ShapedRows out;
  bool header = false;
  if (choice) {
    header = *choice;
  } else if (!records.empty()) {
    header = true;
    for (std::size_t c = 0; c < records.row_size(0); ++c)
      if (!store::check_email_syntax(base::trim_unicode_space(records.cell(0, c)))) header = false;
  }
  const std::size_t width = std::max(records.widest(), min_width);
  if (header && !records.empty()) out.headers = records.take_first_row();
  name_headers(out.headers, width);
  out.rows = std::move(records);
  out.header = header;
  return out;
}

ImportTable finish_source_table(store::SourceTable table) {
  ImportTable out;
  const std::size_t width = std::max(table.headers.size(), table.rows.widest());
  out.headers = std::move(table.headers);
  name_headers(out.headers, width);
  out.rows = std::move(table.rows);
  out.label = std::move(table.label);
  out.header = true;
  return out;
}

}  // namespace ruvarivedo::lists
