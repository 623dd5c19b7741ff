#pragma once
// TRY(expr): the value of a std::expected, or an early return of its error from the enclosing
// function. Every fallible call is written `auto x = TRY(f());` or `TRY(g());` instead of a
// test-and-forward pair, so no failure can be dropped by a forgotten check.
//
// A GNU statement expression (g++ and clang): the macro yields the value in place.
#include <expected>
#include <type_traits>
#include <utility>

namespace ruvarivedo::base::detail {

// By value: the statement expression outlives the expected it unwraps.
template <class E>
typename std::remove_cvref_t<E>::value_type try_value(E&& e) {
  if constexpr (!std::is_void_v<typename std::remove_cvref_t<E>::value_type>) return std::move(*e);
}

}  // namespace ruvarivedo::base::detail

#define TRY(...)                                                                   \
  ({                                                                               \
    auto&& try_result_ = (__VA_ARGS__);                                            \
    if (!try_result_) return std::unexpected(std::move(try_result_).error());      \
    ::ruvarivedo::base::detail::try_value(std::move(try_result_));                 \
  })
