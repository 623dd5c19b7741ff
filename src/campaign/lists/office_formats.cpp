#include "campaign/lists/office_formats.hpp"

#include "base/try.hpp"
#include "campaign/lists/xml_stream.hpp"

namespace ruvarivedo::lists {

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

std::expected<std::map<std::string, std::string>, std::string> read_relationships(const ZipParts& zip,
                                                                                  std::string_view rels_part,
                                                                                  std::string_view base) {
  std::map<std::string, std::string> out;
  XmlStream xml({[&](std::string_view name, const XML_Char** attrs) {
                   if (name != "Relationship") return;
                   const char* id = attribute(attrs, "Id");
                   const char* target = attribute(attrs, "Target");
                   if (!id || !target) return;
                   std::string t = target;
                   if (!t.empty() && t[0] == '/')
                     t.erase(0, 1);
                   else
                     t = std::string(base) + t;
                   out[id] = t;
                 },
                 nullptr, nullptr});
  TRY(zip.stream(rels_part, [&](std::string_view chunk) { return xml.feed(chunk); }));
  if (!xml.feed({}, true)) return std::unexpected(xml.error());
  return out;
}

}  // namespace ruvarivedo::lists
