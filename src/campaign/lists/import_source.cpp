/*
 * Reads any kind of import source into one ImportTable by visiting the source variant. Pasted text
 * comes back as its reader made it; CSV and Excel records pass through take_header_row; contacts,
 * vCards and staged rows go through finish_source_table, which treats their headers as already
 * separate. The synchronisation entry point runs the same reading, so a column without a name gets
 * the same positional name there as in the preview.
 */
#include "campaign/lists/import_source.hpp"

#include "base/try.hpp"
#include "campaign/lists/campaign_reader.hpp"
#include "campaign/lists/csv_file.hpp"
#include "campaign/lists/paste_reader.hpp"
#include "campaign/lists/source_file.hpp"
#include "campaign/lists/vcard_reader.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

Result<ImportTable> read_csv(const records::SourceCsv& s) {
  const std::filesystem::path path(s.path);
  auto csv = TRY(CsvFile::open(path, s.encoding, s.delimiter));
  store::CellRows records;
  TRY(csv.read_rest(records));
  return csv_import_table(csv, take_header_row(std::move(records), s.header), path);
}

Result<ImportTable> read_excel(const records::SourceExcel& s) {
  const std::filesystem::path path(s.path);
  auto sheet = TRY(read_workbook(path, s.sheet));
  // The sheet's own width is the minimum: a header row of 3 cells in a sheet 5 wide still gives 5
  // headers, the last two named by position.
  auto shaped = take_header_row(std::move(sheet.records), s.header, sheet.width);
  return workbook_import_table(path, sheet, std::move(shaped));
}

Result<ImportTable> finished(Result<store::SourceTable> table) {
  return finish_source_table(TRY(std::move(table)));
}

}  // namespace

// Moves the sheet names out of `sheet`, so the caller must not count on them afterwards. Encoding
// and delimiter stay unset.
ImportTable workbook_import_table(const std::filesystem::path& path, SheetData& sheet, ShapedRows shaped) {
  ImportTable table;
  table.headers = std::move(shaped.headers);
  table.rows = std::move(shaped.rows);
  table.header = shaped.header;
  table.label = source_file_label(path);
  table.sheets = std::move(sheet.sheets);
  table.sheet = std::move(sheet.sheet);
  return table;
}

Result<ImportTable> read_import_source(const records::Source& source, const store::SourceTable* pending) {
  return std::visit(
      [&](const auto& s) -> Result<ImportTable> {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, records::SourcePaste>) {
          return read_pasted_text(s.text);
        } else if constexpr (std::is_same_v<S, records::SourceCsv>) {
          return read_csv(s);
        } else if constexpr (std::is_same_v<S, records::SourceExcel>) {
          return read_excel(s);
        } else if constexpr (std::is_same_v<S, records::SourceCampaign>) {
          return finished(read_campaign_contacts(s.path));
        } else if constexpr (std::is_same_v<S, records::SourceVcard>) {
          return finished(read_vcard_file(s.path));
        } else {
          if (!pending)
            return std::unexpected(cmd_error("Les données à importer ne sont plus disponibles : relancez l'import."));
          // finish_source_table takes its table by value, so it works on a copy and the staged
          // table can be read again.
          return finish_source_table(*pending);
        }
      },
      source);
}

Result<store::SourceTable> read_source_for_sync(const records::Source& source, const store::SourceTable* pending) {
  auto table = TRY(read_import_source(source, pending));
  return store::SourceTable{std::move(table.label), std::move(table.headers), std::move(table.rows)};
}

}  // namespace ruvarivedo::lists
