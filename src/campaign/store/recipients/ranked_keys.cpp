/*
 * Groups rows by folded key while sorting only the distinct keys. Adding a row stores the number
 * of its key text with the row's place; building the runs ranks the folded keys and deals the
 * places out by rank. A text's number must stay its position in folded_, which therefore grows
 * only for a fresh text.
 */
#include "campaign/store/recipients/ranked_keys.hpp"

#include <algorithm>

#include "campaign/store/recipients/fold.hpp"

namespace ruvarivedo::store {

void RankedKeys::add(std::int64_t id, std::string_view key) {
  const auto place = static_cast<std::uint32_t>(ids.size());
  ids.push_back(id);
  if (key.empty()) {
    keyless.push_back(id);
    return;
  }
  auto [number, fresh] = texts_.insert(key);
  if (fresh) folded_.push_back(cor_fold(key));
  keyed_.emplace_back(static_cast<std::uint32_t>(number), place);
}

RankedKeys::Runs RankedKeys::runs() const {
  std::vector<std::uint32_t> numbers(folded_.size());
  for (std::uint32_t i = 0; i < numbers.size(); ++i) numbers[i] = i;
  std::sort(numbers.begin(), numbers.end(), [&](std::uint32_t a, std::uint32_t b) { return folded_[a] < folded_[b]; });
  Runs out;
  std::vector<std::uint32_t> rank(folded_.size());
  for (auto n : numbers) {
    // Different texts may fold alike; they then share one rank and one run.
    if (out.keys.empty() || folded_[n] != out.keys.back()) out.keys.push_back(folded_[n]);
    rank[n] = static_cast<std::uint32_t>(out.keys.size() - 1);
  }
  // A counting sort by rank: each run's rows stay in the order added.
  out.starts.assign(out.keys.size() + 1, 0);
  // Counted one slot up, so the running sum yields starts: runs of 2 and 3 rows give 0, 2, 5.
  for (const auto& [number, place] : keyed_) ++out.starts[rank[number] + 1];
  for (std::size_t r = 1; r < out.starts.size(); ++r) out.starts[r] += out.starts[r - 1];
  std::vector<std::size_t> next(out.starts.begin(), out.starts.end() - 1);
  out.places.resize(keyed_.size());
  for (const auto& [number, place] : keyed_) out.places[next[rank[number]]++] = place;
  return out;
}

}  // namespace ruvarivedo::store
