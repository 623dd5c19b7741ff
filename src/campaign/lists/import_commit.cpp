#include "campaign/lists/import_commit.hpp"

#include <map>

#include "campaign/store/columns.hpp"
#include "campaign/store/consent.hpp"
#include "campaign/store/grid_view.hpp"
#include "campaign/store/merge_keys.hpp"
#include "campaign/store/recipient_states.hpp"
#include "campaign/store/row_editing.hpp"
#include "campaign/store/sqlite.hpp"
#include "base/unicode_text.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

// Rows go to the store in slices: a million-row file never becomes a million records at once.
constexpr std::size_t insert_slice = 20000;

// The mapping follows the headers when the source holds the same headers in another order.
void follow_moved_columns(std::vector<records::ImportTarget>& mapping, const std::vector<std::string>& now,
                          const std::optional<std::vector<std::string>>& before) {
  if (!before || *before == now || before->size() != now.size() || mapping.size() != now.size()) return;
  std::multimap<std::string_view, std::size_t> at;
  for (std::size_t i = 0; i < before->size(); ++i) at.emplace((*before)[i], i);
  std::vector<records::ImportTarget> moved(now.size());
  for (std::size_t j = 0; j < now.size(); ++j) {
    auto it = at.find(now[j]);
    if (it == at.end()) return;  // not the same columns: matched by position
    moved[j] = mapping[it->second];
    at.erase(it);
  }
  mapping = std::move(moved);
}

}  // namespace

Result<CommitOutcome> commit_import(store::CampaignDoc& doc, const records::Source& source,
                                    const store::SourceTable* pending, std::vector<records::ImportTarget> mapping,
                                    const std::optional<std::vector<std::string>>& preview_headers) {
  auto read = read_import_source(source, pending);
  if (!read) return std::unexpected(read.error());
  ImportTable& table = *read;
  follow_moved_columns(mapping, table.headers, preview_headers);
  if (mapping.size() != table.width())
    return std::unexpected(cmd_error("La source a changé depuis l'aperçu : relancez l'import."));

  std::optional<std::size_t> email_col, consent_col;
  std::size_t consents = 0;
  for (std::size_t c = 0; c < mapping.size(); ++c) {
    if (std::holds_alternative<records::TargetEmail>(mapping[c]) && !email_col) email_col = c;
    if (std::holds_alternative<records::TargetConsent>(mapping[c])) consent_col = c, ++consents;
  }
  if (!email_col) return std::unexpected(cmd_error("Indiquez quelle colonne contient l'adresse e-mail."));
  if (consents >= 2)
    return std::unexpected(cmd_error("Une seule colonne de la source peut donner le consentement au suivi."));

  CommitOutcome out;
  out.label = table.label;
  if (consent_col)
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
      std::string_view cell = base::trim_unicode_space(table.cell(r, *consent_col));
      if (!cell.empty() && store::parse_consent_value(cell) == store::ConsentValue::unknown) ++out.report.consentUnreadable;
    }

  // Every new column is checked before anything is written.
  std::vector<std::pair<std::string, std::string>> new_keys;  // merge key, trimmed label
  for (const auto& t : mapping) {
    const auto* n = std::get_if<records::TargetNewColumn>(&t);
    if (!n) continue;
    auto checked = store::check_column_label(doc.conn, n->label, std::nullopt);
    if (!checked) return std::unexpected(checked.error());
    for (const auto& [key, label] : new_keys)
      if (key == checked->merge_key)
        return std::unexpected(cmd_error("Deux colonnes à créer portent le même nom : « {first} » et « {second} ». "
                                         "Renommez l'une ou associez-la à une colonne existante.",
                                         {{"first", label}, {"second", checked->label}}));
    new_keys.emplace_back(checked->merge_key, checked->label);
  }

  auto before = store::count_recipients_by_state(doc.conn);
  if (!before) return std::unexpected(before.error());

  // The columns and the rows land together, or not at all.
  const std::size_t view_size = doc.view_ids.size();
  const std::optional<std::string> step = doc.pending_label;
  auto tx = store::sqlite::Transaction::begin(doc.conn);
  if (!tx) return std::unexpected(store::campaign_file_error(tx.error()));
  auto undo_view = [&] { doc.view_ids.resize(std::min(doc.view_ids.size(), view_size)); };

  std::vector<std::optional<std::int64_t>> column_of(mapping.size());
  bool made_columns = false;
  for (std::size_t c = 0; c < mapping.size(); ++c) {
    if (const auto* t = std::get_if<records::TargetColumn>(&mapping[c])) {
      column_of[c] = t->id;
    } else if (const auto* n = std::get_if<records::TargetNewColumn>(&mapping[c])) {
      auto made = store::add_column(doc, n->label);
      if (!made) return std::unexpected(made.error());
      made_columns = true;
      column_of[c] = made->id;
      out.report.newColumns.push_back(made->label);
      mapping[c] = records::TargetColumn{made->id};
    }
  }
  // Making a column starts the history afresh; the rows that follow are still this step's.
  if (made_columns) doc.pending_label = step;

  std::vector<records::RowIn> slice;
  slice.reserve(std::min(insert_slice, table.rows.size()));
  auto flush = [&]() -> Result<void> {
    if (slice.empty()) return {};
    auto ids = store::insert_recipients(doc, slice, out.label);
    if (!ids) return std::unexpected(ids.error());
    out.report.added += ids->size();
    slice.clear();
    return {};
  };
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    if (table.blank_row(r)) {
      ++out.report.skippedEmpty;
      continue;
    }
    records::RowIn row;
    row.email = std::string(base::trim_unicode_space(table.cell(r, *email_col)));
    for (std::size_t c = 0; c < mapping.size(); ++c) {
      if (!column_of[c]) continue;
      std::string_view cell = base::trim_unicode_space(table.cell(r, c));
      if (!cell.empty()) row.values.emplace_back(*column_of[c], std::string(cell));
    }
    if (consent_col) {
      auto v = store::parse_consent_value(table.cell(r, *consent_col));
      if (v == store::ConsentValue::yes) row.consent = true, ++out.report.consentYes;
      if (v == store::ConsentValue::no) row.consent = false;
    }
    slice.push_back(std::move(row));
    if (slice.size() == insert_slice)
      if (auto f = flush(); !f) return undo_view(), std::unexpected(f.error());
  }
  if (auto f = flush(); !f) return undo_view(), std::unexpected(f.error());
  if (auto c = tx->commit(); !c) return undo_view(), std::unexpected(store::campaign_file_error(c.error()));

  if (auto r = store::refresh_view_ids(doc); !r) return std::unexpected(r.error());
  auto after = store::count_recipients_by_state(doc.conn);
  if (!after) return std::unexpected(after.error());
  out.report.invalid = after->invalid - before->invalid;
  out.report.duplicate = after->duplicate - before->duplicate;
  for (std::size_t c = 0; c < mapping.size(); ++c) out.resolved.emplace_back(table.headers[c], mapping[c]);
  return out;
}

}  // namespace ruvarivedo::lists
