#pragma once
// What the results' SQL shares: database errors as the campaign file's message, and the sending
// parameter ?1 (NULL for all sendings).
#include <cstdint>
#include <optional>

#include "campaign/store/file/db_result.hpp"
#include "campaign/store/file/doc.hpp"

namespace ruvarivedo::results {

using store::db;

inline void bind_sending(store::sqlite::Statement& st, std::optional<std::int64_t> sending) {
  if (sending) st.bind(1, *sending);
  else st.bind(1, nullptr);
}

}  // namespace ruvarivedo::results
