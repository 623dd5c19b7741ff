#pragma once
// One of the account's contact lists on the maker's service, copied into a table with all its
// contacts and fields, page after page. The list itself is never changed.
#include <cstdint>

#include "account/api_client.hpp"
#include "campaign/store/file/source_table.hpp"

namespace ruvarivedo::lists {

// Pages of 5000 contacts; a list with contacts past the 2,000,000th is refused.
struct AccountListLimits {
  std::int64_t page = 5000;
  std::int64_t cap = 2'000'000;
};

Result<store::SourceTable> fetch_account_list(const account::ApiAccess& api, std::int64_t list_id,
                                              AccountListLimits limits = {});

}  // namespace ruvarivedo::lists
