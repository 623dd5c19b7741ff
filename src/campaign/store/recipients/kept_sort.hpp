#pragma once
// The kept orders of the grid: the last whole order by a column, kept between views so that a
// filter walks it and an edit moves only its row, and a first sort of a long list handed over
// before it is whole.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/cmd_error.hpp"
#include "campaign/store/file/view_ids.hpp"

namespace ruvarivedo::store {

struct CampaignDoc;

// The last whole order by a user column, the address, the consent, the colour or the sent date: clicking the header again or flipping the
// direction sorts nothing, and a filter walks it. The rows noted since it was made are read again
// and moved to their new key's run, so that it holds through edits.
struct KeptSort {
  std::string sort_by;
  std::vector<std::int64_t> columns;
  std::int64_t data_version = 0;
  bool reusable = true;  // false when read inside a transaction, which could be rolled back unseen
  std::uint64_t sendings_changes = 0;  // for the sent date, which the sendings' results make
  std::vector<std::int64_t> keyed;          // ascending by folded key, ids ascending within a key
  std::vector<std::uint32_t> group_starts;  // where each run of equal keys begins in `keyed`
  std::vector<std::int64_t> keyless;        // ascending
  // Each row's key: the ids ascending, the run each one is in, each run's folded key as a place
  // in `key_text` (a run's key is written once; keys of runs gone stay unread until rebuilt).
  std::vector<std::int64_t> by_id;
  std::vector<std::uint32_t> run_of;
  std::vector<std::uint64_t> key_at;
  std::vector<std::uint32_t> key_size;
  std::string key_text;
  std::string_view run_key(std::size_t run) const { return std::string_view(key_text).substr(key_at[run], key_size[run]); }
  std::size_t run_end(std::size_t run) const { return run + 1 < group_starts.size() ? group_starts[run + 1] : keyed.size(); }
  static constexpr std::uint32_t no_key = ~std::uint32_t{0};
};

// A first sort, in this direction, may be handed over before it is whole: of the whole list, or
// of the rows of `members` (ascending) that a search or a filter shows.
struct Deferral {
  bool asc;
  const std::vector<std::int64_t>* members = nullptr;
  std::shared_ptr<PendingView> started;
  // The members sorted at once, when they are few beside the list: the kept order is left as it was.
  std::optional<std::vector<std::int64_t>> sorted{};
};

// The kept order for a sort by the address, the consent, the colour, the sent date or a user column, made
// again when a row's key changed; nullptr for any other sort, or when the document does not watch its rows.
// With `defer`, a first sort that can be handed over early is started there instead (nullptr).
Result<const KeptSort*> kept_order(CampaignDoc& doc, const std::string& sort_by, Deferral* defer = nullptr);

// The kept order in the view's direction, with only the rows of `members` (ascending) when given:
// the other direction takes the runs of equal keys in reverse, each still in id order.
std::vector<std::int64_t> walk_order(const KeptSort& order, bool asc, const std::vector<std::int64_t>* members);

}  // namespace ruvarivedo::store
