#include "campaign/store/recipients/packed_rows.hpp"

#include <cctype>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/hex_digit.hpp"
#include "base/unicode_text.hpp"
#include "base/bounded_json.hpp"
#include "campaign/records/row_args.hpp"
#include "campaign/store/recipients/huge_pages.hpp"
#include "platform/usable_cpus.hpp"

namespace ruvarivedo::store {
namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void put_varint(std::vector<std::uint8_t>& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

// The row count packed rows begin with, in their first 8 bytes.
std::uint64_t packed_count(const std::uint8_t* at) {
  std::uint64_t rows = 0;
  for (int i = 0; i < 8; ++i) rows |= std::uint64_t{at[i]} << (8 * i);
  return rows;
}

// Reads the plain shape strictly, accepting exactly what the JSON parser and the record reader
// would accept for it; anything else stops the packing (the ordinary reading then answers).
class RowsPacker {
 public:
  RowsPacker(std::string_view text, std::size_t at) : s_(text.data()), p_(text.data() + at), e_(text.data() + text.size()) {}

  // The whole array, from its '['. `split`: where another packer took the rows over, from that
  // row's '{' (`taken`: set on reaching it, the rows before it packed); none when this one packs
  // all. The row count is written in the first 8 bytes.
  bool pack(std::vector<std::uint8_t>& out, const char* split = nullptr, bool* taken = nullptr) {
    out.reserve(static_cast<std::size_t>(e_ - p_) + 16);
    advise_huge_pages(out.data(), out.capacity());
    out.resize(8);
    std::uint64_t rows = 0;
    if (!eat('[')) return false;
    ws();
    if (p_ < e_ && *p_ == ']') {
      ++p_;
    } else {
      const Ended ended = rows_on(out, rows, split);
      if (ended == Ended::fault) return false;
      if (taken) *taken = ended == Ended::split;
    }
    write_count(out, rows);
    return true;
  }
  // The rows from the '{' of one of them to the array's end, without a count: `rows` counts them.
  bool pack_rest(std::vector<std::uint8_t>& out, std::uint64_t& rows) {
    out.reserve(static_cast<std::size_t>(e_ - p_) + 16);
    advise_huge_pages(out.data(), out.capacity());
    return rows_on(out, rows, nullptr) == Ended::array;
  }
  static void write_count(std::vector<std::uint8_t>& out, std::uint64_t rows) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(rows >> (8 * i));
  }
  std::size_t offset() const { return static_cast<std::size_t>(p_ - s_); }

 private:
  enum class Ended { array, split, fault };
  // Rows one after the other from a row's start, up to the array's ']' (stepped over) or, where
  // a row would start at `split`, there.
  Ended rows_on(std::vector<std::uint8_t>& out, std::uint64_t& rows, const char* split) {
    for (;;) {
      if (p_ == split) return Ended::split;
      if (!row(out)) return Ended::fault;
      ++rows;
      ws();
      if (p_ >= e_) return Ended::fault;
      if (*p_ == ',') {
        ++p_;
        ws();
        continue;
      }
      if (*p_ != ']') return Ended::fault;
      ++p_;
      return Ended::array;
    }
  }

  void ws() {
    while (p_ < e_ && is_ws(*p_)) ++p_;
  }
  bool eat(char c) {
    ws();
    if (p_ >= e_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  // A key without escapes (one with escapes is left to the ordinary reading).
  bool key(std::string_view& k) {
    if (!eat('"')) return false;
    const char* b = p_;
    while (p_ < e_ && *p_ != '"') {
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '\\' || c < 0x20 || c >= 0x80) return false;
      ++p_;
    }
    if (p_ >= e_) return false;
    k = std::string_view(b, static_cast<std::size_t>(p_ - b));
    ++p_;
    return eat(':');
  }

  bool row(std::vector<std::uint8_t>& out) {
    if (!eat('{')) return false;
    bool has_email = false, has_values = false, has_consent = false;
    std::uint8_t consent = 0;
    // The address and the cells are written where they are read; the consent byte goes first,
    // and the cell count (unknown until the end) after the cells' place is known.
    const std::size_t head = out.size();
    out.push_back(0);
    std::string& email = email_;
    std::vector<std::uint8_t>& cells = cells_;
    cells.clear();
    std::uint64_t cell_count = 0;
    ws();
    if (p_ < e_ && *p_ == '}') {
      ++p_;
      return false;  // the address is required
    }
    for (;;) {
      std::string_view k;
      if (!key(k)) return false;
      ws();
      if (k == "email") {
        if (has_email || !string(email)) return false;
        has_email = true;
      } else if (k == "values") {
        if (has_values || !values(cells, cell_count)) return false;
        has_values = true;
      } else if (k == "consent") {
        if (has_consent || !literal(consent)) return false;
        has_consent = true;
      } else {
        return false;
      }
      ws();
      if (p_ >= e_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != '}') return false;
      ++p_;
      break;
    }
    if (!has_email) return false;
    out[head] = consent;
    put_varint(out, email.size());
    out.insert(out.end(), email.begin(), email.end());
    put_varint(out, cell_count);
    out.insert(out.end(), cells.begin(), cells.end());
    return true;
  }

  bool literal(std::uint8_t& consent) {
    auto word = [&](std::string_view w) {
      if (static_cast<std::size_t>(e_ - p_) < w.size() || std::memcmp(p_, w.data(), w.size()) != 0) return false;
      p_ += w.size();
      return true;
    };
    if (word("true")) consent = 2;
    else if (word("false")) consent = 1;
    else if (word("null")) consent = 0;
    else return false;
    return p_ >= e_ || !std::isalnum(static_cast<unsigned char>(*p_));
  }

  bool values(std::vector<std::uint8_t>& cells, std::uint64_t& count) {
    if (p_ >= e_ || *p_ != '[') return false;
    ++p_;
    ws();
    if (p_ < e_ && *p_ == ']') {
      ++p_;
      return true;
    }
    std::string& text = text_;
    for (;;) {
      if (!eat('[')) return false;
      ws();
      std::int64_t id = 0;
      if (!integer(id) || !eat(',')) return false;
      ws();
      if (!string(text) || !eat(']')) return false;
      put_varint(cells, (static_cast<std::uint64_t>(id) << 1) ^ static_cast<std::uint64_t>(id >> 63));
      put_varint(cells, text.size());
      cells.insert(cells.end(), text.begin(), text.end());
      ++count;
      ws();
      if (p_ >= e_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != ']') return false;
      ++p_;
      return true;
    }
  }

  // A whole number of 64 bits, written as JSON writes integers (no fraction, no exponent).
  bool integer(std::int64_t& out) {
    bool negative = false;
    if (p_ < e_ && *p_ == '-') {
      negative = true;
      ++p_;
    }
    if (p_ >= e_ || *p_ < '0' || *p_ > '9') return false;
    if (*p_ == '0' && p_ + 1 < e_ && p_[1] >= '0' && p_[1] <= '9') return false;
    std::uint64_t v = 0;
    const std::uint64_t limit = negative ? std::uint64_t(1) << 63 : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    while (p_ < e_ && *p_ >= '0' && *p_ <= '9') {
      std::uint64_t d = static_cast<std::uint64_t>(*p_ - '0');
      if (v > (limit - d) / 10) return false;
      v = v * 10 + d;
      ++p_;
    }
    if (p_ < e_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) return false;
    out = negative ? static_cast<std::int64_t>(~v + 1) : static_cast<std::int64_t>(v);
    return true;
  }

  bool code_unit(unsigned& u) {
    if (e_ - p_ < 4) return false;
    u = 0;
    for (int i = 0; i < 4; ++i) {
      int h = hex_digit_value(p_[i]);
      if (h < 0) return false;
      u = u * 16 + static_cast<unsigned>(h);
    }
    p_ += 4;
    return true;
  }
  // One UTF-8 sequence of well-formed UTF-8 (no overlong forms, no surrogates, at most U+10FFFF).
  bool utf8() {
    auto b = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
    auto cont = [&](std::ptrdiff_t i, unsigned lo = 0x80, unsigned hi = 0xBF) { return b(i) >= lo && b(i) <= hi; };
    unsigned char c = b(0);
    std::ptrdiff_t left = e_ - p_;
    if (c >= 0xC2 && c <= 0xDF) {
      if (left < 2 || !cont(1)) return false;
      p_ += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
      if (left < 3 || !cont(1, lo, hi) || !cont(2)) return false;
      p_ += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
      if (left < 4 || !cont(1, lo, hi) || !cont(2) || !cont(3)) return false;
      p_ += 4;
    } else {
      return false;
    }
    return true;
  }

  bool string(std::string& out) {
    out.clear();
    if (p_ >= e_ || *p_ != '"') return false;
    ++p_;
    const char* run = p_;
    for (;;) {
      if (p_ >= e_) return false;
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out.append(run, p_);
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        if (!utf8()) return false;
        continue;
      }
      if (c != '\\') {
        ++p_;
        continue;
      }
      out.append(run, p_);
      if (++p_ >= e_) return false;
      char esc = *p_++;
      switch (esc) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned u = 0;
          if (!code_unit(u)) return false;
          if (u >= 0xDC00 && u <= 0xDFFF) return false;
          if (u >= 0xD800 && u <= 0xDBFF) {
            unsigned low = 0;
            if (e_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
            p_ += 2;
            if (!code_unit(low) || low < 0xDC00 || low > 0xDFFF) return false;
            u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
          }
          base::append_utf8(out, u);
          break;
        }
        default: return false;
      }
      run = p_;
    }
  }

  const char* s_;
  const char* p_;
  const char* e_;
  // Reused from row to row.
  std::string email_, text_;
  std::vector<std::uint8_t> cells_;
};

// The request's own members are read leniently: what is not skipped correctly fails the parse of
// the rest, which then goes the ordinary way.
struct Skimmer {
  std::string_view t;
  std::size_t p = 0;
  void ws() {
    while (p < t.size() && is_ws(t[p])) ++p;
  }
  bool string_end() {  // t[p] == '"'
    for (++p; p < t.size(); ++p) {
      if (t[p] == '\\') {
        ++p;
      } else if (t[p] == '"') {
        ++p;
        return true;
      }
    }
    return false;
  }
  bool key(std::string_view& k) {
    ws();
    if (p >= t.size() || t[p] != '"') return false;
    std::size_t b = ++p;
    while (p < t.size() && t[p] != '"') {
      if (t[p] == '\\') return false;  // a key with escapes: the ordinary reading decides
      ++p;
    }
    if (p >= t.size()) return false;
    k = t.substr(b, p - b);
    ++p;
    ws();
    if (p >= t.size() || t[p] != ':') return false;
    ++p;
    ws();
    return true;
  }
  bool value() {
    if (p >= t.size()) return false;
    char c = t[p];
    if (c == '"') return string_end();
    if (c == '{' || c == '[') {
      std::size_t depth = 0;
      while (p < t.size()) {
        char d = t[p];
        if (d == '"') {
          if (!string_end()) return false;
          continue;
        }
        if (d == '{' || d == '[') ++depth;
        if (d == '}' || d == ']') {
          if (--depth == 0) {
            ++p;
            return true;
          }
        }
        ++p;
      }
      return false;
    }
    std::size_t b = p;
    while (p < t.size() && !is_ws(t[p]) && t[p] != ',' && t[p] != '}' && t[p] != ']') ++p;
    return p > b;
  }
  // After a member: true at ',' (stepped over), false at '}' (stepped over) or a fault (`bad`).
  bool more(bool& bad) {
    ws();
    if (p < t.size() && t[p] == ',') {
      ++p;
      return true;
    }
    if (p < t.size() && t[p] == '}') {
      ++p;
      return false;
    }
    bad = true;
    return false;
  }
};

}  // namespace

namespace {

// Below this a second thread costs more than it saves.
constexpr std::size_t split_from = std::size_t(8) << 20;

// Where a second packer may start: the '{' of what looks like a row near the middle, after the
// "},{" the page writes between two rows. Such bytes may also stand inside a text: the first
// packer, walking row by row, tells whether a row truly starts there.
const char* middle_row(std::string_view text, std::size_t at) {
  const std::size_t from = at + (text.size() - at) / 2;
  const std::size_t found = text.find("},{", from);
  return found == std::string_view::npos ? nullptr : text.data() + found + 2;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> pack_rows(std::string_view text, std::size_t at, std::size_t& end) {
  // A long list is packed in two halves at once where two processors can run: the second from a
  // row near the middle, kept only when the first reaches that row's start as a row of its own.
  const char* split = text.size() - at >= split_from && platform::usable_cpus() >= 2 ? middle_row(text, at) : nullptr;
  if (!split) {
    RowsPacker packer(text, at);
    std::vector<std::uint8_t> out;
    if (!packer.pack(out)) return std::nullopt;
    end = packer.offset();
    return out;
  }
  struct Rest {
    std::vector<std::uint8_t> out;
    std::uint64_t rows = 0;
    std::size_t end = 0;
    bool whole = false;
    std::exception_ptr failure;
  } rest;
  std::thread second([&] {
    try {
      RowsPacker packer(text, static_cast<std::size_t>(split - text.data()));
      rest.whole = packer.pack_rest(rest.out, rest.rows);
      rest.end = packer.offset();
    } catch (...) {
      rest.failure = std::current_exception();
    }
  });
  std::vector<std::uint8_t> out;
  bool taken = false, packed = false;
  RowsPacker first(text, at);
  try {
    packed = first.pack(out, split, &taken);
  } catch (...) {
    second.join();
    throw;
  }
  second.join();
  if (!packed) return std::nullopt;
  if (taken) {
    // The second half started at a row: what it met is what this one would have met there.
    if (rest.failure) std::rethrow_exception(rest.failure);
    if (!rest.whole) return std::nullopt;
    const std::uint64_t rows = packed_count(out.data());
    out.insert(out.end(), rest.out.begin(), rest.out.end());
    RowsPacker::write_count(out, rows + rest.rows);
    end = rest.end;
    return out;
  }
  end = first.offset();
  return out;
}

namespace {

// The rows' array found under the path of keys leading to it, packed on the way; everything else
// of the text only skimmed. `s` stands at the '{' of an object: false when the text is not one
// whose reading could be vouched for (a key of the path met twice, not JSON).
struct FoundRows {
  std::optional<std::vector<std::uint8_t>> packed;
  std::size_t at = 0, end = 0;
};

bool skim_to_rows(Skimmer& s, std::span<const std::string_view> path, FoundRows& found) {
  const std::string_view line = s.t;
  ++s.p;
  s.ws();
  if (s.p < line.size() && line[s.p] == '}') {
    ++s.p;
    return true;
  }
  bool seen = false, bad = false;
  do {
    std::string_view k;
    if (!s.key(k)) return false;
    if (k != path.front()) {
      if (!s.value()) return false;
      continue;
    }
    if (path.size() == 1) {
      if (found.packed || s.p >= line.size() || line[s.p] != '[') return false;
      found.at = s.p;
      found.packed = pack_rows(line, found.at, found.end);
      if (!found.packed) return false;
      s.p = found.end;
      continue;
    }
    if (seen || s.p >= line.size() || line[s.p] != '{') return false;
    seen = true;
    if (!skim_to_rows(s, path.subspan(1), found)) return false;
    continue;
  } while (s.more(bad));
  return !bad;
}

// The text parsed with the rows under `path` packed; `request` names the keys leading to the
// command's own object ({"cmd": "rows_insert", "args": ...}), whose "args"."rows" the path ends on.
std::optional<nlohmann::json> read_with_rows_packed(std::string_view line, std::span<const std::string_view> path,
                                                    std::size_t request) {
  Skimmer s{line};
  s.ws();
  if (s.p >= line.size() || line[s.p] != '{') return std::nullopt;
  FoundRows found;
  if (!skim_to_rows(s, path, found) || !found.packed) return std::nullopt;
  s.ws();
  if (s.p != line.size()) return std::nullopt;

  // The text without its rows: small, read by the ordinary parser (and its limits).
  std::string rest;
  rest.reserve(line.size() - (found.end - found.at) + 4);
  rest.append(line.substr(0, found.at)).append("null").append(line.substr(found.end));
  auto req = base::parse_json(rest);
  if (!req) return std::nullopt;
  nlohmann::json* at = &*req;
  for (std::size_t level = 0; level < path.size(); ++level) {
    if (!at->is_object()) return std::nullopt;
    if (level == request) {
      auto cmd = at->find("cmd");
      if (cmd == at->end() || !cmd->is_string() || cmd->get_ref<const std::string&>() != "rows_insert") return std::nullopt;
    }
    auto next = at->find(path[level]);
    if (next == at->end()) return std::nullopt;
    at = &*next;
  }
  if (!at->is_null()) return std::nullopt;
  *at = nlohmann::json::binary(std::move(*found.packed), records::packed_rows_subtype);
  return std::move(*req);
}

}  // namespace

std::optional<nlohmann::json> read_rows_insert_request(std::string_view line) {
  static constexpr std::string_view path[] = {"args", "rows"};
  return read_with_rows_packed(line, path, 0);
}

std::optional<nlohmann::json> read_rows_insert_message(std::string_view message) {
  static constexpr std::string_view path[] = {"args", "args", "rows"};
  auto msg = read_with_rows_packed(message, path, 1);
  if (!msg) return std::nullopt;
  auto kind = msg->find("kind");
  auto name = msg->find("name");
  if (kind == msg->end() || *kind != "invoke" || name == msg->end() || *name != "doc_call") return std::nullopt;
  return msg;
}

PackedRowReader::PackedRowReader(std::span<const std::uint8_t> packed)
    : p_(packed.data()), end_(packed.data() + packed.size()) {
  if (packed.size() >= 8) {
    count_ = packed_count(p_);
    p_ += 8;
  } else {
    p_ = end_;
  }
}

std::uint64_t PackedRowReader::varint() {
  std::uint64_t v = 0;
  for (int shift = 0; p_ < end_ && shift < 64; shift += 7) {
    std::uint8_t b = *p_++;
    v |= std::uint64_t(b & 0x7F) << shift;
    if (!(b & 0x80)) break;
  }
  return v;
}

std::string_view PackedRowReader::bytes() {
  std::uint64_t n = varint();
  if (n > static_cast<std::uint64_t>(end_ - p_)) n = static_cast<std::uint64_t>(end_ - p_);
  std::string_view out(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(n));
  p_ += n;
  return out;
}

bool PackedRowReader::next_row(std::string_view& email, std::optional<bool>& consent) {
  while (cells_left_ > 0) {
    PackedCell skipped;
    next_cell(skipped);
  }
  if (p_ >= end_) return false;
  std::uint8_t c = *p_++;
  consent = c == 0 ? std::nullopt : std::optional<bool>(c == 2);
  email = bytes();
  cells_left_ = varint();
  return true;
}

bool PackedRowReader::next_cell(PackedCell& cell) {
  if (cells_left_ == 0 || p_ >= end_) {
    cells_left_ = 0;
    return false;
  }
  --cells_left_;
  std::uint64_t z = varint();
  cell.column = static_cast<std::int64_t>(z >> 1) ^ -static_cast<std::int64_t>(z & 1);
  cell.text = bytes();
  return true;
}

}  // namespace ruvarivedo::store
