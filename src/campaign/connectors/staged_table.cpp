#include "campaign/connectors/staged_table.hpp"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "base/ascii_case.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::connectors {
namespace {

// Gives each field of one contact a name of its own: a repeat takes the first free "_2", "_3" ...
void number_repeated_names(ContactRow& contact) {
  std::unordered_set<std::string> taken;
  for (auto& [name, value] : contact.fields) {
    if (taken.insert(name).second) continue;
    for (std::size_t n = 2;; ++n) {
      std::string candidate = name + "_" + std::to_string(n);
      if (taken.insert(candidate).second) {
        name = std::move(candidate);
        break;
      }
    }
  }
}

}  // namespace

StagedTable rows_to_table(std::string label, std::vector<ContactRow> contacts) {
  ContactTable table(std::move(label));
  for (auto& c : contacts) {
    table.add(std::move(c));
    c = ContactRow{};  // the contact's texts are in the table now
  }
  return std::move(table).take();
}

ContactTable::ContactTable(std::string label) {
  table_.rows.spill_past();
  table_.label = std::move(label);
  table_.headers.push_back("e-mail");
}

void ContactTable::add(ContactRow c) {
  if (c.email.empty() || !seen_.insert(store::unicode_lower(c.email)).second) return;
  number_repeated_names(c);
  for (const auto& [name, value] : c.fields) {
    if (value.empty() || base::equal_ignoring_ascii_case(name, "e-mail") || column_of_.contains(name)) continue;
    column_of_.emplace(name, table_.headers.size());
    table_.headers.push_back(name);
  }
  cells_.assign(table_.headers.size(), std::string_view());
  for (const auto& [name, value] : c.fields)
    if (auto it = column_of_.find(name); it != column_of_.end()) cells_[it->second] = value;
  table_.rows.begin_row();
  table_.rows.add_cell(c.email);
  for (std::size_t k = 1; k < cells_.size(); ++k) table_.rows.add_cell(cells_[k]);
}

std::optional<std::string> ContactGrowth::past_limits(const std::vector<ContactRow>& contacts, std::string_view label) {
  for (; seen_ < contacts.size(); ++seen_) {
    const ContactRow& c = contacts[seen_];
    if (c.email.empty()) continue;
    ++counts_.rows;
    ++counts_.filled_cells;
    counts_.text_bytes += c.email.size();
    counts_.long_cell = counts_.long_cell || store::over_cell_chars(c.email);
    for (const auto& [name, value] : c.fields) {
      if (value.empty()) continue;
      ++counts_.filled_cells;
      counts_.text_bytes += value.size();
      counts_.long_cell = counts_.long_cell || store::over_cell_chars(value) || store::over_cell_chars(name);
      if (names_.size() <= store::max_sheet_columns) names_.insert(name);
    }
  }
  counts_.columns = names_.size() + 1;
  auto fault = store::counts_past_limits(counts_);
  if (!fault) return std::nullopt;
  return staged_limit_message(label, std::move(*fault));
}

std::optional<std::string> StagedGrowth::past_limits(const StagedTable& table) {
  auto fault = growth_.past_limits(table);
  if (!fault) return std::nullopt;
  return staged_limit_message(table.label, std::move(*fault));
}

std::string staged_limit_message(std::string_view label, std::string fault) {
  return i18n::user_message("Lecture de « {label} » impossible : {e}", {{"label", std::string(label)}, {"e", std::move(fault)}});
}

void PickListGrowth::add(std::initializer_list<std::string_view> texts) {
  ++entries_;
  for (auto t : texts) text_bytes_ += t.size();
}

std::optional<std::string> PickListGrowth::past_limits(std::string_view service) const {
  if (entries_ <= pick_list_max_entries && text_bytes_ <= pick_list_max_text_bytes) return std::nullopt;
  return i18n::user_message("{service} renvoie une liste trop longue : lecture arrêtée.", {{"service", std::string(service)}});
}

}  // namespace ruvarivedo::connectors
