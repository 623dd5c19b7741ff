#include "campaign/sending/duplicate_rows.hpp"

#include <algorithm>
#include <string>

#include "base/try.hpp"
#include "campaign/store/file/db_result.hpp"

namespace ruvarivedo::sending {
namespace {

// The index holds (email_key, id): walked in its own order, it needs no sort and no table read.
constexpr std::string_view keys_in_order_sql = "SELECT email_key, id FROM recipients ORDER BY email_key, id";
// Only the rows of a key met more than once are looked up.
constexpr std::string_view row_valid_sql = "SELECT syntax_ok = 1 FROM recipients WHERE id = ?1";
constexpr std::string_view id_range_sql = "SELECT MIN(id), MAX(id) FROM recipients";

// The bits over the id range may take up to this share of the file's size: a list read in row
// order takes far more than that in the page cache anyway.
constexpr std::uint64_t bits_share_of_file = 32;

}  // namespace

Result<DuplicateRows> DuplicateRows::read(store::sqlite::Connection& conn) {
  auto keys = TRY(store::db(conn.prepare(keys_in_order_sql)));
  auto valid_st = TRY(store::db(conn.prepare(row_valid_sql)));
  auto valid = [&](std::int64_t id) -> Result<bool> {
    valid_st.reset();
    valid_st.bind(1, id);
    const bool found = TRY(store::db(valid_st.step()));
    const bool ok = found && valid_st.int64(0) != 0;
    valid_st.reset();
    return ok;
  };
  DuplicateRows out;
  auto range = TRY(store::db(conn.prepare(id_range_sql)));
  if (!TRY(store::db(range.step())) || range.is_null(0)) return out;
  const std::int64_t lowest = range.int64(0), highest = range.int64(1);
  range.reset();
  // Computed unsigned: the distance between any two ids fits, whatever their signs.
  const std::uint64_t span = std::uint64_t(highest) - std::uint64_t(lowest);
  const auto pages = TRY(store::db(conn.query_int64("PRAGMA page_count"))).value_or(0);
  const auto page_size = TRY(store::db(conn.query_int64("PRAGMA page_size"))).value_or(0);
  if (span / 8 <= std::uint64_t(pages) * std::uint64_t(page_size) / bits_share_of_file) {
    out.by_bits_ = true;
    out.first_id_ = lowest;
    out.words_ = std::size_t(span / 64 + 1);
  }
  // The key being walked: its first row, looked up only once a second one comes, and whether a
  // valid row of it was met (the one a sending keeps). Every later row of the key then repeats it
  // when valid, and only valid rows are ever asked about: past the kept row, nothing is looked up.
  std::string key;
  std::int64_t first = 0;
  bool first_pending = false, kept = false, any = false;
  for (;;) {
    if (!TRY(store::db(keys.step()))) break;
    const std::string_view k = keys.text_view(0);
    const std::int64_t id = keys.int64(1);
    if (!any || k != key) {
      any = true;
      key.assign(k);
      first = id;
      first_pending = true;
      kept = false;
      continue;
    }
    if (first_pending) {
      kept = TRY(valid(first));
      first_pending = false;
    }
    if (kept) out.add(id);
    else kept = TRY(valid(id));
  }
  std::sort(out.ids_.begin(), out.ids_.end());
  out.ids_.shrink_to_fit();
  return out;
}

void DuplicateRows::add(std::int64_t row_id) {
  ++count_;
  if (!by_bits_) return ids_.push_back(row_id);
  if (bits_.empty()) bits_.assign(words_, 0);
  const std::uint64_t at = std::uint64_t(row_id) - std::uint64_t(first_id_);
  bits_[at / 64] |= std::uint64_t(1) << (at % 64);
}

bool DuplicateRows::contains(std::int64_t row_id) {
  if (by_bits_) {
    if (bits_.empty()) return false;
    const std::uint64_t at = std::uint64_t(row_id) - std::uint64_t(first_id_);
    return at / 64 < bits_.size() && (bits_[at / 64] >> (at % 64) & 1) != 0;
  }
  while (next_ < ids_.size() && ids_[next_] < row_id) ++next_;
  return next_ < ids_.size() && ids_[next_] == row_id;
}

}  // namespace ruvarivedo::sending
