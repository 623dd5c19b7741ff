#pragma once
// Writes xls workbooks record by record, for what the office programs at hand never write: BIFF5
// and BIFF8 records as Excel lays them out, inside a compound file of one stream (in the mini
// stream when it is small, as Excel puts it).
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace ruvarivedo::testing::xls {

inline std::string le(std::uint64_t v, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}
inline std::string u8(std::uint32_t v) { return le(v, 1); }
inline std::string u16(std::uint32_t v) { return le(v, 2); }
inline std::string u32(std::uint32_t v) { return le(v, 4); }
inline std::string f64(double d) {
  std::uint64_t bits;
  std::memcpy(&bits, &d, 8);
  return le(bits, 8);
}

namespace rec {
constexpr std::uint16_t formula = 0x0006, eof = 0x000A, name = 0x0018, datemode = 0x0022, filepass = 0x002F,
                        continued = 0x003C, codepage = 0x0042, boundsheet = 0x0085, mulrk = 0x00BD, rstring = 0x00D6,
                        xf = 0x00E0, sst = 0x00FC, labelsst = 0x00FD, number = 0x0203, label = 0x0204,
                        boolerr = 0x0205, string = 0x0207, array = 0x0221, rk = 0x027E, format = 0x041E,
                        shrfmla = 0x04BC, bof = 0x0809;
}

inline std::string record(std::uint16_t type, std::string_view data) { return u16(type) + u16(data.size()) + std::string(data); }

// BIFF8 text: compressed (one byte a character) when every character is below 256, else UTF-16.
inline std::string chars16(std::u16string_view s, bool& wide) {
  wide = false;
  for (char16_t c : s) wide = wide || c > 0xFF;
  std::string out;
  for (char16_t c : s) out += wide ? u16(c) : u8(c);
  return out;
}
// A string as the records hold it: BIFF8 with a length of `len_bytes`, flags and characters;
// BIFF5 a length and the code page's bytes (given as they are).
inline std::string text8(std::u16string_view s, int len_bytes = 2) {
  bool wide;
  std::string body = chars16(s, wide);
  return le(s.size(), len_bytes) + u8(wide ? 1 : 0) + body;
}
inline std::string text5(std::string_view bytes, int len_bytes = 2) { return le(bytes.size(), len_bytes) + std::string(bytes); }

inline std::string cell(std::uint32_t row, std::uint32_t col, std::uint32_t xf = 0) { return u16(row) + u16(col) + u16(xf); }
// A FORMULA record whose cached result is a number, or (kind 0 string, 1 boolean, 2 error,
// 3 empty string) a tagged result; `shared` marks a cell of a shared formula. The parsed
// expression is a reference to A1 (or the shared formula's token).
inline std::string formula_number(std::uint32_t row, std::uint32_t col, double v, std::uint32_t xf = 0, bool shared = false) {
  const std::string expr = shared ? u8(0x01) + u16(0) + u16(0) : u8(0x44) + u16(0) + u16(0xC000);
  return record(rec::formula, cell(row, col, xf) + f64(v) + u16(shared ? 0x0008 : 0) + u32(0) + u16(expr.size()) + expr);
}
inline std::string formula_tagged(std::uint32_t row, std::uint32_t col, int kind, int value = 0, bool shared = false) {
  const std::string expr = shared ? u8(0x01) + u16(0) + u16(0) : u8(0x44) + u16(0) + u16(0xC000);
  const std::string result = u8(kind) + u8(0) + u8(value) + u8(0) + u8(0) + u8(0) + u16(0xFFFF);
  return record(rec::formula, cell(row, col) + result + u16(shared ? 0x0008 : 0) + u32(0) + u16(expr.size()) + expr);
}

// The BOF of a substream: 0x0005 the globals, 0x0010 a worksheet, 0x0020 a chart.
inline std::string bof(int biff, std::uint16_t kind) {
  if (biff == 5) return record(rec::bof, u16(0x0500) + u16(kind) + u16(0x0DBB) + u16(0x07CC));
  return record(rec::bof, u16(0x0600) + u16(kind) + u16(0x0DBB) + u16(0x07CC) + u32(0) + u32(0x0206));
}
inline std::string eof() { return record(rec::eof, ""); }

// A workbook stream: the globals' records (without BOF, BOUNDSHEET and EOF), then each sheet's
// name, BOUNDSHEET type (0 worksheet, 2 chart) and records between its BOF and EOF.
struct Sheet {
  std::string name;  // BIFF8: Latin-1 characters as UTF-16 code units; BIFF5: code-page bytes
  std::uint8_t type = 0;
  std::string records;
};
inline std::string workbook_stream(int biff, const std::string& globals, const std::vector<Sheet>& sheets) {
  auto boundsheet = [&](const Sheet& s, std::uint32_t offset) {
    std::string name;
    if (biff == 5) {
      name = text5(s.name, 1);
    } else {
      std::u16string wide;
      for (unsigned char c : s.name) wide.push_back(c);
      name = text8(wide, 1);
    }
    return record(rec::boundsheet, u32(offset) + u8(0) + u8(s.type) + name);
  };
  std::size_t head = bof(biff, 5).size() + globals.size() + eof().size();
  for (const auto& s : sheets) head += boundsheet(s, 0).size();
  std::string out = bof(biff, 5) + globals;
  std::size_t at = head;
  std::string bodies;
  for (const auto& s : sheets) {
    out += boundsheet(s, static_cast<std::uint32_t>(at));
    const std::string body = bof(biff, s.type == 2 ? 0x20 : 0x10) + s.records + eof();
    bodies += body;
    at += body.size();
  }
  return out + eof() + bodies;
}

// A compound file holding streams under the root, of up to a few megabytes (the header lists
// every FAT sector): version 3 with 512-byte sectors, or version 4 with 4096-byte ones. Streams
// under 4,096 bytes live in the mini stream, as Excel puts them.
struct Stream {
  std::u16string name;
  std::string bytes;
};
inline std::string compound_file_of(const std::vector<Stream>& streams, int version = 3) {
  constexpr std::uint32_t end = 0xFFFFFFFE, none = 0xFFFFFFFF, fat_sector = 0xFFFFFFFD;
  const std::uint32_t size = version == 4 ? 4096 : 512, per_fat = size / 4;
  auto padded = [](std::string s, std::size_t unit, char with = '\0') { return s.append((unit - s.size() % unit) % unit, with); };
  // The mini stream: each small stream's 64-byte sectors in turn, chained in the mini FAT.
  std::string mini_stream, mini_fat;
  std::vector<std::uint32_t> starts(streams.size(), end);
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (streams[i].bytes.size() >= 4096 || streams[i].bytes.empty()) continue;
    const std::uint32_t first = static_cast<std::uint32_t>(mini_stream.size() / 64);
    const std::uint32_t n = static_cast<std::uint32_t>((streams[i].bytes.size() + 63) / 64);
    for (std::uint32_t k = 0; k < n; ++k) mini_fat += u32(k + 1 < n ? first + k + 1 : end);
    mini_stream += padded(streams[i].bytes, 64);
    starts[i] = first;
  }
  const bool mini = !mini_stream.empty();
  const std::uint32_t mini_fat_sectors = static_cast<std::uint32_t>((mini_fat.size() + size - 1) / size);
  mini_fat = padded(mini_fat, size, '\xFF');
  // Sectors: the FAT's, the directory's, the mini FAT's, the mini stream's, then the large streams'.
  const std::uint32_t entries_per_sector = size / 128;
  const std::uint32_t dir_sectors = static_cast<std::uint32_t>((streams.size() + 1 + entries_per_sector - 1) / entries_per_sector);
  const std::uint32_t mini_sectors = static_cast<std::uint32_t>(padded(mini_stream, size).size() / size);
  std::uint32_t data_sectors = mini_sectors;
  for (const auto& s : streams)
    if (s.bytes.size() >= 4096) data_sectors += static_cast<std::uint32_t>(padded(s.bytes, size).size() / size);
  const std::uint32_t others = dir_sectors + mini_fat_sectors + data_sectors;
  std::uint32_t fats = 1;
  while (fats * per_fat < fats + others) ++fats;
  std::vector<std::uint32_t> fat(fats, fat_sector);
  auto run = [&](std::uint32_t n) {  // a chain of n sectors from the next free one; its first
    const std::uint32_t first = static_cast<std::uint32_t>(fat.size());
    for (std::uint32_t k = 0; k < n; ++k) fat.push_back(k + 1 < n ? first + k + 1 : end);
    return n ? first : end;
  };
  const std::uint32_t dir_at = run(dir_sectors), mini_fat_at = run(mini_fat_sectors), mini_at = run(mini_sectors);
  std::string data = padded(mini_stream, size);
  for (std::size_t i = 0; i < streams.size(); ++i) {
    if (streams[i].bytes.size() < 4096) continue;
    const std::string body = padded(streams[i].bytes, size);
    starts[i] = run(static_cast<std::uint32_t>(body.size() / size));
    data += body;
  }
  std::string fat_bytes;
  for (auto v : fat) fat_bytes += u32(v);
  fat_bytes.resize(std::size_t(fats) * size, '\xFF');

  auto entry = [&](std::u16string_view name, std::uint8_t type, std::uint32_t right, std::uint32_t child,
                   std::uint32_t start, std::uint64_t bytes) {
    std::string e;
    for (char16_t c : name) e += u16(c);
    e += u16(0);
    e.resize(64, '\0');
    e += u16((name.size() + 1) * 2) + u8(type) + u8(1) + u32(none) + u32(right) + u32(child);
    e += std::string(16 + 4 + 16, '\0') + u32(start) + le(bytes, 8);
    return e;
  };
  // The streams as a chain of right siblings, in the directory's order (shorter names first,
  // then by upper-cased name), as given.
  std::string dir = entry(u"Root Entry", 5, none, streams.empty() ? none : 1, mini ? mini_at : end, mini_stream.size());
  for (std::size_t i = 0; i < streams.size(); ++i)
    dir += entry(streams[i].name, 2, i + 1 < streams.size() ? static_cast<std::uint32_t>(i + 2) : none, none, starts[i],
                 streams[i].bytes.size());
  while (dir.size() < std::size_t(dir_sectors) * size) dir += entry(u"", 0, none, none, 0, 0);

  std::string header = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + std::string(16, '\0') + u16(0x3E) + u16(version) +
                       u16(0xFFFE) + u16(version == 4 ? 12 : 9) + u16(6) + std::string(6, '\0') +
                       u32(version == 4 ? dir_sectors : 0) + u32(fats) + u32(dir_at) + u32(0) + u32(4096) +
                       u32(mini ? mini_fat_at : end) + u32(mini_fat_sectors) + u32(end) + u32(0);
  for (std::uint32_t i = 0; i < 109; ++i) header += u32(i < fats ? i : none);
  return padded(header, size) + fat_bytes + dir + mini_fat + data;
}

// A compound file holding one stream under the root.
inline std::string compound_file(std::u16string_view stream_name, const std::string& stream, int version = 3) {
  return compound_file_of({{std::u16string(stream_name), stream}}, version);
}

}  // namespace ruvarivedo::testing::xls
