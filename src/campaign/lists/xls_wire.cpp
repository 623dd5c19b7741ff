/*
 * Packs a workbook result into one flat byte string and rebuilds it from such bytes. The layout is
 * the magic, one status byte, then either the error's two texts or the sheet's names, width and
 * rows. Encoder and decoder must go through the fields in the same order, since nothing in the
 * bytes labels them. The decoder returns nullopt for malformed bytes, which is distinct from a
 * well-formed result that carries a WorkbookError.
 */
#include "campaign/lists/xls_wire.hpp"

#include <cstring>

namespace ruvarivedo::lists {
namespace {

constexpr std::string_view magic = "RVXLS1\n";

// Low byte first, whatever the host's byte order: 258 becomes 02 01 00 00. Only the low 32 bits
// are written.
void put32(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put_text(std::string& out, std::string_view s) {
  put32(out, s.size());
  out.append(s);
}

// A failed read yields 0 or an empty view and sets `bad`, which is never cleared, so one check
// after several reads covers them all.
struct Cursor {
  std::string_view in;
  bool bad = false;
  std::uint32_t u32() {
    if (in.size() < 4) return bad = true, 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(in[i])) << (8 * i);
    in.remove_prefix(4);
    return v;
  }
  std::string_view text() {
    const std::uint32_t n = u32();
    if (bad || n > in.size()) return bad = true, std::string_view();
    std::string_view s = in.substr(0, n);
    in.remove_prefix(n);
    return s;
  }
};

}  // namespace

std::string encode_workbook_result(const WorkbookResult& result) {
  std::string out(magic);
  if (!result) {
    // Status 0 means success, so error kinds are shifted up by one.
    out.push_back(static_cast<char>(1 + static_cast<int>(result.error().kind)));
    put_text(out, result.error().text);
    put_text(out, result.error().sheet);
    return out;
  }
  const SheetData& d = *result;
  out.push_back(0);
  put32(out, d.sheets.size());
  for (const auto& s : d.sheets) put_text(out, s);
  put_text(out, d.sheet);
  put32(out, d.width);
  put32(out, d.records.size());
  for (std::size_t r = 0; r < d.records.size(); ++r) {
    // The decoder reads exactly this many cells, so it must equal the number of callbacks below.
    std::size_t n = d.records.stored_end(r) - d.records.firsts[r];
    put32(out, n);
    d.records.for_each_stored(r, [&](std::size_t c, std::string_view text) {
      put32(out, c);
      put_text(out, text);
    });
  }
  return out;
}

std::optional<WorkbookResult> decode_workbook_result(std::string_view bytes) {
  if (!bytes.starts_with(magic) || bytes.size() == magic.size()) return std::nullopt;
  Cursor in{bytes.substr(magic.size() + 1)};
  const int status = static_cast<unsigned char>(bytes[magic.size()]);
  if (status > 0) {
    // `locked` serves as the highest kind; a kind numbered above it would be rejected here.
    if (status > 1 + static_cast<int>(WorkbookError::Kind::locked)) return std::nullopt;
    WorkbookError e;
    e.kind = static_cast<WorkbookError::Kind>(status - 1);
    e.text = in.text();
    e.sheet = in.text();
    if (in.bad || !in.in.empty()) return std::nullopt;
    return WorkbookResult(std::unexpected(std::move(e)));
  }
  SheetData d;
  const std::uint32_t sheets = in.u32();
  for (std::uint32_t i = 0; i < sheets && !in.bad; ++i) d.sheets.emplace_back(in.text());
  d.sheet = in.text();
  d.width = in.u32();
  const std::uint32_t rows = in.u32();
  if (in.bad || d.width > max_sheet_columns || rows > max_sheet_rows) return std::nullopt;
  for (std::uint32_t r = 0; r < rows && !in.bad; ++r) {
    d.records.begin_row();
    const std::uint32_t n = in.u32();
    // Signed and starting at -1, so column 0 passes as a first cell; columns 0, 3, 3 fail at the
    // second 3.
    std::int64_t last = -1;
    for (std::uint32_t i = 0; i < n && !in.bad; ++i) {
      const std::uint32_t c = in.u32();
      std::string_view text = in.text();
      // Columns rise within a row and stay inside the width: what the rows' readers assume.
      if (in.bad || c >= d.width || std::int64_t(c) <= last) return std::nullopt;
      last = c;
      d.records.add_cell_at(c, text);
    }
  }
  if (in.bad || !in.in.empty()) return std::nullopt;
  return WorkbookResult(std::move(d));
}

}  // namespace ruvarivedo::lists
