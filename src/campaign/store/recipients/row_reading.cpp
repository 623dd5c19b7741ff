/*
 * Turns recipient ids and targets into rows, address lists and merge values. read_recipient_rows
 * does the main work: it builds its SELECT from the columns currently defined, runs it chunk by
 * chunk and puts the rows back in the asked order. selected_emails resolves a target to ids,
 * passes them on in slices and keeps just the distinct texts. The other two functions stand apart:
 * one ranks the values of a column, the other builds a map without touching the database.
 */
#include "campaign/store/recipients/row_reading.hpp"

#include <unordered_set>

#include <fmt/format.h>

#include "base/try.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/file/doc.hpp"
#include "campaign/store/recipients/email_address.hpp"
#include "campaign/store/recipients/grid_view.hpp"
#include "campaign/store/recipients/merge_keys.hpp"
#include "campaign/store/recipients/state_sql.hpp"
#include "campaign/store/file/unicode_case.hpp"
#include "campaign/store/file/db_result.hpp"

namespace ruvarivedo::store {

Result<std::vector<GridRow>> read_recipient_rows(sqlite::Connection& conn, const std::vector<std::int64_t>& ids) {
  if (ids.empty()) return std::vector<GridRow>{};
  auto columns = TRY(list_columns(conn));
  std::string cells;
  // The leading comma lets the list be empty when there is no user column. The order here fixes
  // where each cell is read below.
  for (const auto& c : columns) cells += fmt::format(", COALESCE(r.{}, '')", quoted_column(c.id));

  // Unique ids in first-asked order; rows come back in any order and are placed by id.
  std::vector<std::int64_t> order;
  // Place of each id in `order`: asked for 7, 3, 7, order holds 7, 3 and slot maps 7 to 0 and 3 to
  // 1, as emplace refuses the second 7.
  std::unordered_map<std::int64_t, std::size_t> slot;
  order.reserve(ids.size());
  for (auto id : ids)
    if (slot.emplace(id, order.size()).second) order.push_back(id);
  std::vector<std::optional<GridRow>> found(order.size());

  std::optional<sqlite::Statement> full;  // the statement for whole chunks, prepared once
  for (std::size_t start = 0; start < order.size(); start += max_rows_per_read) {
    std::size_t n = std::min(max_rows_per_read, order.size() - start);
    // Builds the statement for the current n, with one mark per id. Result columns 0 to 6 are
    // fixed and user cells start at 7, so a change to this list has to be matched in the reads
    // below.
    auto make = [&]() {
      std::string marks;
      for (std::size_t i = 0; i < n; ++i) marks += i ? ",?" : "?";
      return conn.prepare(fmt::format(
          "SELECT r.id, r.email, {}, r.highlight, r.tracking_consent, {}, r.sent_marked_at{} FROM recipients r WHERE "
          "r.id IN ({})",
          ROW_STATE_CASE, SENT_AT_EXPRESSION, cells, marks));
    };
    sqlite::Statement partial;
    sqlite::Statement* st = nullptr;
    // With 2500 ids the passes take 1000, 1000 and 500: the first prepares `full`, the second
    // reuses it and the third needs fewer marks.
    if (n == max_rows_per_read) {
      if (!full) {
        auto p = TRY(store::db(make()));
        full = std::move(p);
      }
      // SQLite refuses new bindings on a statement that has been stepped until it is reset.
      full->reset();
      st = &*full;
    } else {
      auto p = TRY(store::db(make()));
      partial = std::move(p);
      st = &partial;
    }
    for (std::size_t i = 0; i < n; ++i) st->bind(static_cast<int>(i + 1), order[start + i]);
    for (;;) {
      auto row = TRY(store::db(st->step()));
      if (!row) break;
      std::string email = st->text(1);
      std::optional<std::string> problem;
      if (auto fault = check_email_syntax(email)) problem = email_fault_message(*fault);
      std::vector<std::string> values;
      values.reserve(columns.size());
      for (std::size_t c = 0; c < columns.size(); ++c) values.push_back(st->text(static_cast<int>(7 + c)));
      // A NULL consent stays unset, which keeps it apart from a refusal; a stored value other than
      // 1 reads as false.
      GridRow g{.id = st->int64(0),
                .email = std::move(email),
                .state = st->text(2),
                .highlight = st->opt_int64(3),
                .consent = st->is_null(4) ? std::nullopt : std::optional<bool>(st->int64(4) == 1),
                .sentAt = st->opt_text(5),
                .sentMarkedAt = st->opt_text(6),
                .problem = std::move(problem),
                .values = std::move(values)};
      auto it = slot.find(g.id);
      if (it != slot.end()) found[it->second] = std::move(g);
    }
  }
  std::vector<GridRow> out;
  out.reserve(order.size());
  for (auto& g : found)
    if (g) out.push_back(std::move(*g));
  return out;
}

Result<std::vector<std::string>> selected_emails(CampaignDoc& doc, const records::Target& target, bool domains) {
  auto ids = TRY(selection_ids(doc, target));
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (std::size_t start = 0; start < ids.size(); start += max_rows_per_read) {
    std::vector<std::int64_t> chunk(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                    ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), start + max_rows_per_read)));
    auto rows = TRY(read_recipient_rows(doc.conn, chunk));
    for (const auto& r : rows) {
      if (r.state == "invalid") continue;
      std::string value =
          domains ? fmt::format("*@{}", email_domain(r.email)) : std::string(trim_unicode_space(r.email));
      if (seen.insert(unicode_lower(value)).second) out.push_back(std::move(value));
    }
  }
  return out;
}

Result<std::vector<std::string>> distinct_column_values(sqlite::Connection& conn, std::int64_t column_id,
                                                        std::int64_t limit) {
  TRY(find_column(conn, column_id));
  // Paris three times, Lyon twice and Brest twice, with a limit of 2, give Paris then Brest.
  auto st = TRY(store::db(conn.prepare(fmt::format(
      "SELECT {0} FROM recipients WHERE {0} IS NOT NULL AND {0} <> '' GROUP BY {0} ORDER BY COUNT(*) DESC, {0} LIMIT ?1",
      quoted_column(column_id)))));
  st.bind(1, limit);
  std::vector<std::string> out;
  for (;;) {
    auto row = TRY(store::db(st.step()));
    if (!row) break;
    out.push_back(st.text(0));
  }
  return out;
}

std::unordered_map<std::string, std::string> row_merge_values(const std::vector<std::string>& names,
                                                              const std::vector<std::string>& cells,
                                                              const std::string& email) {
  std::unordered_map<std::string, std::string> out;
  // Stops at the shorter list. When two names give the same merge key, the later cell replaces the
  // earlier one.
  for (std::size_t i = 0; i < names.size() && i < cells.size(); ++i) out[to_merge_key(names[i])] = cells[i];
  out.emplace("email", email);
  return out;
}

}  // namespace ruvarivedo::store
