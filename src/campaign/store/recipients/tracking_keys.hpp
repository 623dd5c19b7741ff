#pragma once
// What the sendings' results and the tracked events say of each row, one byte a row, for the
// search pane's criteria on results and reactions: read in one pass over the rows' tokens, the
// events and the results, each in token order, and kept beside the open document while the rows,
// the sendings, their results and the events stand as they were.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include <functional>

#include "base/cmd_error.hpp"

namespace ruvarivedo::store {

struct CampaignDoc;
struct OpeningKeys;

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

// The rows whose byte is not 0, ascending, and their bytes. The bytes of all sendings also list
// the rows an ok result counts as sent, with the highest such sending (`sent_by`, one for each of
// `ids`, 0 for none): the row is sent when it has a mark or that sending is later than its reset.
struct TrackingKeys {
  std::vector<std::int64_t> ids;
  std::vector<std::uint8_t> bits;
  std::vector<std::int64_t> sent_by;  // empty for a sending's own bytes
  // The bytes, and over all sendings whether each row is sent, by place in the rows the opening's
  // scan read (`laid_on`), laid in the background once read: a first search then walks no list.
  std::weak_ptr<const OpeningKeys> laid_on;
  std::vector<std::uint8_t> laid_bits, laid_sent;
  // Those laid bytes (or sent marks) while `opening` is the keys they were laid on and `rows` rows
  // long; nullptr otherwise.
  const std::vector<std::uint8_t>* laid(const OpeningKeys* opening, std::size_t rows, bool sent) const;
  // The bytes of `rows` (ascending), 0 for the rows not listed.
  std::vector<std::uint8_t> of_rows(const std::vector<std::int64_t>& rows) const;
  // The highest sending that counts `rows` (ascending) as sent, 0 for none; empty when not read.
  std::vector<std::int64_t> sent_by_rows(const std::vector<std::int64_t>& rows) const;
};

// The state of the file they are read at: the rows' tokens, the sendings and their results, the
// events (StateCache's counters) and the other connections' changes.
struct TrackingStamp {
  std::uint64_t tokens_changes = 0;
  std::uint64_t sendings_changes = 0;
  std::uint64_t events_changes = 0;
  std::int64_t data_version = 0;
  bool operator==(const TrackingStamp&) const = default;
};

struct TrackingScope {
  TrackingKeys keys;
  std::optional<double> due_next;  // the first date a sending becomes due after the reading (a julian day)
};

// The bytes read in the background on a read connection of its own, for all sendings and for the
// sendings the document held before they went stale.
struct TrackingReading {
  std::filesystem::path path;
  TrackingStamp stamp;
  std::vector<std::int64_t> sendings;  // -1 for all
  std::map<std::int64_t, TrackingScope> scopes;
  bool ok = false;
  std::chrono::steady_clock::time_point began;
  std::chrono::steady_clock::duration took{};  // set once it is over
  std::function<void()> reading;  // called before the reading ends (tests)
  std::shared_ptr<void> keep;     // what holds an early reading's file: let go once it is read
  // The keys of the opening's scan of the rows, the bytes laid on its rows once read (none: not laid).
  std::shared_future<std::shared_ptr<const OpeningKeys>> opening;
  // Once laid, a list as long as the opening's rows with its pages already taken: the first
  // criterion after the opening writes its rows there instead of making its memory then.
  std::vector<std::int64_t> spare;
  std::atomic<bool> stop{false};
  std::atomic<bool> behind{false};  // the document is open: what the user asks comes first
  std::atomic<bool> done{false};
  std::thread runner;  // last: joined before what it fills goes

  void wait() {
    if (runner.joinable()) runner.join();
  }
  ~TrackingReading() {
    stop = true;
    wait();
  }
};

// What the document keeps of them: for each sending (-1 for all) the bytes as of `stamp`; the
// reading under way, and how long the last whole one took.
struct TrackingCache {
  TrackingStamp stamp;
  std::map<std::int64_t, TrackingScope> scopes;
  std::shared_ptr<TrackingReading> pending;
  std::optional<std::chrono::steady_clock::duration> last_reading;
  std::set<std::int64_t> asked;  // the sendings (-1 for all) searched on so far, read again with the others
  std::uint64_t read_here = 0;   // how many times a search read them itself, no reading giving them
  std::uint64_t laid_here = 0;   // how many times a first criterion laid them on the rows itself
  std::vector<std::int64_t> spare;  // the early reading's list to fill, until a criterion takes it
  std::function<void()> reading;  // handed to each background reading (tests)
};

// The bytes of every row for `sending` (all sendings when none), read again only when they may
// have changed; nullptr when the document does not follow its sendings and events.
Result<const TrackingKeys*> tracking_keys(CampaignDoc& doc, std::optional<std::int64_t> sending);

// Starts reading the bytes in the background when those kept are not the file's as it stands and
// no reading of it is under way: after the opening, and after a change that made them stale.
Result<void> follow_tracking_keys(CampaignDoc& doc);

// Begins reading the bytes of all sendings during the opening, on `file`, a file with the very rows,
// sendings, results and events its working copy gets; `keep` is held until the reading is done with
// the file. follow_tracking_keys takes it (from `doc.early_tracking`) once the document is open.
// Once read, the bytes are laid on the rows of the opening's keys `opening` gives, if any.
std::shared_ptr<TrackingReading> start_early_tracking_keys(
    const std::filesystem::path& file, std::shared_ptr<void> keep,
    std::shared_future<std::shared_ptr<const OpeningKeys>> opening = {});

// For each byte, whether the row is in the results segment; none for a segment not known here.
std::optional<std::array<bool, 128>> segment_bytes(std::string_view segment);

}  // namespace ruvarivedo::store
