#pragma once
// What a reader keeps in memory while an outside service's pages come in, kept compact and
// counted: the ids it joins collections by, and the records it must hold until a later collection
// tells what becomes of them (those go to a private scratch file past a few megabytes, as staged
// rows do). A service that sends valid new pages without end is stopped by what they cost, not by
// the memory running out.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "campaign/store/file/source_table.hpp"

namespace ruvarivedo::connectors {

// The most memory a reader's ids, keys and held records may take: past it the service is taken to
// answer without end ("{service} renvoie une liste trop longue : lecture arrêtée.").
inline constexpr std::uint64_t reader_kept_bytes = std::uint64_t(128) << 20;

// Ids as texts, each with a number: the later of two assignments of one id wins. Its keys are
// held back to back in blocks that never move, so a million ids of a few digits take some 30 MB,
// not a hundred, and what it holds never doubles at once.
class IdIndex {
 public:
  std::optional<std::uint32_t> find(std::string_view id) const;
  void assign(std::string_view id, std::uint32_t value);
  std::size_t size() const { return entries_.size(); }
  // The memory it holds.
  std::uint64_t bytes() const;

 private:
  struct Entry {
    std::uint32_t block = 0, at = 0, size = 0, value = 0;
  };
  std::string_view key(const Entry& e) const { return std::string_view(blocks_[e.block]).substr(e.at, e.size); }
  // The slot holding `id`, or the empty slot where it would go.
  std::size_t slot_of(std::string_view id) const;
  void grow();

  std::vector<std::string> blocks_;  // each filled up to the capacity it was given
  std::size_t current_ = 0;  // the block short keys go to
  std::uint64_t block_bytes_ = 0;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;  // an entry's index + 1; 0 for an empty slot
};

// Records of a few texts each, held in the order added, their bytes moved to a scratch file past
// a few megabytes; in memory, two numbers a record.
class HeldRecords {
 public:
  HeldRecords();
  std::size_t add(const std::vector<std::string_view>& texts);
  std::vector<std::string> get(std::size_t record) const;
  std::size_t size() const { return rows_.size(); }
  std::uint64_t bytes() const;
  // A reader done with the records read so far: their file pages leave the process's memory.
  void drop_read_pages() const { rows_.drop_read_pages(); }

 private:
  store::CellRows rows_;
  std::string scratch_;
};

}  // namespace ruvarivedo::connectors
