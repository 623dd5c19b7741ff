/*
 * Turns names, references and texts found in an OOXML package into forms its readers can use.
 * read_relationships works out where a part's relationships lie, streams them through the XML
 * parser and puts each target through resolve_target, so that related_part and find_workbook_part
 * choose among names that can be looked up in the zip. The date-format test, the cell-reference
 * parser and the escape decoder work on their arguments alone.
 */
#include "campaign/lists/office_formats.hpp"

#include <algorithm>

#include "base/hex_digit.hpp"
#include "base/percent_codec.hpp"
#include "base/try.hpp"
#include "base/unicode_text.hpp"
#include "campaign/lists/xml_stream.hpp"

namespace ruvarivedo::lists {

// A listed id decides by itself, before the code is looked at. Otherwise the first d, m, y, h or s
// outside literals settles it: 0.0" days" is no date, [Red]yyyy is one.
bool is_date_format(std::uint32_t id, std::string_view code) {
  if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58)) return true;
  if (code.empty()) return false;
  // Literal text ("..."), escaped characters and bracketed parts (colours, conditions, locales)
  // say nothing about dates, except the elapsed-time brackets [h] [mm] [ss].
  bool in_quote = false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    if (in_quote) {
      if (c == '"') in_quote = false;
      continue;
    }
    if (c == '"') {
      in_quote = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;
    } else if (c == '[') {
      std::size_t close = code.find(']', i);
      if (close == std::string_view::npos) return false;
      std::string_view inner = code.substr(i + 1, close - i - 1);
      // The whole bracket must be made of these letters: [Magenta] begins with M too, but is a
      // colour and is skipped.
      if (!inner.empty() && (inner[0] == 'h' || inner[0] == 'H' || inner[0] == 'm' || inner[0] == 'M' ||
                             inner[0] == 's' || inner[0] == 'S') &&
          inner.find_first_not_of("hHmMsS") == std::string_view::npos)
        return true;
      i = close;
    } else {
      char l = static_cast<char>(c | 0x20);
      if (l == 'd' || l == 'm' || l == 'y' || l == 'h' || l == 's') return true;
    }
  }
  return false;
}

// Letters count in base 26 with A as 1, so AB12 gives column 1 * 26 + 2 = 28 and row 12. At most
// four letters and eight digits are taken, which keeps the sums far from overflow; the sheet's own
// limits are not checked here.
std::optional<CellRef> parse_cell_ref(std::string_view ref) {
  CellRef out;
  std::size_t i = 0;
  if (i < ref.size() && ref[i] == '$') ++i;
  std::size_t letters = 0;
  for (; i < ref.size(); ++i, ++letters) {
    char c = static_cast<char>(ref[i] & ~0x20);
    if (c < 'A' || c > 'Z') break;
    if (letters >= 4) return std::nullopt;
    out.col = out.col * 26 + static_cast<std::uint64_t>(c - 'A' + 1);
  }
  if (i < ref.size() && ref[i] == '$') ++i;
  std::size_t digits = 0;
  for (; i < ref.size(); ++i, ++digits) {
    if (ref[i] < '0' || ref[i] > '9' || digits >= 8) return std::nullopt;
    out.row = out.row * 10 + static_cast<std::uint64_t>(ref[i] - '0');
  }
  if (!letters || !digits || out.row == 0) return std::nullopt;
  return out;
}

bool Relationship::is(std::string_view kind) const {
  const std::string_view t(type);
  return t.size() > kind.size() && t.ends_with(kind) && t[t.size() - kind.size() - 1] == '/';
}

std::string resolve_target(std::string_view source_part, std::string_view target) {
  std::string t = percent_decode(target);
  for (char& c : t)
    if (c == '\\') c = '/';
  std::string path;
  if (t.starts_with('/')) {
    path = t;
  } else {
    std::string source(source_part);
    for (char& c : source)
      if (c == '\\') c = '/';
    const auto slash = source.rfind('/');
    path = (slash == std::string::npos ? std::string() : source.substr(0, slash + 1)) + t;
  }
  std::vector<std::string_view> segments;
  std::string_view rest(path);
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view seg = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      // A ".." with nothing left to remove is dropped, so the result never climbs above the
      // package root.
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(seg);
  }
  std::string out;
  for (auto seg : segments) {
    if (!out.empty()) out += '/';
    out += seg;
  }
  return out;
}

std::expected<Relationships, std::string> read_relationships(const ZipParts& zip, std::string_view source_part) {
  std::string source(source_part);
  for (char& c : source)
    if (c == '\\') c = '/';
  const auto slash = source.rfind('/');
  const std::string rels_part = slash == std::string::npos
                                    ? "_rels/" + source + ".rels"
                                    : source.substr(0, slash + 1) + "_rels/" + source.substr(slash + 1) + ".rels";
  Relationships out;
  if (!zip.has(rels_part)) return out;
  XmlStream xml({[&](std::string_view name, const XML_Char** attrs) {
                   if (name != "Relationship") return;
                   const char* id = attribute(attrs, "Id");
                   const char* target = attribute(attrs, "Target");
                   const char* type = attribute(attrs, "Type");
                   const char* mode = attribute(attrs, "TargetMode");
                   if (!id || !target || (mode && std::string_view(mode) == "External")) return;
                   out.emplace(id, Relationship{resolve_target(source, target), type ? type : ""});
                 },
                 nullptr, nullptr});
  TRY(zip.stream(rels_part, [&](std::string_view chunk) { return xml.feed(chunk); }));
  // The empty last feed tells the parser that the text is over, so XML cut short fails here.
  if (!xml.feed({}, true)) return std::unexpected(xml.error());
  return out;
}

std::optional<std::string> related_part(const Relationships& rels, std::string_view kind) {
  // The map is ordered by id as text, so among several of one kind rId10 comes before rId2.
  for (const auto& [id, rel] : rels)
    if (rel.is(kind)) return rel.target;
  return std::nullopt;
}

std::optional<std::string> find_workbook_part(const ZipParts& zip, std::string_view usual) {
  auto rels = read_relationships(zip, "");
  // Relationships that cannot be read, or that name a part the zip lacks, are no error: the usual
  // name is tried next.
  if (rels) {
    auto main = related_part(*rels, "officeDocument");
    if (main && zip.has(*main)) return main;
  }
  if (zip.has(usual)) return std::string(usual);
  return std::nullopt;
}

void decode_ooxml_escapes(std::string& text) {
  std::size_t at = text.find("_x");
  if (at == std::string::npos) return;
  std::string out(text, 0, at);
  // A unit of the escape at i, or -1.
  auto unit_at = [&](std::size_t i) -> long {
    if (i + 7 > text.size() || text[i] != '_' || text[i + 1] != 'x' || text[i + 6] != '_') return -1;
    long u = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
      const int d = hex_digit_value(text[k]);
      if (d < 0) return -1;
      u = u * 16 + d;
    }
    return u;
  };
  // One pass from left to right, its output never read again: in _x005F_x000D_ the first seven
  // characters give an underscore and x000D_ is copied as it is, leaving _x000D_.
  for (std::size_t i = at; i < text.size();) {
    long u = unit_at(i);
    if (u < 0) {
      out += text[i++];
      continue;
    }
    i += 7;
    std::uint32_t cp = static_cast<std::uint32_t>(u);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A character beyond U+FFFF takes two escapes: D83D then DE00 gives 0x10000 + 0xF400 + 0x200
      // = 0x1F600. A second unit that is no low surrogate is left for the next round.
      const long lo = unit_at(i);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(lo) - 0xDC00);
        i += 7;
      }
    }
    // A surrogate without its partner has no UTF-8 form, so the replacement character stands for
    // it.
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
    base::append_utf8(out, cp);
  }
  text = std::move(out);
}

// The search needs ascending indexes, which holds because both add methods push the current count
// of strings.
bool TextList::too_long(std::size_t i) const { return std::binary_search(over.begin(), over.end(), std::uint32_t(i)); }

}  // namespace ruvarivedo::lists
