#pragma once
// The order in which the account lists show their addresses: as text, except that a run of digits
// counts as its number, so that parti1 comes before parti10 (and parti2 before parti10).
#include <string_view>

#include "campaign/store/sqlite/sqlite.hpp"

namespace ruvarivedo::blocklists {

// Negative, zero or positive as a comes before, with or after b.
int compare_addresses(std::string_view a, std::string_view b);

// The collation `address_order` on this connection.
store::sqlite::DbResult<void> register_address_order(store::sqlite::Connection& conn);

}  // namespace ruvarivedo::blocklists
