/*
 * Holds ids and records in flat buffers instead of one allocation per text. An id goes through an
 * open-addressing hash table of entry numbers; the entry gives the block, offset and length of its
 * key, and its value. A record is packed into one cell of a row store as length-prefixed texts,
 * and unpacked on demand from the index that add returned.
 */
#include "campaign/connectors/kept_ids.hpp"

#include <algorithm>
#include <functional>

namespace ruvarivedo::connectors {

std::optional<std::uint32_t> IdIndex::find(std::string_view id) const {
  // Before the first assign there are no slots, and slot_of would probe with a mask of all ones.
  if (slots_.empty()) return std::nullopt;
  const std::uint32_t at = slots_[slot_of(id)];
  if (!at) return std::nullopt;
  return entries_[at - 1].value;
}

std::size_t IdIndex::slot_of(std::string_view id) const {
  const std::size_t mask = slots_.size() - 1;
  // Linear probing. The slot count is a power of two, so the mask wraps the index, and the loop
  // ends because assign keeps at least half the slots empty.
  for (std::size_t s = std::hash<std::string_view>{}(id) & mask;; s = (s + 1) & mask) {
    const std::uint32_t at = slots_[s];
    if (!at || key(entries_[at - 1]) == id) return s;
  }
}

void IdIndex::grow() {
  std::vector<std::uint32_t> old;
  old.swap(slots_);
  slots_.assign(old.empty() ? 1024 : old.size() * 2, 0);
  // Only the slots are rebuilt, since each position depends on the mask; entries and keys stay
  // where they are.
  for (std::uint32_t at : old)
    if (at) slots_[slot_of(key(entries_[at - 1]))] = at;
}

void IdIndex::assign(std::string_view id, std::uint32_t value) {
  // Must come before slot_of, whose result a growth would make stale. The 513th entry takes 1024
  // slots to 2048.
  if ((entries_.size() + 1) * 2 > slots_.size()) grow();  // at most half full
  const std::size_t s = slot_of(id);
  if (slots_[s]) {
    entries_[slots_[s] - 1].value = value;
    return;
  }
  // Short keys fill the current block; a long one has a block of its own beside it.
  constexpr std::size_t block = std::size_t(1) << 20;
  std::size_t into = current_;
  if (id.size() > block / 4 || blocks_.empty() || blocks_[current_].size() + id.size() > blocks_[current_].capacity()) {
    into = blocks_.size();
    blocks_.emplace_back();
    blocks_.back().reserve(id.size() > block / 4 ? id.size() : block);
    block_bytes_ += blocks_.back().capacity();
    if (id.size() <= block / 4) current_ = into;
  }
  std::string& keys = blocks_[into];
  entries_.push_back({std::uint32_t(into), std::uint32_t(keys.size()), std::uint32_t(id.size()), value});
  keys.append(id);
  slots_[s] = std::uint32_t(entries_.size());
}

std::uint64_t IdIndex::bytes() const {
  return block_bytes_ + blocks_.capacity() * sizeof(std::string) + entries_.capacity() * sizeof(Entry) +
         slots_.capacity() * sizeof(std::uint32_t);
}

namespace {

void put_length(std::string& out, std::uint64_t n) {
  // Seven bits a byte, lowest first, the high bit set while more follow: 300 becomes 0xAC 0x02.
  while (n >= 0x80) {
    out += char(0x80 | (n & 0x7f));
    n >>= 7;
  }
  out += char(n);
}

std::uint64_t take_length(std::string_view& in) {
  std::uint64_t n = 0;
  for (int shift = 0; !in.empty(); shift += 7) {
    const auto byte = static_cast<unsigned char>(in.front());
    in.remove_prefix(1);
    n |= std::uint64_t(byte & 0x7f) << shift;
    if (!(byte & 0x80)) break;
  }
  return n;
}

}  // namespace

HeldRecords::HeldRecords() { rows_.spill_past(); }

std::size_t HeldRecords::add(const std::vector<std::string_view>& texts) {
  scratch_.clear();
  for (auto t : texts) {
    // An empty text still writes a zero byte, so get returns it in its place.
    put_length(scratch_, t.size());
    scratch_.append(t);
  }
  rows_.begin_row();
  rows_.add_cell(scratch_);
  return rows_.size() - 1;
}

std::vector<std::string> HeldRecords::get(std::size_t record) const {
  std::vector<std::string> out;
  std::string_view in = rows_.cell(record, 0);
  while (!in.empty()) {
    const std::uint64_t n = take_length(in);
    out.emplace_back(in.substr(0, n));
    // substr clamps a length past the end by itself; remove_prefix does not, hence the min.
    in.remove_prefix(std::min<std::uint64_t>(n, in.size()));
  }
  return out;
}

std::uint64_t HeldRecords::bytes() const {
  return rows_.text.capacity() + rows_.ends.capacity() * sizeof(std::uint64_t) + rows_.firsts.capacity() * sizeof(std::size_t) +
         scratch_.capacity();
}

}  // namespace ruvarivedo::connectors
