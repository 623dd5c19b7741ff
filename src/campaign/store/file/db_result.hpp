#pragma once
// A database answer as a command's result: a database error becomes the campaign file's message.
#include <type_traits>
#include <utility>

#include "base/cmd_error.hpp"
#include "campaign/store/file/doc.hpp"

namespace ruvarivedo::store {

template <class T>
Result<T> db(sqlite::DbResult<T>&& r) {
  if (!r) return std::unexpected(campaign_file_error(r.error()));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*r);
}

}  // namespace ruvarivedo::store
