#pragma once
// The sent dates of every row of the search copy, numbered in the background once the copy is
// there: the counted results read once, then each part of the list on a read connection of its
// own, so that neither the opening nor the first search waits for them. Rows the document changes
// meanwhile are read again when the numbers are taken (search_copy.hpp).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "campaign/store/recipients/list_parts.hpp"
#include "campaign/store/recipients/small_keys.hpp"

namespace ruvarivedo::store {

struct SentDates;

struct SentNumbering {
  std::filesystem::path path;
  std::vector<IdRange> ranges;
  std::uint64_t sendings_changes = 0;  // the sendings as they stood when it began
  std::int64_t data_version = 0;
  std::vector<std::int64_t> ids;    // every row read, ascending
  std::vector<std::uint32_t> sent;  // their numbers in `texts`; 0: never sent
  KeyTexts texts;
  bool ok = false;
  std::function<void()> reading;  // called once every row is read (tests)
  std::atomic<bool> stop{false};
  std::atomic<bool> done{false};
  std::thread runner;  // last: joined before what it fills goes

  void wait() {
    if (runner.joinable()) runner.join();
  }
  ~SentNumbering() {
    stop = true;
    wait();
  }
};

// What each row's sent date is made of, as a reading of the rows kept it, ids ascending.
struct SentInputs {
  std::vector<std::int64_t> ids;
  std::string tokens;                   // one after the other
  std::vector<std::uint64_t> token_end;  // where each row's token ends in `tokens`
  std::vector<std::pair<std::size_t, std::string>> marks;   // by place, the rows that have a mark
  std::vector<std::pair<std::size_t, std::int64_t>> resets;  // by place, the rows that have a reset
  void push(std::int64_t id, std::string_view token, std::optional<std::string_view> mark, std::int64_t reset);
  void append(const SentInputs& later);  // rows of higher ids
  void reserve(std::size_t rows);
};

// Numbers the sent dates of rows already read from their inputs, with the counted results read
// first from `file` (held by `keep` until then), on a thread of its own (nullptr when none can be
// made); its stamps are set by whoever takes it. `reading` is called once the results are read (tests).
std::shared_ptr<SentNumbering> start_sent_numbering_of(SentInputs inputs, const std::filesystem::path& file,
                                                       std::shared_ptr<void> keep, std::function<void()> reading = {});

// Starts numbering the sent dates of the rows with ids in [first, last] of the file, over `readers`
// read connections.
std::shared_ptr<SentNumbering> start_sent_numbering(const std::filesystem::path& path, std::int64_t first,
                                                    std::int64_t last, std::size_t readers,
                                                    std::uint64_t sendings_changes, std::int64_t data_version,
                                                    std::function<void()> reading = {});

}  // namespace ruvarivedo::store
