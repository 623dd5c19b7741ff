/*
 * Compares two addresses with their digit runs taken as numbers, and registers that comparison
 * with SQLite so that queries can sort by it. The walk goes through both texts at once and returns
 * at the first difference that counts. Runs are compared by length and then as text, never
 * converted to an integer, so a long one cannot overflow.
 */
#include "campaign/blocklists/address_order.hpp"

namespace ruvarivedo::blocklists {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int collate(void*, int na, const void* pa, int nb, const void* pb) {
  return compare_addresses(std::string_view(static_cast<const char*>(pa), static_cast<std::size_t>(na)),
                           std::string_view(static_cast<const char*>(pb), static_cast<std::size_t>(nb)));
}

}  // namespace

int compare_addresses(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  int zeros = 0;  // of two equal numbers, the one written with fewer leading zeros first (1 before 01)
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      std::size_t si = i, sj = j;
      while (si < a.size() && a[si] == '0') ++si;
      while (sj < b.size() && b[sj] == '0') ++sj;
      std::size_t ei = si, ej = sj;
      while (ei < a.size() && is_digit(a[ei])) ++ei;
      while (ej < b.size() && is_digit(b[ej])) ++ej;
      // Without their leading zeros the longer number is the larger; of equal lengths, the digits say.
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      if (int c = a.substr(si, ei - si).compare(b.substr(sj, ej - sj)); c != 0) return c < 0 ? -1 : 1;
      // Only the first difference in zeros is kept: a1b02 comes before a01b2, because the first
      // run decides.
      if (zeros == 0 && si - i != sj - j) zeros = si - i < sj - j ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  // A remaining tail counts before the zeros do: a01 comes before a1b, although a1 alone would
  // come before a01.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return zeros;
}

store::sqlite::DbResult<void> register_address_order(store::sqlite::Connection& conn) {
  if (sqlite3_create_collation_v2(conn.handle(), "address_order", SQLITE_UTF8, nullptr, collate, nullptr) != SQLITE_OK)
    return std::unexpected(conn.last_error());
  return {};
}

}  // namespace ruvarivedo::blocklists
