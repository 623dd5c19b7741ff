#pragma once
// What the sendings' results and the tracked events say of each row, one byte a row, for the
// search pane's criteria on results and reactions: read in one pass over the rows' tokens, the
// events and the results, each in token order, and kept beside the open document while the rows,
// the sendings, their results and the events stand as they were.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "base/cmd_error.hpp"

namespace ruvarivedo::store {

struct CampaignDoc;

// The bits of a row's byte, for the events and results of one sending or of all.
namespace tracked {
inline constexpr std::uint8_t opened = 1;        // an open event
inline constexpr std::uint8_t clicked = 2;       // a click on a link that counts
inline constexpr std::uint8_t unsubscribed = 4;
inline constexpr std::uint8_t complained = 8;
inline constexpr std::uint8_t hard_bounce = 16;
inline constexpr std::uint8_t soft_bounce = 32;
inline constexpr std::uint8_t reached = 64;  // an ok result of a real sending that is due
}  // namespace tracked

// The rows whose byte is not 0, ascending, and their bytes.
struct TrackingKeys {
  std::vector<std::int64_t> ids;
  std::vector<std::uint8_t> bits;
  // The bytes of `rows` (ascending), 0 for the rows not listed.
  std::vector<std::uint8_t> of_rows(const std::vector<std::int64_t>& rows) const;
};

// What the document keeps of them: the generation of its states and the events' changes they were
// read at, and for each sending (-1 for all) the bytes with the first date a sending becomes due
// after the reading (a julian day), when one does.
struct TrackingCache {
  std::uint64_t generation = 0;
  std::uint64_t events_changes = 0;
  std::int64_t data_version = 0;
  struct Scope {
    TrackingKeys keys;
    std::optional<double> due_next;
  };
  std::map<std::int64_t, Scope> scopes;
};

// The bytes of every row for `sending` (all sendings when none), read again only when they may
// have changed; nullptr when the document does not follow its sendings and events.
Result<const TrackingKeys*> tracking_keys(CampaignDoc& doc, std::optional<std::int64_t> sending);

// For each byte, whether the row is in the results segment; none for a segment not known here.
std::optional<std::array<bool, 128>> segment_bytes(std::string_view segment);

}  // namespace ruvarivedo::store
