#pragma once
// Rows ordered by keys that are few and shared by many rows (the sent dates): each key is folded
// once and the rows are put in order by its rank, instead of sorting a text per row.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "campaign/store/recipients/text_set.hpp"

namespace ruvarivedo::store {

class RankedKeys {
 public:
  std::vector<std::int64_t> ids;  // every row added, in the order added (ascending)
  std::vector<std::int64_t> keyless;

  // A row and its key, trimmed; an empty key makes it keyless.
  void add(std::int64_t id, std::string_view key);

  struct Runs {
    std::vector<std::string> keys;      // folded, ascending: one per run of rows whose keys fold alike
    std::vector<std::size_t> starts;    // where each run begins in `places`, and one past the last
    std::vector<std::uint32_t> places;  // in `ids`: by run, ascending within one
  };
  Runs runs() const;

 private:
  TextSet texts_;
  std::vector<std::string> folded_;                             // by number in texts_
  std::vector<std::pair<std::uint32_t, std::uint32_t>> keyed_;  // (number, place)
};

}  // namespace ruvarivedo::store
