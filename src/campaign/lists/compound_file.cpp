#include "campaign/lists/compound_file.hpp"

#include <algorithm>

#include "base/ascii_case.hpp"
#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/lists/little_endian.hpp"

namespace ruvarivedo::lists {
namespace {

using Fault = CompoundFile::Fault;

constexpr std::uint32_t end_of_chain = 0xFFFFFFFE;
constexpr std::uint32_t no_entry = 0xFFFFFFFF;
constexpr std::string_view signature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

std::unexpected<Fault> damaged_container() { return std::unexpected(Fault::damaged); }

}  // namespace

std::expected<CompoundFile, Fault> CompoundFile::open(std::string_view file) {
  if (file.size() < 512 || !file.starts_with(signature)) return std::unexpected(Fault::not_compound);
  CompoundFile cf(file);
  const std::uint16_t major = u16(file, 0x1A), shift = u16(file, 0x1E), mini_shift = u16(file, 0x20);
  if ((shift != 9 && shift != 12) || mini_shift != 6 || u16(file, 0x1C) != 0xFFFE) return damaged_container();
  cf.sector_ = 1u << shift;
  cf.cutoff_ = u32(file, 0x38);
  // The header takes one sector; a last sector cut short still counts.
  const std::uint64_t sectors = file.size() <= cf.sector_ ? 0 : (file.size() - cf.sector_ + cf.sector_ - 1) / cf.sector_;
  const auto in_file = [&](std::uint32_t s) { return s < sectors; };
  const auto sector_at = [&](std::uint32_t s) {
    const std::uint64_t at = (std::uint64_t(s) + 1) * cf.sector_;
    return file.substr(at, std::min<std::uint64_t>(cf.sector_, file.size() - at));
  };

  // The FAT's own sectors: 109 in the header, the rest in the DIFAT chain.
  const std::uint64_t fat_sectors = std::min<std::uint64_t>(u32(file, 0x2C), sectors);
  std::vector<std::uint32_t> fat_ids;
  for (std::uint32_t i = 0; i < 109 && fat_ids.size() < fat_sectors; ++i) fat_ids.push_back(u32(file, 0x4C + 4 * i));
  std::uint32_t difat = u32(file, 0x44);
  for (std::uint64_t steps = 0; fat_ids.size() < fat_sectors && difat != end_of_chain && difat != no_entry; ++steps) {
    if (!in_file(difat) || steps > sectors) return damaged_container();
    const std::string_view s = sector_at(difat);
    if (s.size() < cf.sector_) return damaged_container();
    for (std::uint32_t i = 0; i + 4 < cf.sector_ && fat_ids.size() < fat_sectors; i += 4) fat_ids.push_back(u32(s, i));
    difat = u32(s, cf.sector_ - 4);
  }
  // Entries for sectors past the end of the file could never be followed: they are not kept.
  const std::uint64_t per_sector = cf.sector_ / 4;
  cf.fat_.reserve(std::min<std::uint64_t>(fat_ids.size() * per_sector, sectors));
  for (std::uint32_t id : fat_ids) {
    if (!in_file(id)) return damaged_container();
    const std::string_view s = sector_at(id);
    for (std::size_t i = 0; i + 4 <= s.size() && cf.fat_.size() < sectors; i += 4) cf.fat_.push_back(u32(s, i));
  }

  // The directory, whose size is its chain's.
  const std::string dir = TRY(cf.chain(u32(file, 0x30), ~std::uint64_t(0), false));
  for (std::size_t at = 0; at + 128 <= dir.size(); at += 128) {
    const std::string_view e = std::string_view(dir).substr(at, 128);
    Entry entry;
    const std::size_t name_bytes = std::min<std::size_t>(u16(e, 0x40), 64);
    for (std::size_t i = 0; i + 1 < name_bytes; i += 2) {
      const std::uint16_t c = u16(e, i);
      if (c == 0) break;
      if (c < 0x80)
        entry.name.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
      else
        base::append_utf8(entry.name, c);
    }
    entry.type = static_cast<std::uint8_t>(e[0x42]);
    entry.left = u32(e, 0x44), entry.right = u32(e, 0x48), entry.child = u32(e, 0x4C);
    entry.start = u32(e, 0x74);
    entry.size = major == 3 ? u32(e, 0x78) : u32(e, 0x78) | (std::uint64_t(u32(e, 0x7C)) << 32);
    cf.entries_.push_back(std::move(entry));
  }
  if (cf.entries_.empty() || cf.entries_[0].type != 5) return damaged_container();

  // The root's children: a tree of siblings under its child, each visited once.
  std::vector<bool> seen(cf.entries_.size());
  std::vector<std::uint32_t> todo = {cf.entries_[0].child};
  while (!todo.empty()) {
    const std::uint32_t id = todo.back();
    todo.pop_back();
    if (id == no_entry) continue;
    if (id >= cf.entries_.size() || seen[id]) return damaged_container();
    seen[id] = true;
    cf.root_children_.push_back(id);
    todo.push_back(cf.entries_[id].left);
    todo.push_back(cf.entries_[id].right);
  }

  // The mini stream (the root's data) and its FAT, read only when some stream lives there.
  const Entry& root = cf.entries_[0];
  if (root.size > 0 && root.start != end_of_chain) {
    cf.mini_stream_ = TRY(cf.chain(root.start, root.size, false));
    // The mini FAT is as long as its chain: some writers count more sectors in the header than
    // the chain holds, and a count the file cannot hold says nothing of the sectors that are there.
    const std::string mini_fat = TRY(cf.chain(u32(file, 0x3C), ~std::uint64_t(0), false));
    for (std::size_t i = 0; i + 4 <= mini_fat.size(); i += 4) cf.mini_fat_.push_back(u32(mini_fat, i));
  }
  return cf;
}

std::expected<std::string, Fault> CompoundFile::chain(std::uint32_t start, std::uint64_t size, bool mini) const {
  const std::uint32_t unit = mini ? mini_sector_ : sector_;
  const std::vector<std::uint32_t>& table = mini ? mini_fat_ : fat_;
  const std::uint64_t available = mini ? mini_stream_.size() : file_.size();
  const bool sized = size != ~std::uint64_t(0);
  // A size the file cannot hold is refused before anything is kept.
  if (sized && size > available) return damaged_container();
  std::string out;
  if (sized) out.reserve(size);
  std::uint32_t s = start;
  std::vector<bool> seen(table.size());  // a sector met twice is a loop
  while (s != end_of_chain && (!sized || out.size() < size)) {
    if (s >= table.size() || seen[s]) return damaged_container();
    seen[s] = true;
    const std::uint64_t at = mini ? std::uint64_t(s) * unit : (std::uint64_t(s) + 1) * unit;
    if (at >= available) return damaged_container();
    const std::string_view from = mini ? std::string_view(mini_stream_) : file_;
    std::uint64_t take = std::min<std::uint64_t>(unit, available - at);
    if (sized) take = std::min<std::uint64_t>(take, size - out.size());
    out.append(from.substr(at, take));
    s = table[s];
  }
  // A chain that ends before its size gives what it holds: the records read from it say whether
  // that is enough.
  return out;
}

const CompoundFile::Entry* CompoundFile::find(std::string_view lowered) const {
  for (std::uint32_t id : root_children_)
    if (entries_[id].type == 2 && entries_[id].name == lowered) return &entries_[id];
  return nullptr;
}

bool CompoundFile::has(std::string_view name) const { return find(base::lower_ascii(name)) != nullptr; }

std::expected<CompoundFile::Stream, Fault> CompoundFile::read(std::initializer_list<std::string_view> names) const {
  for (std::string_view name : names) {
    const Entry* e = find(base::lower_ascii(name));
    if (!e) continue;
    // Read first: leaving from inside the braces, with a name already made, would lose it.
    std::string bytes = TRY(chain(e->start, e->size, e->size < cutoff_));
    return Stream{std::string(name), std::move(bytes)};
  }
  return Stream{};
}

}  // namespace ruvarivedo::lists
