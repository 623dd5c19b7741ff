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
    if (kept) out.ids_.push_back(id);
    else kept = TRY(valid(id));
  }
  std::sort(out.ids_.begin(), out.ids_.end());
  out.ids_.shrink_to_fit();
  return out;
}

bool DuplicateRows::contains(std::int64_t row_id) {
  while (next_ < ids_.size() && ids_[next_] < row_id) ++next_;
  return next_ < ids_.size() && ids_[next_] == row_id;
}

}  // namespace ruvarivedo::sending
