#pragma once
// A set of texts sized for a million recipients' keys or tokens: the texts are copied into one
// arena and found by open addressing on stored hashes, with no allocation per text. Each text
// gets a number, in the order of insertion, that callers use to index their own data.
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
  explicit TextSet(std::size_t expected = 0) { rehash(std::max<std::size_t>(64, expected * 2)); }
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }

  // The text's number, and true when it was not there yet.
  std::pair<std::size_t, bool> insert(std::string_view text) {
    if ((count_ + 1) * 2 > slots_.size()) rehash(slots_.size() * 2);
    const std::uint64_t h = std::hash<std::string_view>{}(text);
    std::size_t i = h & (slots_.size() - 1);
    for (; slots_[i].length != empty_slot; i = (i + 1) & (slots_.size() - 1))
      if (slots_[i].hash == h && view(slots_[i]) == text) return {slots_[i].number, false};
    slots_[i] = Slot{h, arena_.size(), text.size(), count_};
    arena_.append(text);
    return {count_++, true};
  }
  std::optional<std::size_t> find(std::string_view text) const {
    const std::uint64_t h = std::hash<std::string_view>{}(text);
    for (std::size_t i = h & (slots_.size() - 1); slots_[i].length != empty_slot; i = (i + 1) & (slots_.size() - 1))
      if (slots_[i].hash == h && view(slots_[i]) == text) return slots_[i].number;
    return std::nullopt;
  }

 private:
  static constexpr std::size_t empty_slot = static_cast<std::size_t>(-1);
  struct Slot {
    std::uint64_t hash = 0;
    std::size_t offset = 0;
    std::size_t length = empty_slot;
    std::size_t number = 0;
  };
  std::string_view view(const Slot& s) const { return std::string_view(arena_).substr(s.offset, s.length); }
  void rehash(std::size_t want) {
    std::size_t n = 64;
    while (n < want) n *= 2;
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(n));
    for (const auto& s : old) {
      if (s.length == empty_slot) continue;
      std::size_t i = s.hash & (n - 1);
      while (slots_[i].length != empty_slot) i = (i + 1) & (n - 1);
      slots_[i] = s;
    }
  }
  std::vector<Slot> slots_;
  std::string arena_;
  std::size_t count_ = 0;
};

}  // namespace ruvarivedo::store
