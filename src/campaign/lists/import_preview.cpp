#include "campaign/lists/import_preview.hpp"

#include <array>

#include "campaign/store/consent.hpp"
#include "campaign/store/email_address.hpp"
#include "campaign/store/merge_keys.hpp"
#include "base/unicode_text.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

constexpr std::array<std::string_view, 7> email_keys = {"mail",         "email",         "e_mail",        "courriel",
                                                        "adresse_mail", "adresse_email", "adresse_e_mail"};

bool valid_address(std::string_view cell) { return !store::check_email_syntax(base::trim_unicode_space(cell)); }

}  // namespace

std::vector<records::ImportTarget> propose_mapping(const ImportTable& table, const std::vector<store::Column>& columns) {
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
    auto same = std::find_if(columns.begin(), columns.end(), [&](const store::Column& c) { return c.merge_key == key; });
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
    bool any = false;
    for (std::size_t r = 0; r < table.rows.size() && !any; ++r) any = !is_blank(table.cell(r, c));
    if (!any) mapping[c] = records::TargetIgnore{};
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

records::ImportPreview preview_of(const ImportTable& table, std::vector<records::ImportTarget> mapping) {
  records::ImportPreview p;
  p.headers = table.headers;
  const std::size_t sample = std::min<std::size_t>(table.rows.size(), 20);
  for (std::size_t r = 0; r < sample; ++r) {
    auto& row = p.sample.emplace_back();
    for (std::size_t c = 0; c < table.width(); ++c) row.emplace_back(table.cell(r, c));
  }
  for (std::size_t r = 0; r < table.rows.size(); ++r) p.totalRows += !table.blank_row(r);
  p.mapping = std::move(mapping);
  p.header = table.header;
  if (table.delimiter) p.delimiter = static_cast<char32_t>(static_cast<unsigned char>(*table.delimiter));
  p.encoding = table.encoding;
  p.sheets = table.sheets;
  p.sheet = table.sheet;
  p.emailsOnly = table.emails_only;
  return p;
}

Result<records::ImportPreview> build_import_preview(store::sqlite::Connection& conn, const records::Source& source,
                                                    const store::SourceTable* pending) {
  auto table = read_import_source(source, pending);
  if (!table) return std::unexpected(table.error());
  auto columns = store::list_columns(conn);
  if (!columns) return std::unexpected(columns.error());
  auto mapping = propose_mapping(*table, *columns);
  return preview_of(*table, std::move(mapping));
}

}  // namespace ruvarivedo::lists
