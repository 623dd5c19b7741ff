/*
 * Turns contacts read from a service into the staged table and stops a reading that grows too
 * large. ContactTable takes one contact at a time: it drops an empty or known address, numbers
 * repeated field names, opens columns for new names that carry a value, then writes the row. The
 * growth classes keep running totals between calls, so one object must follow one reading from its
 * first page to its last.
 */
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
  // The fields "Date", "Date", "Date_2" become "Date", "Date_2", "Date_2_2": the second takes the
  // free "_2", so the third, whose own name is now taken, starts numbering from its full name.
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

// Linear probing from the slot the hash's high half points to. The loop needs a zero slot to end
// on, which add guarantees by keeping the index at most half full.
bool ContactTable::seen(std::string_view lowered, std::uint64_t hash) const {
  if (rows_by_address_.empty()) return false;
  const std::size_t mask = rows_by_address_.size() - 1;
  const std::uint64_t tag = hash >> 32;
  for (std::size_t s = tag & mask; rows_by_address_[s]; s = (s + 1) & mask) {
    const std::uint64_t slot = rows_by_address_[s];
    // Only an address of the same hash is read back from its row (one in four billion, or a repeat).
    if ((slot >> 32) == tag && store::unicode_lower(table_.rows.cell(std::size_t(slot & 0xffffffffu) - 1, 0)) == lowered)
      return true;
  }
  return false;
}

void ContactTable::add(ContactRow c) {
  if (c.email.empty()) return;
  const std::string lowered = store::unicode_lower(c.email);
  const std::uint64_t hash = std::hash<std::string_view>{}(lowered);
  // A repeat is dropped before its fields are looked at, so it neither opens a column nor fills
  // gaps in the row kept first.
  if (seen(lowered, hash)) return;
  // Each slot is placed by the high half of its hash, which it holds: growing reads no row back.
  auto place = [this](std::uint64_t slot) {
    const std::size_t mask = rows_by_address_.size() - 1;
    std::size_t s = (slot >> 32) & mask;
    while (rows_by_address_[s]) s = (s + 1) & mask;
    rows_by_address_[s] = slot;
  };
  // The first contact makes 1024 slots. They serve 512 rows; for the next one, 513 * 2 = 1026
  // passes 1024 and the index doubles to 2048.
  if ((table_.rows.size() + 1) * 2 > rows_by_address_.size()) {  // at most half full
    std::vector<std::uint64_t> old;
    old.swap(rows_by_address_);
    rows_by_address_.assign(old.empty() ? 1024 : old.size() * 2, 0);
    for (std::uint64_t slot : old)
      if (slot) place(slot);
  }
  // The row is not written yet, so size() + 1 is the number it will have, counted from one.
  // Counting from one keeps a used slot from being 0, and seen subtracts it again.
  place((hash & 0xffffffff00000000ull) | std::uint64_t(table_.rows.size() + 1));
  number_repeated_names(c);
  for (const auto& [name, value] : c.fields) {
    if (value.empty() || base::equal_ignoring_ascii_case(name, "e-mail") || column_of_.contains(name)) continue;
    column_of_.emplace(name, table_.headers.size());
    table_.headers.push_back(name);
  }
  // These views point into c and are valid only until this call returns; each call resets them
  // before use.
  cells_.assign(table_.headers.size(), std::string_view());
  for (const auto& [name, value] : c.fields)
    if (auto it = column_of_.find(name); it != column_of_.end()) cells_[it->second] = value;
  table_.rows.begin_row();
  table_.rows.add_cell(c.email);
  for (std::size_t k = 1; k < cells_.size(); ++k) table_.rows.add_cell(cells_[k]);
}

std::optional<std::string> ContactGrowth::past_limits(const std::vector<ContactRow>& contacts, std::string_view label) {
  // seen_ outlives the call, so each contact is counted once as long as the vector only grows.
  // After restart the totals and names stay, and only the position goes back to zero.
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
      // The set stops growing one name past the column limit: that is enough to show the excess,
      // and endless new names cannot fill memory.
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
  // Both limits are inclusive: 100,000 entries pass and the next one stops the reading.
  if (entries_ <= pick_list_max_entries && text_bytes_ <= pick_list_max_text_bytes) return std::nullopt;
  return i18n::user_message("{service} renvoie une liste trop longue : lecture arrêtée.", {{"service", std::string(service)}});
}

}  // namespace ruvarivedo::connectors
