#pragma once
// A set of texts sized for a million recipients' keys or tokens: the texts are copied into one
// arena and found by open addressing on stored hashes, with no allocation per text. Each text
// gets a number, in the order of insertion, that callers use to index their own data (fewer than
// four thousand million texts).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ruvarivedo::store {

class TextSet {
 public:
  explicit TextSet(std::size_t expected = 0) {
    offsets_.reserve(expected + 1);
    offsets_.push_back(0);
    rehash(std::max<std::size_t>(64, expected * 2));
  }
  bool empty() const { return size() == 0; }
  std::size_t size() const { return offsets_.size() - 1; }

  // The text's number, and true when it was not there yet.
  std::pair<std::size_t, bool> insert(std::string_view text) { return insert(text, hash(text)); }
  // The same with the text's hash() known, as a caller that prefetches its slot has it.
  std::pair<std::size_t, bool> insert(std::string_view text, std::uint32_t h) {
    if ((size() + 1) * 2 > slots_.size()) rehash(slots_.size() * 2);
    std::size_t i = h & (slots_.size() - 1);
    for (; slots_[i].number != 0; i = (i + 1) & (slots_.size() - 1))
      if (slots_[i].hash == h && view(slots_[i].number - 1) == text) return {slots_[i].number - 1, false};
    const std::size_t number = size();
    slots_[i] = Slot{h, static_cast<std::uint32_t>(number + 1)};
    arena_.append(text);
    offsets_.push_back(arena_.size());
    return {number, true};
  }
  std::optional<std::size_t> find(std::string_view text) const {
    const std::uint32_t h = hash(text);
    for (std::size_t i = h & (slots_.size() - 1); slots_[i].number != 0; i = (i + 1) & (slots_.size() - 1))
      if (slots_[i].hash == h && view(slots_[i].number - 1) == text) return slots_[i].number - 1;
    return std::nullopt;
  }

  static std::uint32_t hash(std::string_view text) {
    const std::uint64_t h = std::hash<std::string_view>{}(text);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
  }
  // Brings the slot where a text of hash `h` is looked for into the cache: a set of a million
  // texts is far larger than it, and each insert otherwise waits for memory.
  void prefetch(std::uint32_t h) const { __builtin_prefetch(&slots_[h & (slots_.size() - 1)]); }

 private:
  // Eight bytes a slot: the table of a million texts is small to clear and to walk. The text's
  // place in the arena is found by its number; 0 marks an empty slot, so numbers are stored plus one.
  struct Slot {
    std::uint32_t hash = 0;
    std::uint32_t number = 0;
  };
  std::string_view view(std::size_t number) const {
    return std::string_view(arena_).substr(offsets_[number], offsets_[number + 1] - offsets_[number]);
  }
  void rehash(std::size_t want) {
    std::size_t n = 64;
    while (n < want) n *= 2;
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(n));
    for (const auto& s : old) {
      if (s.number == 0) continue;
      std::size_t i = s.hash & (n - 1);
      while (slots_[i].number != 0) i = (i + 1) & (n - 1);
      slots_[i] = s;
    }
  }
  std::vector<Slot> slots_;
  std::string arena_;
  std::vector<std::size_t> offsets_;  // where each text begins, and one past the last
};

}  // namespace ruvarivedo::store
