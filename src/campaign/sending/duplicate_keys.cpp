#include "campaign/sending/duplicate_keys.hpp"

#include <algorithm>
#include <functional>

#include "base/try.hpp"
#include "campaign/store/file/db_result.hpp"

namespace ruvarivedo::sending {
namespace {

// The valid rows are those whose syntax is right, as the selection counts them.
constexpr std::string_view earlier_valid_key_sql =
    "SELECT EXISTS (SELECT 1 FROM recipients WHERE email_key = ?1 AND id < ?2 AND syntax_ok = 1)";

std::size_t duplicate_slots_for(std::size_t rows) {
  std::size_t n = 64;
  while (n < rows * 2) n *= 2;
  return n;
}

// Spreads the hash's bits over the slot number (libstdc++'s string hash is good, a test's is not).
std::size_t duplicate_slot_of(std::uint64_t h, std::size_t mask) { return (h * 0x9E3779B97F4A7C15ull >> 17) & mask; }

}  // namespace

std::uint64_t address_key_hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

DuplicateKeys::DuplicateKeys(store::sqlite::Connection& conn, std::size_t rows, Check check, KeyHash hash)
    : conn_(conn), check_(check), hash_(hash), slots_(duplicate_slots_for(rows)) {}

bool DuplicateKeys::insert_hash(std::uint64_t h) {
  if (h == 0) h = 1;
  if ((used_ + 1) * 2 > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = duplicate_slot_of(h, mask);
  for (; slots_[i] != 0; i = (i + 1) & mask)
    if (slots_[i] == h) return false;
  slots_[i] = h;
  ++used_;
  return true;
}

void DuplicateKeys::grow() {
  std::vector<std::uint64_t> old = std::exchange(slots_, std::vector<std::uint64_t>(slots_.size() * 2));
  const std::size_t mask = slots_.size() - 1;
  for (const auto h : old) {
    if (h == 0) continue;
    std::size_t i = duplicate_slot_of(h, mask);
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = h;
  }
}

Result<bool> DuplicateKeys::repeats(std::string_view key, std::int64_t row_id) {
  if (insert_hash(hash_(key))) return false;
  // The hash was met before: by this key or, rarely, by another one. Once settled, the key is
  // taken by this row at the latest, so any later row with it repeats it.
  if (!settled_.insert(key).second) return true;
  if (check_ == Check::now) return taken_before(key, row_id);
  unchecked_.emplace_back(key, row_id);
  return true;
}

Result<bool> DuplicateKeys::confirmed() {
  std::sort(unchecked_.begin(), unchecked_.end());
  for (const auto& [key, row_id] : unchecked_)
    if (!TRY(taken_before(key, row_id))) return false;
  return true;
}

Result<bool> DuplicateKeys::taken_before(std::string_view key, std::int64_t row_id) {
  if (!earlier_) earlier_ = TRY(store::db(conn_.prepare(earlier_valid_key_sql)));
  earlier_->reset();
  earlier_->bind(1, key).bind(2, row_id);
  TRY(store::db(earlier_->step()));
  const bool taken = earlier_->int64(0) != 0;
  earlier_->reset();
  return taken;
}

}  // namespace ruvarivedo::sending
