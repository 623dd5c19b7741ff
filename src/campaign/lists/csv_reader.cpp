#include "campaign/lists/csv_reader.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "campaign/lists/import_table.hpp"
#include "i18n/text.hpp"

namespace ruvarivedo::lists {

char detect_separator(std::string_view text) {
  std::vector<std::string_view> sample;
  std::size_t at = 0;
  while (sample.size() < 20 && at <= text.size()) {
    std::size_t lf = text.find('\n', at);
    std::string_view line = text.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!is_blank(line)) sample.push_back(line);
    if (lf == std::string_view::npos) break;
    at = lf + 1;
  }
  constexpr std::array<char, 4> candidates = {';', ',', '\t', '|'};
  char best = ';';
  std::size_t best_consistency = 0, best_first = 0;
  bool any = false;
  for (char c : candidates) {
    if (sample.empty()) break;
    auto count = [c](std::string_view l) { return static_cast<std::size_t>(std::count(l.begin(), l.end(), c)); };
    const std::size_t first = count(sample.front());
    if (first == 0) continue;
    std::size_t consistency = 0;
    for (auto l : sample) consistency += count(l) == first;
    if (!any || consistency > best_consistency || (consistency == best_consistency && first > best_first)) {
      best = c, best_consistency = consistency, best_first = first, any = true;
    }
  }
  return best;
}

Result<store::CellRows> read_csv_source(std::string text, char32_t separator) {
  if (separator >= 128) return std::unexpected(cmd_error("Le séparateur doit être un caractère simple (; , tabulation…)."));
  const char sep = static_cast<char>(separator);
  store::CellRows out;
  const std::size_t n = text.size();
  char* s = text.data();
  std::size_t r = 0, w = 0;  // read and write positions: cells are compacted toward the front
  while (r < n) {
    // One record.
    std::size_t first_cell = out.ends.size();
    bool content = false;  // a line with nothing at all gives no record
    for (;;) {
      // One field.
      if (r < n && s[r] == '"') {
        content = true;
        ++r;
        for (;;) {
          if (r >= n) break;  // an unclosed quote runs to the end of the text
          char c = s[r];
          if (c == '"') {
            if (r + 1 < n && s[r + 1] == '"') {
              s[w++] = '"';
              r += 2;
              continue;
            }
            ++r;
            break;
          }
          s[w++] = c;
          ++r;
        }
      }
      // Unquoted bytes, and whatever follows a closing quote up to the separator.
      while (r < n) {
        char c = s[r];
        if (c == sep || c == '\n' || c == '\r') break;
        s[w++] = c;
        ++r;
        content = true;
      }
      out.ends.push_back(w);
      if (r < n && s[r] == sep) {
        content = true;
        ++r;
        continue;
      }
      break;
    }
    // End of the record: CR, LF, CR LF, or the end of the text.
    if (r < n && s[r] == '\r') {
      ++r;
      if (r < n && s[r] == '\n') ++r;
    } else if (r < n && s[r] == '\n') {
      ++r;
    }
    if (content) {
      out.firsts.push_back(first_cell);
    } else {
      out.ends.resize(first_cell);
    }
  }
  text.resize(w);
  out.text = std::move(text);
  return out;
}

}  // namespace ruvarivedo::lists
