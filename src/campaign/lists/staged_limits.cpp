/*
 * Hands the staged table to a newly built TableGrowth and returns its verdict.
 */
#include "campaign/lists/staged_limits.hpp"

#include "campaign/store/file/table_limits.hpp"

namespace ruvarivedo::lists {

std::optional<std::string> staged_table_fault(const store::SourceTable& table) { return store::TableGrowth().past_limits(table); }

}  // namespace ruvarivedo::lists
