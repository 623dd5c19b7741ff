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
#include <thread>
#include <vector>

#include "campaign/store/recipients/list_parts.hpp"
#include "campaign/store/recipients/small_keys.hpp"

namespace ruvarivedo::store {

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

// Starts numbering the sent dates of the rows with ids in [first, last] of the file, over `readers`
// read connections.
std::shared_ptr<SentNumbering> start_sent_numbering(const std::filesystem::path& path, std::int64_t first,
                                                    std::int64_t last, std::size_t readers,
                                                    std::uint64_t sendings_changes, std::int64_t data_version,
                                                    std::function<void()> reading = {});

}  // namespace ruvarivedo::store
