#pragma once
// Merge functions: a named condition over the recipient's fields with two texts; a tag naming
// the function gives the first text to the recipients who meet the condition and the second to
// the others. Stored as the JSON array of the `functions` setting, in the user's order.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/cmd_error.hpp"
#include "base/record_codec.hpp"
#include "campaign/records/message_records.hpp"
#include "campaign/store/recipients/columns.hpp"
#include "campaign/store/recipients/stored_functions.hpp"
#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::store {

Result<void> check_function_name(std::string_view name, const std::vector<Column>& columns);
// "email", "domain", or c followed by the id of one of the columns.
bool is_known_rule_field(std::string_view field, const std::vector<Column>& columns);

// Trims the names, drops the rules left without a value, checks every function, then writes the
// whole list; nothing is written when one function is refused.
Result<void> set_functions(sqlite::Connection& conn, std::vector<MergeFunction> functions);
// The functions' names in stored order, then the six send-date names.
Result<std::vector<std::string>> editor_function_fields(sqlite::Connection& conn);

// Pre-send messages for the functions that the text uses.
Result<std::vector<std::string>> check_functions(sqlite::Connection& conn, std::string_view text);
// Tag names of the text (and of the functions it uses) that name nothing; sorted, each once.
Result<std::vector<std::string>> unknown_merge_fields(sqlite::Connection& conn, std::string_view text);

struct EvaluatedFunction {
  std::string key;  // merge key of the name
  MergeFunction function;
  std::set<std::int64_t> ids;  // recipients meeting the condition
};
struct FunctionEvaluation {
  std::vector<std::string> tags;  // names the plain column replacement cannot fill, sorted, each once
  std::vector<EvaluatedFunction> functions;
};
// One query per function the text uses, over every recipient or only `recipient`.
Result<FunctionEvaluation> evaluate_functions(sqlite::Connection& conn, std::string_view text,
                                              std::optional<std::int64_t> recipient);

using MergeValues = std::unordered_map<std::string, std::string>;  // merge key -> value
struct ResolutionContext {
  const std::vector<EvaluatedFunction>& functions;
  std::optional<std::int64_t> recipient;
  const MergeValues& values;      // the recipient's columns and "email"
  const MergeValues& send_dates;  // the merge keys of the twelve send-date names
};
// (tag name as written, value), or nothing when the tag stays in the text.
std::optional<std::pair<std::string, std::string>> resolve_merge_tag(const ResolutionContext& ctx,
                                                                     std::string_view tag_name);
// Every name of `tags` (the evaluation's) that resolves for the recipient, as (name as written,
// value): prefixed tags, send dates and functions. The preview and the sending both fill from it.
std::vector<std::pair<std::string, std::string>> resolve_merge_tags(const ResolutionContext& ctx,
                                                                    const std::vector<std::string>& tags);
// The function's text for the recipient with its inner tags filled.
std::optional<std::string> rewrite_merge_tags(const ResolutionContext& ctx, std::string_view key);

}  // namespace ruvarivedo::store
