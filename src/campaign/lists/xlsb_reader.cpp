// xlsb workbooks: the binary records (BIFF12) of the workbook, shared strings, styles and one
// sheet, read out of the ZIP in chunks. Only the records that carry names, texts, numbers and
// number formats are looked at; every other record is skipped by its size.
#include <cstring>

#include "campaign/lists/office_formats.hpp"
#include "base/unicode_text.hpp"
#include "base/try.hpp"
#include "campaign/lists/workbook.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

using Kind = WorkbookError::Kind;

// Type numbers as RecordStream assembles them: seven bits from the first byte, and seven more from
// a second when the first has its high bit set. The bytes E9 04 give 0x69 | (4 << 7) = 0x269,
// brt_begin_cell_xfs. The row and cell types run without a gap up to brt_fmla_error, and read_xlsb
// relies on that to drop later types with one comparison.
enum : std::uint32_t {
  brt_row_hdr = 0x00,
  brt_cell_blank = 0x01,
  brt_cell_rk = 0x02,
  brt_cell_error = 0x03,
  brt_cell_bool = 0x04,
  brt_cell_real = 0x05,
  brt_cell_st = 0x06,
  brt_cell_isst = 0x07,
  brt_fmla_string = 0x08,
  brt_fmla_num = 0x09,
  brt_fmla_bool = 0x0A,
  brt_fmla_error = 0x0B,
  brt_sst_item = 0x13,
  brt_fmt = 0x2C,
  brt_xf = 0x2F,
  brt_wb_prop = 0x99,
  brt_bundle_sh = 0x9C,
  brt_begin_cell_xfs = 0x269,
  brt_end_cell_xfs = 0x26A,
};

// A record's payload, read with bounds checks: a short record reads as zeros and sets `bad`.
struct Reader {
  std::string_view data;
  std::size_t at = 0;
  bool bad = false;
  std::uint32_t u8() { return at + 1 <= data.size() ? static_cast<unsigned char>(data[at++]) : (bad = true, 0u); }
  std::uint32_t u16() { return u8() | (u8() << 8); }
  std::uint32_t u32() { return u16() | (u16() << 16); }
  // The eight bytes are copied as they lie, so the host must store doubles little-endian, as the
  // file does.
  double f64() {
    if (at + 8 > data.size()) return bad = true, 0.0;
    double v;
    std::memcpy(&v, data.data() + at, 8);
    at += 8;
    return v;
  }
  // XLWideString: a count of UTF-16 code units, then the units.
  std::optional<std::string> wide(bool nullable = false) {
    std::uint32_t n = u32();
    // Absence is a count of all ones. It has to be tested before the length check, which would
    // refuse it as too long.
    if (nullable && n == 0xFFFFFFFFu) return std::string();
    // Halving what is left, rather than doubling n, cannot overflow on a huge count. Past this
    // check all n units are present.
    if (bad || n > (data.size() - at) / 2) return bad = true, std::nullopt;
    std::string out;
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
      std::uint32_t u = u16();
      if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
        // The low half is only peeked at, and i + 1 < n guarantees its two bytes. It is consumed
        // only when it completes a pair: D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        std::uint32_t lo = static_cast<unsigned char>(data[at]) | (static_cast<unsigned char>(data[at + 1]) << 8);
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
          at += 2, ++i;
          u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
        }
      }
      // A surrogate without its partner has no valid UTF-8 form, so U+FFFD takes its place.
      if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
      base::append_utf8(out, u);
    }
    return out;
  }
};

// Cuts a part's bytes into records (type, payload) as they stream by.
class RecordStream {
 public:
  // A record may be split between chunks, so bytes wait in buf_ until header and payload are both
  // there. The payload handed to on_record is a view into buf_ and must not be kept after the
  // call. False means that on_record stopped the reading or that a size was malformed; bad() tells
  // the two apart.
  template <class Fn>
  bool feed(std::string_view chunk, Fn&& on_record) {
    buf_.append(chunk);
    std::size_t at = 0;
    for (;;) {
      std::size_t p = at;
      auto byte = [&](std::uint32_t& out) {
        if (p >= buf_.size()) return false;
        out = static_cast<unsigned char>(buf_[p++]);
        return true;
      };
      std::uint32_t b = 0, type = 0, size = 0;
      if (!byte(b)) break;
      type = b & 0x7F;
      if (b & 0x80) {
        if (!byte(b)) break;
        type |= (b & 0x7F) << 7;
      }
      bool complete = false;
      // The size comes in groups of seven bits, lowest first: AC 02 gives 0x2C + (2 << 7) = 300. A
      // fourth byte that still announces another one makes the stream bad.
      for (int i = 0; i < 4; ++i) {
        if (!byte(b)) break;
        size |= (b & 0x7F) << (7 * i);
        if (!(b & 0x80)) {
          complete = true;
          break;
        }
        if (i == 3) return bad_ = true, false;
      }
      // `at` still points at the unfinished record's header, so the next feed parses that record
      // again from its start.
      if (!complete || buf_.size() - p < size) break;
      if (!on_record(type, std::string_view(buf_).substr(p, size))) return false;
      at = p + size;
    }
    buf_.erase(0, at);
    return true;
  }
  bool bad() const { return bad_; }

 private:
  std::string buf_;
  bool bad_ = false;
};

// A callback returns false to end the reading early. That is not reported as an error here, so a
// caller that stops for a reason must keep it itself, as read_xlsb does with `over` and the grid's
// error.
template <class Fn>
std::expected<void, std::string> parse_records(const ZipParts& zip, std::string_view part, Fn&& on_record) {
  RecordStream records;
  bool stopped = false;
  TRY(zip.stream(part, [&](std::string_view chunk) {
    if (!records.feed(chunk, on_record)) return stopped = true, false;
    return true;
  }));
  if (records.bad()) return std::unexpected(i18n::translate_owned("enregistrement binaire illisible"));
  return {};
}

// Bit 1 selects a 30-bit signed integer, otherwise the upper 30 bits are the top of a double whose
// remaining bits are zero; bit 0 divides by 100. So 49383, which is (12345 << 2) | 3, gives
// 123.45, and 0x3FF00000 gives 1.0. The cast to a signed type comes before the shift so that
// negative integers keep their sign.
double rk_number(std::uint32_t rk) {
  double v;
  if (rk & 2) {
    v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  } else {
    std::uint64_t bits = static_cast<std::uint64_t>(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&v, &bits, 8);
  }
  return (rk & 1) ? v / 100 : v;
}

}  // namespace

// Failures of the package or of the workbook part are reported as Kind::open. Once a sheet is
// chosen, failures of the strings, styles or sheet are Kind::sheet and carry its name.
WorkbookResult read_xlsb(const std::string& bytes, const std::optional<std::string>& sheet) {
  auto zip = ZipParts::open(bytes);
  if (!zip) return std::unexpected(WorkbookError{Kind::open, zip.error(), {}});
  auto main = find_workbook_part(*zip, "xl/workbook.bin");
  if (!main || !part_key(*main).ends_with(".bin"))
    return std::unexpected(WorkbookError{Kind::open, i18n::translate_owned("ce n'est pas un classeur xlsb"), {}});
  auto rels = read_relationships(*zip, *main);
  if (!rels) return std::unexpected(WorkbookError{Kind::open, rels.error(), {}});

  std::vector<SheetEntry> entries;
  bool date1904 = false;
  auto wb = parse_records(*zip, *main, [&](std::uint32_t type, std::string_view payload) {
    Reader r{payload};
    if (type == brt_wb_prop) {
      date1904 = r.u32() & 1;
    } else if (type == brt_bundle_sh) {
      r.u32(), r.u32();
      auto rel = r.wide(true);
      auto name = r.wide();
      if (rel && name) {
        auto it = rels->find(*rel);
        // A sheet whose relationship is unknown is still listed, with an empty part. Its name can
        // then be shown, and entries keeps the same indexes as out.sheets, which `chosen` relies
        // on.
        entries.push_back({*name, it == rels->end() ? std::string() : it->second.target});
      }
    }
    return true;
  });
  if (!wb) return std::unexpected(WorkbookError{Kind::open, wb.error(), {}});

  SheetData out;
  for (const auto& e : entries) out.sheets.push_back(e.name);
  auto chosen = TRY(choose_sheet(out.sheets, sheet));
  const SheetEntry& entry = entries[chosen];
  out.sheet = entry.name;
  auto sheet_fail = [&](std::string text) { return std::unexpected(WorkbookError{Kind::sheet, std::move(text), out.sheet}); };

  // A string past what a cell may hold is marked, not kept: refused where a cell points at it.
  TextList strings;
  // The relationship decides where the table is; the usual file name beside the workbook is tried
  // only when there is none. A workbook without the part simply has an empty table.
  const std::string strings_part = related_part(*rels, "sharedStrings").value_or(resolve_target(*main, "sharedStrings.bin"));
  if (!strings_part.empty() && zip->has(strings_part)) {
    bool over = false;
    auto r = parse_records(*zip, strings_part, [&](std::uint32_t type, std::string_view payload) {
      if (type != brt_sst_item) return true;
      // The limits are tested before the item is decoded. The callback can only stop the stream,
      // so `over` carries the reason out to the check after it.
      if (strings.size() >= max_sheet_cells || payload.size() > max_sheet_text_bytes - strings.text.size())
        return over = true, false;
      Reader rd{payload};
      rd.u8();
      auto s = rd.wide();
      // An unreadable item still gets an empty entry: cells refer to texts by position, and
      // dropping one would shift all those after it.
      if (!s) return strings.add({}), true;
      decode_ooxml_escapes(*s);
      strings.add(*s);
      return true;
    });
    if (!r) return sheet_fail(r.error());
    if (over) return sheet_fail(i18n::translate_owned("la table des textes partagés dépasse les limites d'une feuille"));
  }
  // Indexed by a cell's style number: true where that style's number format shows a date.
  std::vector<bool> dates;
  const std::string styles_part = related_part(*rels, "styles").value_or(resolve_target(*main, "styles.bin"));
  if (!styles_part.empty() && zip->has(styles_part)) {
    std::map<std::uint32_t, std::string> codes;
    std::vector<std::uint32_t> formats;
    bool in_xfs = false;
    auto r = parse_records(*zip, styles_part, [&](std::uint32_t type, std::string_view payload) {
      Reader rd{payload};
      if (type == brt_fmt) {
        std::uint32_t id = rd.u16();
        auto code = rd.wide();
        if (code) codes[id] = *code;
      } else if (type == brt_begin_cell_xfs) {
        in_xfs = true;
      } else if (type == brt_end_cell_xfs) {
        // Cells index only the formats between these two markers. Format records found elsewhere
        // in the part would shift the numbering if they were collected too.
        in_xfs = false;
      } else if (type == brt_xf && in_xfs) {
        rd.u16();
        // The second 16-bit field is the number format's id; the one before it is passed over.
        formats.push_back(rd.u16());
      }
      return true;
    });
    if (!r) return sheet_fail(r.error());
    // Resolved once the part is fully read, so custom codes are found wherever they stood. An id
    // without a custom code is judged by its number alone.
    for (auto id : formats) {
      auto it = codes.find(id);
      dates.push_back(is_date_format(id, it == codes.end() ? std::string_view() : std::string_view(it->second)));
    }
  }

  SheetGrid grid;
  std::uint64_t row = 0;
  auto r = parse_records(*zip, entry.part, [&](std::uint32_t type, std::string_view payload) {
    Reader rd{payload};
    if (type == brt_row_hdr) {
      // Cell records carry only their column, so the row of the last header applies to the cells
      // that follow it.
      row = rd.u32();
      return true;
    }
    if (type > brt_fmla_error || type == brt_cell_blank) return true;
    const std::uint32_t col = rd.u32();
    // The style index takes the low 24 bits; the top byte holds other data and would spoil the
    // lookup.
    const std::uint32_t style = rd.u32() & 0xFFFFFF;
    CellValue cell;
    std::optional<std::string> text;
    bool counted = false;
    auto number = [&](double v) {
      // A style number past the end of the table makes a plain number, not an error.
      const bool date = style < dates.size() && dates[style];
      cell.kind = date ? CellValue::Kind::date : CellValue::Kind::number;
      // Serials of the 1904 system start 1462 days later than those of the 1900 system: 0 there is
      // 1 January 1904, which is 1462 here. Plain numbers are left alone.
      cell.number = date && date1904 ? v + 1462 : v;
    };
    switch (type) {
      case brt_cell_rk: number(rk_number(rd.u32())); break;
      case brt_cell_real:
      case brt_fmla_num: number(rd.f64()); break;
      case brt_cell_bool:
      case brt_fmla_bool: cell.kind = CellValue::Kind::boolean, cell.boolean = rd.u8() != 0; break;
      case brt_cell_error:
      case brt_fmla_error: cell.kind = CellValue::Kind::error; break;
      case brt_cell_st:
      // In the check below, 12 is the fixed head of the record: column, style and character count,
      // four bytes each.
      case brt_fmla_string:
        // Measured before it is decoded: two UTF-16 units at most a character, seven with escapes.
        if (payload.size() > 12 + std::size_t(max_cell_chars) * 2 * 7)
          return grid.fail(i18n::translate_owned("une cellule dépasse 32 767 caractères"));
        text = rd.wide();
        if (text) decode_ooxml_escapes(*text), cell.kind = CellValue::Kind::text, cell.text = *text;
        break;
      case brt_cell_isst: {
        std::uint32_t i = rd.u32();
        if (rd.bad) return true;
        // An index past the table ends the reading with an error, so a lost or cut table is not
        // taken for empty cells.
        if (i >= strings.size()) return grid.fail(i18n::translate_owned(missing_shared_text));
        if (strings.too_long(i)) return grid.fail(i18n::translate_owned("une cellule dépasse 32 767 caractères"));
        cell.kind = CellValue::Kind::text, cell.text = strings.at(i), counted = true;
        break;
      }
      default: break;
    }
    if (rd.bad) return true;
    // The file counts rows and columns from 0, the grid from 1. Widening before adding keeps
    // 0xFFFFFFFF from wrapping to 0.
    const std::uint64_t r1 = std::uint64_t(row) + 1, c1 = std::uint64_t(col) + 1;
    // A cell past the sheet's limits ends the reading.
    if (cell.kind == CellValue::Kind::text) return grid.put(r1, c1, cell.text, counted);
    return grid.put(r1, c1, cell_text(cell));
  });
  if (!r) return sheet_fail(r.error());
  // A refusal by the grid only stops the callback, so its message has to be looked up separately.
  if (!grid.error().empty()) return sheet_fail(grid.error());
  out.records = grid.records(out.width);
  return out;
}

}  // namespace ruvarivedo::lists
