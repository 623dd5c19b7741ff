// xls workbooks, BIFF5 (Excel 5 and 95) and BIFF8 (Excel 97 to 2003), read from their records
// (and the worksheets of Excel 2, 3 and 4, their records alone):
// the workbook stream out of the compound file, the globals (code page, date system, formats,
// cell formats, shared strings, sheets), then the cell records of the one sheet asked for. A
// formula cell gives the result its writer kept beside it. Runs in the helper process
// (xls_process.cpp): the file is outside input, and a fault here must not reach the application.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>

#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/lists/compound_file.hpp"
#include "campaign/lists/encrypted_package.hpp"
#include "campaign/lists/little_endian.hpp"
#include "campaign/lists/office_formats.hpp"
#include "campaign/lists/text_decoding.hpp"
#include "campaign/lists/xls_decrypt.hpp"
#include "campaign/lists/workbook.hpp"
#include "campaign/lists/xls_records.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {
namespace {

using Kind = WorkbookError::Kind;

namespace rec {
constexpr std::uint16_t formula = 0x0006, eof = 0x000A, filepass = 0x002F, datemode = 0x0022, continued = 0x003C,
                        codepage = 0x0042, font = 0x0031, boundsheet = 0x0085, mulrk = 0x00BD, rstring = 0x00D6, xf = 0x00E0,
                        sst = 0x00FC, labelsst = 0x00FD, number = 0x0203, label = 0x0204, boolerr = 0x0205,
                        string = 0x0207, rk = 0x027E, format = 0x041E, bof = 0x0809;
}

std::unexpected<WorkbookError> xls_failure(Kind kind, std::string_view french, std::string sheet = {}) {
  return std::unexpected(WorkbookError{kind, i18n::translate_owned(french), std::move(sheet)});
}
std::unexpected<WorkbookError> damaged(std::string sheet = {}) {
  return xls_failure(sheet.empty() ? Kind::open : Kind::sheet, "le fichier est endommagé ou incomplet", std::move(sheet));
}

struct Record {
  std::uint16_t type = 0;
  std::string_view data;
};

// The records of the stream from a position, until its end. A record that says it runs past the
// end is given the bytes that are there (`cut` set), and is the last: its fields are read when
// those bytes hold them, as they would be if its length were right.
struct Records {
  std::string_view stream;
  std::size_t pos = 0;
  bool cut = false;
  bool next(Record& r) {
    if (pos + 4 > stream.size()) return false;
    const std::size_t len = u16(stream, pos + 2);
    cut = pos + 4 + len > stream.size();
    r = {u16(stream, pos), stream.substr(pos + 4, cut ? stream.size() - pos - 4 : len)};
    pos = cut ? stream.size() : pos + 4 + len;
    return true;
  }
  // The record's data and that of the CONTINUE records that follow it, each a piece of its own.
  std::vector<std::string_view> continued_from(std::string_view first) {
    std::vector<std::string_view> pieces = {first};
    for (;;) {
      const std::size_t at = pos;
      Record r;
      if (!next(r) || r.type != rec::continued) {
        pos = at;
        break;
      }
      pieces.push_back(r.data);
    }
    return pieces;
  }
};

// Reads across a record and its CONTINUE records. In BIFF8 a string's characters that go on in
// the next piece start it with a new flags byte, which says again how wide they are.
struct Pieces {
  std::vector<std::string_view> parts;
  std::size_t part = 0, at = 0;
  bool bad = false;
  std::size_t left_here() {
    while (part < parts.size() && at >= parts[part].size() && part + 1 < parts.size()) ++part, at = 0;
    return part < parts.size() ? parts[part].size() - at : 0;
  }
  bool take(std::size_t n, std::string* out = nullptr) {
    while (n) {
      const std::size_t here = left_here();
      if (!here) return bad = true, false;
      const std::size_t k = std::min(n, here);
      if (out) out->append(parts[part].substr(at, k));
      at += k, n -= k;
    }
    return true;
  }
  std::uint32_t le(std::size_t n) {
    std::string b;
    if (!take(n, &b)) return 0;
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v |= std::uint32_t(static_cast<unsigned char>(b[i])) << (8 * i);
    return v;
  }
  // `count` characters, one or two bytes wide as the flags say, as UTF-8.
  void chars(std::size_t count, bool wide, std::string& out) {
    std::uint32_t high = 0;  // a high surrogate waiting for its low half
    auto put = [&](std::uint32_t u) {
      if (high) {
        const std::uint32_t h = std::exchange(high, 0);
        if (u >= 0xDC00 && u <= 0xDFFF) return base::append_utf8(out, 0x10000 + ((h - 0xD800) << 10) + (u - 0xDC00));
        base::append_utf8(out, 0xFFFD);
      }
      if (u >= 0xD800 && u <= 0xDBFF) high = u;
      else if (u >= 0xDC00 && u <= 0xDFFF) base::append_utf8(out, 0xFFFD);
      else base::append_utf8(out, u);
    };
    while (count && !bad) {
      if (part < parts.size() && at >= parts[part].size()) {
        // An empty CONTINUE record holds nothing, not even the flags of the characters after it.
        do {
          if (part + 1 >= parts.size()) return void(bad = true);
          ++part, at = 0;
        } while (parts[part].empty());
        wide = parts[part][0] & 1;
        ++at;
      }
      const std::string_view p = parts[part];
      const std::size_t width = wide ? 2 : 1;
      const std::size_t n = std::min(count, (p.size() - at) / width);
      if (!n) {
        // A CONTINUE record holding the flags alone: the characters go on in the next one.
        if (at >= p.size()) continue;
        return void(bad = true);
      }
      for (std::size_t i = 0; i < n; ++i, at += width)
        put(wide ? u16(p, at) : static_cast<unsigned char>(p[at]));
      count -= n;
    }
    if (high) base::append_utf8(out, 0xFFFD);
  }
};

// The text encoding of BIFF5's byte strings, from the workbook's code page.
std::string_view code_page_encoding(std::uint16_t cp) {
  std::string label;
  switch (cp) {
    case 932: label = "shift_jis"; break;
    case 936: label = "gbk"; break;
    case 949: label = "euc-kr"; break;
    case 950: label = "big5"; break;
    case 866: label = "ibm866"; break;
    case 874: label = "windows-874"; break;
    case 10000:
    case 32768: label = "macintosh"; break;
    case 65001: label = "utf-8"; break;
    default:
      if (cp >= 1250 && cp <= 1258) label = "windows-" + std::to_string(cp);
      else if (cp >= 28591 && cp <= 28605) label = "iso-8859-" + std::to_string(cp - 28590);
  }
  // 367 (ASCII), 1252, 32769, 1200 and the DOS pages the table lacks: Western Windows.
  return whatwg_encoding(label).value_or("windows-1252");
}

// The code page of a font's character set (the charset byte of Windows' LOGFONT).
std::optional<std::uint16_t> charset_code_page(std::uint8_t charset) {
  switch (charset) {
    case 0: return 1252;    // ANSI
    case 77: return 10000;  // Macintosh
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return std::nullopt;  // the default, symbol and OEM sets name no code page
  }
}

struct SheetInfo {
  std::string name;
  std::uint32_t offset = 0;
  std::size_t order = 0;  // among all the substreams after the globals
  bool cells = true;      // worksheets and macro sheets; a chart sheet holds none
};

// What a sheet's cells would take, counted without keeping them, with the limits and messages
// of SheetGrid: a sheet past them is refused before anything of it is copied, so that a shared
// string referenced by every cell costs its length each time and nothing more.
class SheetTally {
 public:
  bool put(std::uint64_t row, std::uint64_t col, std::string_view text) {
    if (!error_.empty()) return false;
    if (text.empty()) return true;
    if (row == 0 || row > max_sheet_rows) return fail("la feuille dépasse 1 048 576 lignes");
    if (col == 0 || col > max_sheet_columns) return fail("la feuille dépasse 16 384 colonnes");
    if (cells_ >= max_sheet_cells) return fail("la feuille dépasse 25 000 000 cellules remplies");
    if (text.size() > max_cell_chars) {
      std::size_t chars = 0;
      for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
      if (chars > max_cell_chars) return fail("une cellule dépasse 32 767 caractères");
    }
    if (text.size() > max_sheet_text_bytes - bytes_) return fail("la feuille dépasse 1 Go de texte");
    ++cells_, bytes_ += text.size();
    return true;
  }
  const std::string& error() const { return error_; }
  std::uint64_t cells() const { return cells_; }
  bool fail(std::string text) {
    error_ = std::move(text);
    return false;
  }

 private:
  bool fail(std::string_view french) { return fail(i18n::translate_owned(french)); }
  bool fail(const char* french) { return fail(std::string_view(french)); }
  std::uint64_t cells_ = 0, bytes_ = 0;
  std::string error_;
};

class BiffWorkbook {
 public:
  // `decrypted`: the stream's records were decrypted, its encryption record is kept as it was.
  BiffWorkbook(std::string_view stream, bool excel5_name, bool decrypted = false)
      : stream_(stream), excel5_name_(excel5_name), decrypted_(decrypted) {}

  std::expected<void, WorkbookError> read_globals();
  template <class Cells>
  std::expected<void, WorkbookError> read_sheet(const SheetInfo& sheet, Cells& grid);
  const std::vector<SheetInfo>& sheets() const { return sheets_; }

 private:
  std::string bytes_text(std::string_view bytes) {
    for (unsigned char c : bytes)
      if (c >= 0x80) {
        std::string out;
        decoder_->decode(bytes, true, out);
        return out;
      }
    return std::string(bytes);
  }
  // A string of the record: BIFF8 with `len_bytes` of length, then flags and characters (and the
  // rich-text runs and phonetic data after them, skipped); BIFF5 a length and code-page bytes.
  bool read_string(Pieces& in, std::size_t len_bytes, std::string& out) {
    const std::size_t n = in.le(len_bytes);
    if (in.bad) return false;
    if (biff_ < 8) {
      std::string raw;
      if (!in.take(n, &raw)) return false;
      out = bytes_text(raw);
      return true;
    }
    // An empty text some writers end at its length, without the flags byte.
    if (n == 0 && !in.left_here()) {
      out.clear();
      return true;
    }
    const std::uint8_t flags = static_cast<std::uint8_t>(in.le(1));
    const std::size_t runs = flags & 0x08 ? in.le(2) : 0;
    const std::size_t extra = flags & 0x04 ? in.le(4) : 0;
    out.clear();
    in.chars(n, flags & 1, out);
    in.take(4 * runs), in.take(extra);
    return !in.bad;
  }
  bool record_string(std::string_view data, std::size_t at, std::size_t len_bytes, std::string& out) {
    if (at > data.size()) return false;
    Pieces in{{data.substr(at)}};
    return read_string(in, len_bytes, out);
  }
  bool is_date(std::size_t xf) const { return xf < xf_dates_.size() && xf_dates_[xf]; }
  template <class Cells>
  bool put_number(Cells& grid, std::uint32_t row, std::uint32_t col, std::size_t xf, double v) {
    CellValue cell;
    cell.kind = is_date(xf) ? CellValue::Kind::date : CellValue::Kind::number;
    cell.number = is_date(xf) && date1904_ ? v + 1462 : v;
    return grid.put(row + 1, col + 1, cell_text(cell));
  }

  std::string_view stream_;
  bool excel5_name_;  // the stream is named Book, as Excel 5 and 95 name it
  bool decrypted_;
  int biff_ = 8;
  bool date1904_ = false;
  std::optional<TextDecoder> decoder_;
  std::vector<bool> xf_dates_;
  // The shared strings, whole (a cell pointing at one too long for it is refused at the cell).
  struct Strings {
    std::string text;
    std::vector<std::uint64_t> ends;
    void add(std::string_view s) { text.append(s), ends.push_back(text.size()); }
    std::size_t size() const { return ends.size(); }
    std::string_view at(std::size_t i) const {
      const std::uint64_t b = i ? ends[i - 1] : 0;
      return std::string_view(text).substr(b, ends[i] - b);
    }
  } strings_;
  std::vector<SheetInfo> sheets_;
  std::size_t boundsheets_ = 0;  // sheets of every kind, modules included
  std::vector<std::size_t> substreams_;  // where each substream after the globals begins
};

double rk_value(std::uint32_t rk) {
  double v;
  if (rk & 2) v = static_cast<double>(static_cast<std::int32_t>(rk) >> 2);
  else v = std::bit_cast<double>(std::uint64_t(rk & 0xFFFFFFFCu) << 32);
  return rk & 1 ? v / 100 : v;
}

std::expected<void, WorkbookError> BiffWorkbook::read_globals() {
  Records in{stream_};
  Record r;
  if (!in.next(r) || r.type != rec::bof || r.data.size() < 4) return xls_failure(Kind::open, "ce n'est pas un classeur xls");
  // The version the BOF gives; some writers give another, and then the stream's name tells.
  const std::uint16_t version = u16(r.data, 0);
  biff_ = version == 0x0500 ? 5 : version == 0x0600 ? 8 : excel5_name_ ? 5 : 8;
  // The code page the CODEPAGE record gives; without one, as Excel reads such a file, that of
  // the character set of the workbook's default font (its first); else Western Windows.
  std::optional<std::uint16_t> code_page_record, font_code_page;
  bool font_seen = false;
  const auto code_page = [&] { return code_page_record.value_or(font_code_page.value_or(1252)); };
  std::vector<std::uint16_t> xf_formats;
  std::map<std::uint16_t, std::string> formats;
  bool ended = false;
  while (!ended && in.next(r)) {
    const std::string_view d = r.data;
    switch (r.type) {
      case rec::eof: ended = true; break;
      case rec::filepass:
        if (!decrypted_) return std::unexpected(WorkbookError{Kind::locked, {}, {}});
        break;
      case rec::codepage:
        if (d.size() >= 2) code_page_record = u16(d, 0);
        break;
      case rec::font:
        // BIFF5: height, options, colour, weight, escapement, underline, family, then the charset.
        if (!std::exchange(font_seen, true) && biff_ < 8 && d.size() >= 13)
          font_code_page = charset_code_page(static_cast<std::uint8_t>(d[12]));
        break;
      case rec::datemode:
        if (d.size() >= 2) date1904_ = u16(d, 0) == 1;
        break;
      case rec::xf:
        if (d.size() >= 4) xf_formats.push_back(u16(d, 2));
        break;
      case rec::format: {
        if (d.size() < 3) break;
        if (!decoder_) decoder_.emplace(code_page_encoding(code_page()));
        std::string code;
        if (record_string(d, 2, biff_ < 8 ? 1 : 2, code)) formats[u16(d, 0)] = std::move(code);
        break;
      }
      case rec::boundsheet: {
        if (d.size() < 7) break;
        if (!decoder_) decoder_.emplace(code_page_encoding(code_page()));
        // Worksheets, macro sheets and chart sheets are the workbook's sheets; modules are not.
        const std::uint8_t kind = static_cast<std::uint8_t>(d[5]);
        const std::size_t order = boundsheets_++;
        if (kind != 0 && kind != 1 && kind != 2) break;
        SheetInfo s{{}, u32(d, 0), order, kind != 2};
        if (!record_string(d, 6, 1, s.name)) return damaged();
        sheets_.push_back(std::move(s));
        break;
      }
      case rec::sst: {
        if (d.size() < 8) return damaged();
        Pieces p{in.continued_from(d.substr(8))};
        // The count the record announces is not trusted: strings are read while bytes remain.
        std::string s;
        for (std::uint32_t i = 0, n = u32(d, 4); i < n && p.left_here(); ++i) {
          if (!read_string(p, 2, s)) return damaged();
          strings_.add(s);
        }
        break;
      }
      default: break;
    }
  }
  if (!ended) return damaged();
  if (!decoder_) decoder_.emplace(code_page_encoding(code_page()));
  for (std::uint16_t id : xf_formats) {
    auto it = formats.find(id);
    xf_dates_.push_back(is_date_format(id, it == formats.end() ? std::string_view() : std::string_view(it->second)));
  }
  // Where the substreams begin, for sheets whose recorded offset is wrong.
  for (int depth = 0; in.pos < stream_.size();) {
    const std::size_t at = in.pos;
    if (!in.next(r)) break;
    if (r.type == rec::bof && depth++ == 0) substreams_.push_back(at);
    if (r.type == rec::eof && depth > 0) --depth;
  }
  return {};
}

template <class Cells>
std::expected<void, WorkbookError> BiffWorkbook::read_sheet(const SheetInfo& sheet, Cells& grid) {
  // The offset the globals give, when a substream begins there; else the substream in the
  // sheet's place (some writers leave the offsets at zero).
  std::size_t start = sheet.offset;
  if (std::find(substreams_.begin(), substreams_.end(), start) == substreams_.end()) {
    if (sheet.order >= substreams_.size()) return damaged(sheet.name);
    start = substreams_[sheet.order];
  }
  Records in{stream_, start};
  Record r;
  int depth = 0;
  // A formula whose text result is in the STRING record that follows it.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> pending;
  bool stop = false;
  while (!stop && in.next(r)) {
    if (r.type == rec::bof) {
      ++depth;
      continue;
    }
    if (r.type == rec::eof) {
      if (--depth == 0) return {};
      continue;
    }
    if (depth != 1) continue;  // a chart or another substream inside the sheet
    const std::string_view d = r.data;
    const std::uint64_t cells_before = grid.cells();
    const bool cell = d.size() >= 6;
    const std::uint32_t row = cell ? u16(d, 0) : 0, col = cell ? u16(d, 2) : 0;
    const std::size_t xf = cell ? u16(d, 4) : 0;
    bool ok = true;
    switch (r.type) {
      case rec::number:
        if (d.size() >= 14) ok = put_number(grid, row, col, xf, std::bit_cast<double>(std::uint64_t(u32(d, 6)) | (std::uint64_t(u32(d, 10)) << 32)));
        pending.reset();
        break;
      case rec::rk:
        if (d.size() >= 10) ok = put_number(grid, row, col, xf, rk_value(u32(d, 6)));
        pending.reset();
        break;
      case rec::mulrk:
        for (std::size_t at = 4, c = col; cell && ok && at + 8 <= d.size(); at += 6, ++c)
          ok = put_number(grid, row, static_cast<std::uint32_t>(c), u16(d, at), rk_value(u32(d, at + 2)));
        pending.reset();
        break;
      case rec::label:
      case rec::rstring: {
        // A long text may go on in CONTINUE records, as the shared strings do.
        Pieces p{in.continued_from(d.substr(std::min<std::size_t>(6, d.size())))};
        std::string text;
        if (cell && !read_string(p, 2, text)) return damaged(sheet.name);
        if (cell) ok = grid.put(row + 1, col + 1, text);
        pending.reset();
        break;
      }
      case rec::labelsst:
        if (d.size() >= 10) {
          const std::uint32_t i = u32(d, 6);
          ok = i < strings_.size() ? grid.put(row + 1, col + 1, strings_.at(i))
                                   : grid.fail(i18n::translate_owned(missing_shared_text));
        }
        pending.reset();
        break;
      case rec::boolerr:
        if (d.size() >= 8 && d[7] == 0) ok = grid.put(row + 1, col + 1, d[6] ? "VRAI" : "FAUX");
        pending.reset();
        break;
      case rec::formula: {
        pending.reset();
        if (d.size() < 14) break;
        if (u16(d, 12) != 0xFFFF) {
          ok = put_number(grid, row, col, xf, std::bit_cast<double>(std::uint64_t(u32(d, 6)) | (std::uint64_t(u32(d, 10)) << 32)));
        } else if (d[6] == 0) {
          pending.emplace(row, col);
        } else if (d[6] == 1) {
          ok = grid.put(row + 1, col + 1, d[8] ? "VRAI" : "FAUX");
        }
        break;
      }
      case rec::string:
        if (pending) {
          Pieces p{in.continued_from(d)};
          std::string text;
          if (!read_string(p, 2, text)) return damaged(sheet.name);
          ok = grid.put(pending->first + 1, pending->second + 1, text);
          pending.reset();
        }
        break;
      default: break;  // shared and array formulas' records: their cells' FORMULA records hold the results
    }
    // Once a limit is passed the sheet is refused: nothing after it is read.
    if (!ok) stop = true;
    // The stream ends inside a record whose cell its bytes still held: the sheet ends with it. Cut
    // anywhere else (no cell read from it), the sheet is incomplete.
    if (in.cut && ok && grid.cells() > cells_before) return {};
  }
  if (!grid.error().empty()) return std::unexpected(WorkbookError{Kind::sheet, grid.error(), sheet.name});
  return damaged(sheet.name);
}

// The data of the encryption record among the globals, when there is one.
std::optional<std::string_view> encryption_record(std::string_view stream) {
  Records in{stream};
  Record r;
  while (in.next(r)) {
    if (r.type == rec::filepass) return r.data;
    if (r.type == rec::eof) break;
  }
  return std::nullopt;
}

// Excel 2, 3 and 4 saved a worksheet as its records alone, with no container around them; the
// BOF record's type tells the version.
// Some writers of the oldest records give a worksheet BIFF5's BOF record with version 0: its
// records are read as those of Excel 2.
std::optional<int> bare_biff_version(std::string_view file) {
  if (file.size() < 8 || static_cast<unsigned char>(file[0]) != 0x09) return std::nullopt;
  const std::size_t len = u16(file, 2);
  if (len < 4 || len > 16) return std::nullopt;
  switch (static_cast<unsigned char>(file[1])) {
    case 0x08: return u16(file, 4) == 0 && u16(file, 6) == 0x0010 ? std::optional<int>(2) : std::nullopt;
    case 0x00: return 2;
    case 0x02: return 3;
    case 0x04: return 4;
    default: return std::nullopt;
  }
}

// An Excel 2, 3 or 4 worksheet: one sheet, named after its file as those versions showed it. Its
// cells are the records of BIFF5's cells in their older forms (BIFF2 puts the number format in
// each cell's attributes; BIFF3 and 4 in cell formats that point at the formats in their order).
WorkbookResult read_bare_biff(std::string_view file, int version, const std::optional<std::string>& sheet,
                              std::string name) {
  SheetData out;
  out.sheets = {std::move(name)};
  auto chosen = TRY(choose_sheet(out.sheets, sheet));
  out.sheet = out.sheets[chosen];
  Records in{file};
  Record r;
  if (!in.next(r)) return damaged();
  // Workbook bundles, charts and macro sheets of those versions are not worksheets.
  if (r.data.size() >= 4 && u16(r.data, 2) != 0x0010)
    return std::unexpected(WorkbookError{
        Kind::open,
        i18n::fill_placeholders(i18n::translate("c'est un classeur Excel {version}, d'un format trop ancien : ouvrez-le "
                                                "et enregistrez-le au format xlsx (ou xls 97-2003), puis importez-le"),
                                {{"version", std::to_string(version)}}),
        {}});
  std::uint16_t code_page = 1252;
  bool date1904 = false;
  std::optional<TextDecoder> decoder;
  // In their order: BIFF4's FORMAT records begin with two bytes that Excel leaves unused, not
  // with the index of the format.
  std::vector<std::string> formats;
  std::vector<std::uint8_t> xf_formats;
  auto text = [&](std::string_view bytes) {
    if (!decoder) decoder.emplace(code_page_encoding(code_page));
    std::string s;
    decoder->decode(bytes, true, s);
    return s;
  };
  auto date_format = [&](std::size_t f) {
    const std::string* code = f < formats.size() ? &formats[f] : nullptr;
    // The codes are all written out: only they tell.
    return code && is_date_format(0xFFFF, *code);
  };
  auto format_of = [&](std::string_view d) -> std::size_t {
    if (version == 2) return static_cast<unsigned char>(d[5]) & 0x3F;
    const std::size_t xf = u16(d, 4);
    return xf < xf_formats.size() ? xf_formats[xf] : 0;
  };
  SheetGrid grid;
  // Cells start with the row and column; the value follows the attributes (3 bytes) in BIFF2, the
  // cell format (2 bytes) after.
  const std::size_t value_at = version == 2 ? 7 : 6;
  auto number = [&](std::string_view d, double v) {
    CellValue cell;
    const bool date = date_format(format_of(d));
    cell.kind = date ? CellValue::Kind::date : CellValue::Kind::number;
    cell.number = date && date1904 ? v + 1462 : v;
    return grid.put(u16(d, 0) + 1, u16(d, 2) + 1, cell_text(cell));
  };
  auto f64_at = [](std::string_view d, std::size_t at) {
    return std::bit_cast<double>(std::uint64_t(u32(d, at)) | (std::uint64_t(u32(d, at + 4)) << 32));
  };
  std::optional<std::pair<std::uint32_t, std::uint32_t>> pending;  // a formula whose text follows
  bool ended = false, ok = true;
  while (ok && !ended && in.next(r)) {
    const std::string_view d = r.data;
    const bool cell = d.size() >= value_at;
    switch (r.type) {
      case rec::eof: ended = true; break;
      case rec::filepass: return std::unexpected(WorkbookError{Kind::locked, {}, {}});
      case rec::codepage:
        if (d.size() >= 2) code_page = u16(d, 0), decoder.reset();
        break;
      case rec::datemode:
        if (d.size() >= 2) date1904 = u16(d, 0) == 1;
        break;
      case 0x001E:  // FORMAT, BIFF2 and 3
        if (d.size() >= 1 && d.size() >= 1u + static_cast<unsigned char>(d[0]))
          formats.push_back(text(d.substr(1, static_cast<unsigned char>(d[0]))));
        break;
      case rec::format:  // BIFF4
        if (d.size() >= 3 && d.size() >= 3u + static_cast<unsigned char>(d[2]))
          formats.push_back(text(d.substr(3, static_cast<unsigned char>(d[2]))));
        break;
      case 0x0243:
      case 0x0443:  // XF: the format is its second byte
        if (d.size() >= 2) xf_formats.push_back(static_cast<std::uint8_t>(d[1]));
        break;
      case 0x0002:  // INTEGER, BIFF2
        if (d.size() >= 9) ok = number(d, u16(d, 7));
        break;
      case 0x0003:  // NUMBER, BIFF2
        if (d.size() >= 15) ok = number(d, f64_at(d, 7));
        break;
      case rec::number:
        if (d.size() >= 14) ok = number(d, f64_at(d, 6));
        break;
      case rec::rk:
        if (d.size() >= 10) ok = number(d, rk_value(u32(d, 6)));
        break;
      case 0x0004:  // LABEL, BIFF2: a one-byte length
        if (d.size() >= 8 && d.size() >= 8u + static_cast<unsigned char>(d[7]))
          ok = grid.put(u16(d, 0) + 1, u16(d, 2) + 1, text(d.substr(8, static_cast<unsigned char>(d[7]))));
        break;
      case rec::label:
        if (d.size() >= 8 && d.size() >= 8u + u16(d, 6)) ok = grid.put(u16(d, 0) + 1, u16(d, 2) + 1, text(d.substr(8, u16(d, 6))));
        break;
      case 0x0005:  // BOOLERR, BIFF2
      case rec::boolerr:
        if (d.size() >= value_at + 2 && d[value_at + 1] == 0)
          ok = grid.put(u16(d, 0) + 1, u16(d, 2) + 1, d[value_at] ? "VRAI" : "FAUX");
        break;
      case rec::formula:  // BIFF2 shares its number with BIFF5's
      case 0x0206:
      case 0x0406:
        pending.reset();
        if (!cell || d.size() < value_at + 8) break;
        if (u16(d, value_at + 6) != 0xFFFF) ok = number(d, f64_at(d, value_at));
        else if (d[value_at] == 0) pending.emplace(u16(d, 0), u16(d, 2));
        else if (d[value_at] == 1) ok = grid.put(u16(d, 0) + 1, u16(d, 2) + 1, d[value_at + 2] ? "VRAI" : "FAUX");
        break;
      case 0x0007:  // STRING, BIFF2
      case rec::string:
        if (pending) {
          const std::size_t len_bytes = version == 2 ? 1 : 2;
          const std::size_t n = d.size() >= len_bytes ? (len_bytes == 1 ? static_cast<unsigned char>(d[0]) : u16(d, 0)) : 0;
          if (d.size() >= len_bytes + n) ok = grid.put(pending->first + 1, pending->second + 1, text(d.substr(len_bytes, n)));
          pending.reset();
        }
        break;
      default: break;
    }
  }
  if (!grid.error().empty()) return std::unexpected(WorkbookError{Kind::sheet, grid.error(), out.sheet});
  if (!ended) return damaged(out.sheet);
  out.records = grid.records(out.width);
  return out;
}

// The BOF record of a workbook stream of Excel 5 to 2003 (version 0x0500 or 0x0600, the globals).
bool is_bare_workbook_stream(std::string_view file) {
  if (file.size() < 8 || u16(file, 0) != rec::bof) return false;
  const std::size_t len = u16(file, 2);
  const std::uint16_t version = u16(file, 4), kind = u16(file, 6);
  return len >= 4 && len <= 20 && (version == 0x0500 || version == 0x0600) && kind == 0x0005;
}

WorkbookResult read_workbook_stream(std::string_view bytes, bool excel5_name, const std::optional<std::string>& sheet);

}  // namespace

WorkbookResult read_xls_bytes(std::string_view file, const std::optional<std::string>& sheet, std::string_view name) {
  auto cf = CompoundFile::open(file);
  if (!cf) {
    if (cf.error() == CompoundFile::Fault::damaged) return damaged();
    if (auto version = bare_biff_version(file))
      return read_bare_biff(file, *version, sheet, name.empty() ? std::string("Feuil1") : std::string(name));
    // A workbook stream of Excel 5 to 2003 with no container around it: read as the stream.
    if (is_bare_workbook_stream(file)) return read_workbook_stream(file, false, sheet);
    return xls_failure(Kind::open, "ce n'est pas un classeur xls");
  }
  // Excel 97 names the stream Workbook, Excel 5 and 95 Book; other writers spell them in any case.
  auto stream = cf->read({"Workbook", "Book"});
  if (!stream) return damaged();
  if (stream->name.empty()) {
    // An xlsx or xlsb saved with a password is kept in the same container, whatever its name.
    if (cf->has("EncryptedPackage") || cf->has("EncryptionInfo")) return read_encrypted_package(file, sheet);
    return xls_failure(Kind::open, "ce n'est pas un classeur xls");
  }
  return read_workbook_stream(stream->bytes, stream->name == "Book", sheet);
}

namespace {

WorkbookResult read_workbook_stream(std::string_view bytes, bool excel5_name, const std::optional<std::string>& sheet) {
  // Encrypted with the built-in password, the file opens in Excel without a question: read it so.
  std::string decrypted;
  if (auto filepass = encryption_record(bytes)) {
    const std::uint16_t version = bytes.size() >= 6 ? u16(bytes, 4) : 0;
    const bool biff5 = version == 0x0500 || (version != 0x0600 && excel5_name);
    const bool obfuscated = biff5 || (filepass->size() >= 2 && u16(*filepass, 0) == 0);
    auto plain = obfuscated ? deobfuscate_xls_stream(bytes, *filepass, biff5) : decrypt_xls_stream(bytes, *filepass);
    // A record cut short is a damaged file: only a password that does not open it is a protection.
    if (!plain && encryption_record_cut(*filepass, biff5)) return damaged();
    if (!plain) return std::unexpected(WorkbookError{Kind::locked, {}, {}});
    decrypted = std::move(*plain);
  }
  BiffWorkbook wb(decrypted.empty() ? bytes : std::string_view(decrypted), excel5_name, !decrypted.empty());
  TRY(wb.read_globals());
  SheetData out;
  for (const auto& s : wb.sheets()) out.sheets.push_back(s.name);
  auto chosen = TRY(choose_sheet(out.sheets, sheet));
  const SheetInfo& info = wb.sheets()[chosen];
  out.sheet = info.name;
  if (!info.cells) return out;  // a chart sheet: listed, with no rows
  // Counted first, kept only when within the limits.
  SheetTally tally;
  TRY(wb.read_sheet(info, tally));
  SheetGrid grid;
  TRY(wb.read_sheet(info, grid));
  out.records = grid.records(out.width);
  return out;
}

}  // namespace

WorkbookResult read_xls_here(const std::filesystem::path& path, const std::optional<std::string>& sheet,
                             std::string_view name) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    return xls_failure(Kind::open, "ce n'est pas un fichier ordinaire");
  }
  const std::size_t size = static_cast<std::size_t>(st.st_size);
  if (size == 0) {
    ::close(fd);
    return xls_failure(Kind::open, "ce n'est pas un classeur xls");
  }
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return xls_failure(Kind::open, "mémoire insuffisante");
  auto result = read_xls_bytes(std::string_view(static_cast<const char*>(map), size), sheet, name);
  ::munmap(map, size);
  return result;
}

}  // namespace ruvarivedo::lists
