#pragma once
// The merge functions as the `functions` setting stores them (a JSON array, in the user's
// order), and what a column deletion changes in them. Checking and evaluating them is the
// message's part (message/merge_functions.hpp).
#include <cstdint>
#include <string>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/records/message_records.hpp"
#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::store {

// The record (its JSON form) is shared with the argument and reply records.
using MergeFunction = records::MergeFunction;

// The field a rule names to test the column of this id: c followed by the id.
std::string rule_field_of_column(std::int64_t id);

// An absent or unreadable setting is an empty list.
Result<std::vector<MergeFunction>> get_functions(sqlite::Connection& conn);
// After a column is deleted: the rules that tested it lose their field.
Result<void> forget_column_in_functions(sqlite::Connection& conn, std::int64_t column_id);

}  // namespace ruvarivedo::store
