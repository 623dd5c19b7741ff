#pragma once
// What the results' SQL shares: database errors as the campaign file's message, and the sending
// parameter ?1 (NULL for all sendings).
#include <cstdint>
#include <optional>
#include <type_traits>

#include "base/cmd_error.hpp"
#include "campaign/store/doc.hpp"

namespace ruvarivedo::results {

template <class T>
Result<T> db(store::sqlite::DbResult<T>&& r) {
  if (!r) return std::unexpected(store::campaign_file_error(r.error()));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*r);
}

inline void bind_sending(store::sqlite::Statement& st, std::optional<std::int64_t> sending) {
  if (sending) st.bind(1, *sending);
  else st.bind(1, nullptr);
}

}  // namespace ruvarivedo::results
