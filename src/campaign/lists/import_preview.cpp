#include "campaign/lists/import_preview.hpp"

#include <array>

#include "base/try.hpp"
#include "campaign/lists/csv_file.hpp"
#include "campaign/lists/workbook.hpp"
#include "campaign/lists/source_file.hpp"
#include "campaign/store/recipients/consent.hpp"
#include "campaign/store/recipients/email_address.hpp"
#include "campaign/store/recipients/merge_keys.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

constexpr std::array<std::string_view, 7> email_keys = {"mail",         "email",         "e_mail",        "courriel",
                                                        "adresse_mail", "adresse_email", "adresse_e_mail"};

bool valid_address(std::string_view cell) { return !store::check_email_syntax(trim_cell(cell)); }

// The rows a preview looks at: those it shows, and those the address column is guessed from.
constexpr std::size_t looked_at_rows = 200;

using TalliedTable = PreviewTable;

// A CSV file read through once without keeping its rows: the first ones, counted with the others.
Result<TalliedTable> read_csv_head(const records::SourceCsv& s) {
  const std::filesystem::path path(s.path);
  auto csv = TRY(CsvFile::open(path, s.encoding, s.delimiter));
  store::CellRows head;
  std::vector<std::string_view> cells;
  // One more than looked at: the first record may be the header row.
  while (head.size() < looked_at_rows + 1 && TRY(csv.next(cells))) {
    head.begin_row();
    for (auto c : cells) head.add_cell(c);
  }
  RowTally rest;
  std::size_t widest = head.widest();
  while (TRY(csv.next(cells))) {
    rest.add(cells);
    widest = std::max(widest, cells.size());
  }
  auto shaped = take_header_row(std::move(head), s.header, widest);
  TalliedTable out;
  out.tally = tally_rows(shaped.rows);
  out.tally.add(rest);
  out.table = csv_import_table(csv, std::move(shaped), path);
  return out;
}

// A workbook sheet read through once: its first rows kept (in a block of at least those looked
// at), the others only counted. A sheet out of reading order is read again whole.
Result<TalliedTable> read_sheet_head(const records::SourceExcel& s) {
  const std::filesystem::path path(s.path);
  store::CellRows head;
  bool have_head = false;
  RowTally rest;  // columns from column A
  RowBlocks blocks;
  blocks.rows = looked_at_rows + 1;
  blocks.take = [&](store::CellRows& rows) {
    if (!have_head) {
      head = std::move(rows), have_head = true;
    } else {
      rest.add(tally_rows(rows));
    }
    return true;
  };
  auto sheet = TRY(read_workbook(path, s.sheet, &blocks));
  if (blocks.unordered) {
    TalliedTable out;
    out.table = TRY(read_import_source(records::Source(s), nullptr));
    out.tally = tally_rows(out.table.rows);
    return out;
  }
  if (have_head)
    rest.add(tally_rows(sheet.records));
  else
    head = std::move(sheet.records);
  shift_columns(head, sheet.first_column);
  auto& filled = rest.filled_columns;
  filled.erase(filled.begin(), filled.begin() + static_cast<std::ptrdiff_t>(std::min(filled.size(), sheet.first_column)));
  auto shaped = take_header_row(std::move(head), s.header, sheet.width);
  TalliedTable out;
  out.tally = tally_rows(shaped.rows);
  out.tally.add(rest);
  out.table = workbook_import_table(path, sheet, std::move(shaped));
  return out;
}

}  // namespace

std::vector<records::ImportTarget> propose_mapping(const ImportTable& table, const RowTally& tally,
                                                   const std::vector<store::Column>& columns) {
  std::vector<records::ImportTarget> mapping;
  bool email_found = false, consent_found = false;
  for (const auto& header : table.headers) {
    const std::string key = store::to_merge_key(header);
    if (!email_found && std::find(email_keys.begin(), email_keys.end(), key) != email_keys.end()) {
      mapping.emplace_back(records::TargetEmail{});
      email_found = true;
      continue;
    }
    if (!consent_found && store::is_consent_column_name(header)) {
      mapping.emplace_back(records::TargetConsent{});
      consent_found = true;
      continue;
    }
    auto same = std::find_if(columns.begin(), columns.end(), [&](const store::Column& c) { return c.mergeKey == key; });
    if (same != columns.end())
      mapping.emplace_back(records::TargetColumn{same->id});
    else
      mapping.emplace_back(records::TargetNewColumn{header});
  }

  // No header named the address: the column holding most addresses among the first 200 rows
  // (the rightmost on a tie).
  if (!email_found && table.width() > 0) {
    const std::size_t rows = std::min<std::size_t>(table.rows.size(), 200);
    std::size_t best = 0, best_count = 0;
    for (std::size_t c = 0; c < table.width(); ++c) {
      std::size_t count = 0;
      for (std::size_t r = 0; r < rows; ++r) count += valid_address(table.cell(r, c));
      if (count >= best_count) best = c, best_count = count;
    }
    if (best_count >= 1) mapping[best] = records::TargetEmail{};
  }

  // A new column with nothing in it is not worth creating.
  for (std::size_t c = 0; c < mapping.size(); ++c) {
    if (!std::holds_alternative<records::TargetNewColumn>(mapping[c])) continue;
    if (c >= tally.filled_columns.size() || !tally.filled_columns[c]) mapping[c] = records::TargetIgnore{};
  }
  // Nothing the commit would refuse: a new column named as the system's own fields (a second
  // "email" header) or named like a new column on its left is not proposed.
  std::vector<std::string> new_keys;
  for (auto& target : mapping) {
    const auto* n = std::get_if<records::TargetNewColumn>(&target);
    if (!n) continue;
    auto checked = store::check_label_text(n->label);
    if (!checked || std::find(new_keys.begin(), new_keys.end(), checked->merge_key) != new_keys.end()) {
      target = records::TargetIgnore{};
      continue;
    }
    new_keys.push_back(checked->merge_key);
  }
  // One source column per existing column: the leftmost.
  for (std::size_t c = 0; c < mapping.size(); ++c) {
    auto* t = std::get_if<records::TargetColumn>(&mapping[c]);
    if (!t) continue;
    for (std::size_t d = c + 1; d < mapping.size(); ++d) {
      auto* u = std::get_if<records::TargetColumn>(&mapping[d]);
      if (u && u->id == t->id) mapping[d] = records::TargetIgnore{};
    }
  }
  return mapping;
}

records::ImportPreview preview_of(const ImportTable& table, const RowTally& tally,
                                  std::vector<records::ImportTarget> mapping) {
  std::vector<std::vector<std::string>> sample(std::min<std::size_t>(table.rows.size(), 20));
  for (std::size_t r = 0; r < sample.size(); ++r)
    for (std::size_t c = 0; c < table.width(); ++c) sample[r].emplace_back(table.cell(r, c));
  std::optional<char32_t> delimiter;
  if (table.delimiter) delimiter = static_cast<char32_t>(static_cast<unsigned char>(*table.delimiter));
  return records::ImportPreview{.headers = table.headers,
                                .sample = std::move(sample),
                                .totalRows = tally.filled_rows,
                                .mapping = std::move(mapping),
                                .header = table.header,
                                .delimiter = delimiter,
                                .encoding = table.encoding,
                                .sheets = table.sheets,
                                .sheet = table.sheet,
                                .emailsOnly = table.emails_only};
}

Result<PreviewTable> read_preview_table(const records::Source& source, const store::SourceTable* pending) {
  if (const auto* csv = std::get_if<records::SourceCsv>(&source)) return read_csv_head(*csv);
  if (const auto* excel = std::get_if<records::SourceExcel>(&source)) return read_sheet_head(*excel);
  PreviewTable table;
  table.table = TRY(read_import_source(source, pending));
  table.tally = tally_rows(table.table.rows);
  return table;
}

Result<records::ImportPreview> preview_of_table(store::sqlite::Connection& conn, const PreviewTable& table) {
  auto columns = TRY(store::list_columns(conn));
  auto mapping = propose_mapping(table.table, table.tally, columns);
  return preview_of(table.table, table.tally, std::move(mapping));
}

Result<records::ImportPreview> build_import_preview(store::sqlite::Connection& conn, const records::Source& source,
                                                    const store::SourceTable* pending) {
  return preview_of_table(conn, TRY(read_preview_table(source, pending)));
}

}  // namespace ruvarivedo::lists
