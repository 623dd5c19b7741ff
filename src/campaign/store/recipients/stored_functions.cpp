/*
 * Keeps the merge functions as one JSON setting, read whole and, when a deleted column was named
 * in a rule, written back whole.
 */
#include "campaign/store/recipients/stored_functions.hpp"

#include <fmt/format.h>

#include "base/record_codec.hpp"
#include "base/try.hpp"
#include "campaign/store/file/settings_and_message.hpp"

namespace ruvarivedo::store {

std::string rule_field_of_column(std::int64_t id) { return fmt::format("c{}", id); }

Result<std::vector<MergeFunction>> get_functions(sqlite::Connection& conn) {
  // Only a failure to fetch the setting reaches the caller as an error.
  auto stored = TRY(get_setting(conn, "functions"));
  if (!stored || !stored->is_array()) return std::vector<MergeFunction>{};
  auto list = read_value<std::vector<MergeFunction>>(std::move(*stored));
  if (!list) return std::vector<MergeFunction>{};
  return std::move(*list);
}

Result<void> forget_column_in_functions(sqlite::Connection& conn, std::int64_t column_id) {
  auto functions = TRY(get_functions(conn));
  const std::string field = rule_field_of_column(column_id);
  bool changed = false;
  for (auto& f : functions)
    for (auto& r : f.rules)
      if (r.field == field) {
        // The rule itself stays; for column 7 the whole field must equal "c7", so "c70" is
        // untouched.
        r.field.clear();
        changed = true;
      }
  // An unreadable setting reads as empty, so it ends here and is not overwritten.
  if (!changed) return {};
  return set_setting(conn, "functions", write_value(functions));
}

}  // namespace ruvarivedo::store
